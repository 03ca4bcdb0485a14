// Play, purchase with a web checkout, and the wait for its payment: the order is read
// again every 2 seconds, up to 301 times, until it settles. Closing the dialog does not end
// the wait: a payment made in the browser afterwards is still told, wherever the player is;
// a wait that gives up unsettled says so only in the dialog still open for it.
#include "features/model/app_model.h"
#include "features/model/notice_subjects.h"
#include "features/shell/guarded.h"
#include "features/shell/order_status.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"
#include "platform/system.h"
#include "services/game_runner.h"
#include "services/platform_api.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicators.h"

#include <string>

namespace zg::features {

namespace {

// The delay comes before each read, including the first, so the earliest answer arrives a little
// over two seconds after checkout.
constexpr double kPollSeconds = 2.0;
// Attempts count from 0 and this one is still made, so 0 to 300 are 301 reads. At two seconds each
// that is at least 602 seconds, or about ten minutes.
constexpr int kLastPollAttempt = 300;

// A provider without a case here is shown under its raw name. An empty one stays empty, which
// makes the checkout dialog leave out its payment line.
std::string providerName(std::string const& provider) {
    if (provider == "mollie") return "Mollie";
    if (provider == "sandbox") return "the sandbox";
    return provider;
}

} // namespace

// Launches a game unless it is running or already being started. The busy key covers the time
// between the click and the runner's answer, so a second click in that gap does nothing.
void Shell::play(std::string const& gameId) {
    services::GameRunner* runner = model.services.gameRunner;
    // The prefix keeps this key apart from the "buy:" keys, which live in the same set.
    std::string const key = "play:" + gameId;
    if (!runner || runner->isRunning(gameId) || busyActions.contains(key)) return;
    // Inserted before the launch, so the callback finds the key to erase however soon it runs.
    busyActions.insert(key);
    // This guard takes only the shell's lifetime token, without the model that the server calls
    // pass as well, so the answer is not tied to the session.
    runner->launch(gameId, guarded(alive, [this, gameId, key](Result<services::RunningGame> started) {
                       busyActions.erase(key);
                       if (started) {
                           toast("Starting " + model.gameTitle(gameId), {}, zui::ToastKind::Success, gameSubject(gameId),
                                 zui::ToastUnseen::Lapses);
                       } else {
                           toast("Couldn't start " + model.gameTitle(gameId), started.error().message,
                                 zui::ToastKind::Error, gameSubject(gameId));
                       }
                       redraw();
                   }));
    redraw();
}

// Opens an address in the system's browser and returns true only when the system accepted it. A
// refused address and a failed opening each show failTitle; a missing system returns false without
// a toast.
bool Shell::openExternal(std::string const& url, std::string const& failTitle) {
    // Resolved against the API base first. An empty result means the address was not accepted, and
    // nothing is opened.
    std::string const target = serverUrl(hooks.apiBase, url);
    if (target.empty()) {
        toast(failTitle, "The link is not a secure web address.", zui::ToastKind::Error);
        return false;
    }
    platform::System* system = model.services.system;
    if (!system) return false;
    if (auto opened = system->openUrl(target); !opened) {
        toast(failTitle, opened.error().message, zui::ToastKind::Error);
        return false;
    }
    return true;
}

// Starts a checkout and takes one of three ways with the answer: a failure is told, an order
// already paid is finished on the spot, and any other order opens the dialog and starts the
// polling.
void Shell::purchase(model::Product const& product, std::string const& gameId) {
    if (product.id.empty()) {
        toast("This product can't be purchased right now", {}, zui::ToastKind::Error);
        return;
    }
    services::PlatformApi* api = model.services.platformApi;
    // Keyed by product, so a second click on the same product is ignored until the answer comes,
    // while another product can be bought meanwhile.
    std::string const key = "buy:" + product.id;
    if (!api || busyActions.contains(key)) return;
    busyActions.insert(key);
    api->checkout(product.id, product.price.currency,
                  sessionGuarded(alive, model, [this, key, gameId, name = product.name, productId = product.id](Result<model::Order> answer) {
                      // Released before the answer is examined, so the product can be tried again
                      // after a failure too.
                      busyActions.erase(key);
                      if (!answer) {
                          toast("Checkout failed", answer.error().message, zui::ToastKind::Error,
                                checkoutSubject(productId));
                          redraw();
                          return;
                      }
                      model::Order const& order = *answer;
                      // An order that comes back paid or fulfilled needs no browser and no
                      // waiting. The library, the game and the store extras are refreshed here,
                      // just as pollOrder does after a later payment.
                      if (order.status == "fulfilled" || order.status == "paid") {
                          toast(name + " was added to your library", {}, zui::ToastKind::Success, checkoutSubject(productId));
                          model.refreshLibrary();
                          model.refreshGame(gameId);
                          model.refreshStoreExtras();
                          redraw();
                          return;
                      }
                      // The dialog draws from this order, and pollOrder compares its id to see
                      // whose dialog is open. A newer checkout overwrites it, while the older
                      // order stays in awaitedOrders and is still polled.
                      checkoutOrder = order;
                      dialog = Dialog::Checkout;
                      dialogTarget = gameId;
                      // Must come before pollOrder, which returns at once for an order that isn't
                      // in this set.
                      awaitedOrders.insert(order.id);
                      // The result is not needed: openExternal shows its own error, and the dialog
                      // offers the same address again through its button.
                      if (!order.checkout_url.empty()) openExternal(order.checkout_url, "Couldn't open the checkout page");
                      pollOrder(order.id, gameId, 0);
                      redraw();
                  }));
    redraw();
}

// Each call schedules one read, and an unsettled answer calls it again with the next attempt
// number, so an order's reads follow one another and don't overlap. Membership in awaitedOrders
// keeps the chain going; once the id is erased, it ends at the next check.
void Shell::pollOrder(std::string const& orderId, std::string const& gameId, int attempt) {
    if (!awaitedOrders.contains(orderId)) return;
    // Attempt 300 still reads the order; 301 ends the wait. The id is erased whether or not a
    // message is shown.
    if (attempt > kLastPollAttempt) {
        awaitedOrders.erase(orderId);
        // Said to the player whose dialog still waits. One closed minutes ago may have been
        // given up, or bought through a newer checkout: a notice now would come from nowhere.
        if (dialog == Dialog::Checkout && checkoutOrder.id == orderId)
            toast("Still waiting for payment confirmation",
                  "Your library updates automatically once the payment is confirmed.", zui::ToastKind::Info,
                  checkoutSubject(orderId));
        return;
    }
    if (!app.ui) return;
    // The ids are captured by value because the timer fires long after the caller's strings may be
    // gone.
    app.ui->after(kPollSeconds, sessionGuarded(alive, model, [this, orderId, gameId, attempt] {
                      // Checked again after the delay, since the order may have left the set in
                      // those two seconds. That saves a request nobody waits for.
                      if (!awaitedOrders.contains(orderId)) return;
                      services::PlatformApi* api = model.services.platformApi;
                      if (!api) return;
                      api->order(orderId, sessionGuarded(alive, model, [this, orderId, gameId, attempt](Result<model::Order> answer) {
                                     // A failed read says nothing about the payment, so the wait
                                     // goes on, but it uses up an attempt. Repeated errors
                                     // therefore still end at the limit.
                                     if (!answer) {
                                         pollOrder(orderId, gameId, attempt + 1);
                                         return;
                                     }
                                     OrderOutcome const outcome = orderOutcome(answer->status);
                                     // Only an open order is read again. Settled is the success
                                     // below, and whatever else orderOutcome returns is told as a
                                     // purchase not completed.
                                     if (outcome == OrderOutcome::Open) {
                                         pollOrder(orderId, gameId, attempt + 1);
                                         return;
                                     }
                                     // Told once, by the first answer that settles it.
                                     if (awaitedOrders.erase(orderId) == 0) return;
                                     // Only this order's own dialog closes; a newer checkout stays.
                                     if (dialog == Dialog::Checkout && checkoutOrder.id == orderId)
                                         dialog = Dialog::None;
                                     // The messages come after the id is erased and the dialog
                                     // closed. They name the game through its id, because
                                     // checkoutOrder may belong to a newer purchase by now.
                                     if (outcome == OrderOutcome::Settled) {
                                         toast("Purchase complete", model.gameTitle(gameId) + " is in your library.",
                                               zui::ToastKind::Success, checkoutSubject(orderId));
                                         model.refreshLibrary();
                                         model.refreshGame(gameId);
                                         model.refreshStoreExtras();
                                     } else {
                                         // The server's status goes into the sentence as it is, so
                                         // "expired" reads "The payment was expired."
                                         toast("Purchase not completed", "The payment was " + answer->status + ".",
                                               zui::ToastKind::Error, checkoutSubject(orderId));
                                     }
                                     redraw();
                                 }));
                  }));
}

// Draws the waiting dialog from checkoutOrder and does no polling itself. It stays until the
// player closes it or pollOrder settles this very order.
void Shell::buildCheckoutDialog(zui::Ui& ui) {
    zui::Theme const& th = zui::theme();
    std::string const provider = checkoutOrder.provider;
    std::string const name = providerName(provider);
    // The sandbox gets a badge in place of the payment line further down. A named provider gets
    // the line without the badge, and an order without a provider gets neither.
    bool const sandbox = provider == "sandbox";
    zui::DialogOptions options;
    options.title = "Complete your purchase";
    options.body = std::string("The ") + (provider == "mollie" ? "Mollie " : "") +
                   "checkout opened in your browser. This updates automatically as soon as the payment is confirmed.";
    options.width = 480;
    // Dismissing the dialog and pressing Close take the same path, so both leave the shell in the
    // same state.
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(
        ui, "purchase", options,
        [&] {
            // The sandbox badge moves under the line when the panel is too narrow for both.
            ui.begin("st", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center).wrapping());
            zui::spinner(ui, "s", 16);
            ui.text("t", "Waiting for payment confirmation", 13, 1, th.textMuted, 1);
            if (sandbox) zui::badge(ui, "sb", "SANDBOX \u2014 no real payment", th.warning, th.background);
            ui.end();
            if (!sandbox && !name.empty()) {
                ui.begin("pv", zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
                ui.icon("i", zui::iconByName("lock"), 13, th.textFaint);
                zui::Node* text = ui.text("t", "Secure payment by " + name + ". Zenvar Games never sees your card details.",
                                          12, 0, th.textFaint, 2);
                // Lets the text take the width left beside the lock icon, where it may run to its
                // two lines.
                text->style.widthKind = zui::SizeKind::Grow;
                text->style.width = 1;
                ui.end();
            }
        },
        [&] {
            zui::ButtonOptions close;
            close.variant = zui::ButtonVariant::Secondary;
            close.size = zui::ButtonSize::Medium;
            zui::button(ui, "close", "Close", [this] { closeDialog(); }, close);
            // Without an address there is nothing to open again, so only Close is offered.
            if (!checkoutOrder.checkout_url.empty()) {
                zui::ButtonOptions open;
                open.variant = zui::ButtonVariant::Primary;
                open.size = zui::ButtonSize::Medium;
                open.icon = zui::iconByName("external-link");
                // Copied so that the button opens the address it was drawn for, even if
                // checkoutOrder is replaced before the click.
                std::string const url = checkoutOrder.checkout_url;
                zui::button(ui, "open", "Open checkout", [this, url] { openExternal(url, "Couldn't open the checkout page"); },
                            open);
            }
        });
}

} // namespace zg::features
