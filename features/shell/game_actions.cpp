// The row of what the player can do with a game right now (download control, stop,
// play, update, install, buy, sign in), with its favourite or wishlist toggle, and the
// one entry point for installs and updates.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/model/notice_subjects.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"
#include "services/game_runner.h"
#include "services/platform_api.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"

#include <algorithm>
#include <string>

namespace zg::features {

namespace {

// Every state other than these three counts as active, so a paused job does too, and so would a
// state added to the enum later. A job that has ended this way lets gamePrimaryActions fall
// through to Play, Install or Buy.
bool isActive(services::JobState state) {
    return state != services::JobState::Installed && state != services::JobState::Failed &&
           state != services::JobState::Cancelled;
}

// Removes one match at most and does nothing when the value is absent, so the wishlist code can
// call it without looking first.
void eraseFirst(std::vector<std::string>& list, std::string const& value) {
    if (auto it = std::ranges::find(list, value); it != list.end()) list.erase(it);
}

// The check keeps the list free of duplicates when the value has come back by another path, such
// as a reload that finished while a request was still out.
void appendIfAbsent(std::vector<std::string>& list, std::string const& value) {
    if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

} // namespace

// Reads the game's state afresh from the model on each build, then draws exactly one branch of the
// chain below, and after it at most one toggle. Callbacks capture copies of the ids and flags,
// since they run after this call has returned and the references passed in may be gone.
void Shell::gamePrimaryActions(zui::Ui& ui, model::GameSummary const& game, model::GameDetail const* /*detail*/,
                               bool large) {
    zui::Theme const& th = zui::theme();
    std::string const gameId = game.id;
    std::optional<services::JobSnapshot> const job = model.downloadJob(gameId);
    bool const installed = model.installedGame(gameId).has_value();
    bool const running = model.services.gameRunner && model.services.gameRunner->isRunning(gameId);
    // Either source is enough: the model's own record, or the optional flag on the summary, which
    // counts only when it is present and true.
    bool const owned = model.owns(gameId) || (game.owned && *game.owned);
    bool const signedIn = model.isSignedIn();
    model::LibraryItem const* item = model.libraryItem(gameId);
    bool const favorite = item && item->favorite;
    bool const updateAvailable = model.updates.contains(gameId);
    // Without a price there is no product id. The lookup on the next line tests game.price first,
    // so the blank id is not searched for.
    std::string const productId = game.price ? game.price->product_id : std::string{};
    bool const wishlisted = game.price && std::ranges::find(model.wishlist.value, productId) != model.wishlist.value.end();

    zui::ButtonSize const size = large ? zui::ButtonSize::Large : zui::ButtonSize::Medium;
    // Shares the row's size among its buttons. A null icon name becomes 0, the value for no icon,
    // without a lookup.
    auto options = [size](zui::ButtonVariant variant, char const* icon, bool disabled = false) {
        zui::ButtonOptions o;
        o.variant = variant;
        o.size = size;
        o.icon = icon ? zui::iconByName(icon) : 0;
        o.disabled = disabled;
        return o;
    };

    ui.begin("actions", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
    // The order of the branches is the priority. A running game hides everything else, and an
    // active job comes before the installed test, so an installed game that is being updated shows
    // its progress instead of Play.
    if (running) {
        zui::button(ui, "running", "Playing", {}, options(zui::ButtonVariant::Primary, "gamepad-2", true));
        zui::button(ui, "stop", "Stop", [this, gameId] { stopGame(gameId); },
                    options(zui::ButtonVariant::Secondary, "power"));
    } else if (job && isActive(job->state)) {
        // The total can still be 0, and the test then gives 0 instead of dividing by it. The
        // division is done in double because byte counts can exceed what a float holds exactly.
        // With 300 of 1200 bytes done the fraction is 0.25 and the text below reads 25%.
        float const fraction =
            job->bytesTotal > 0
                ? static_cast<float>(static_cast<double>(job->bytesDone) / static_cast<double>(job->bytesTotal))
                : 0.0f;
        ui.begin("progress", zui::Style{}.column().w(320).noShrink().spacing(8));
        ui.begin("l", zui::Style{}.row().justifyContent(zui::Justify::SpaceBetween).alignItems(zui::Align::Center));
        std::string state = services::stateName(job->state);
        if (job->isUpdate) state += " update";
        ui.text("s", state, 13, 2, th.text, 1);
        // The cast drops the decimals, so 99.9 shows as 99% and the label does not reach 100%
        // early.
        ui.text("p", std::to_string(static_cast<int>(100.0f * fraction)) + "%", 13, 1, th.textMuted, 1);
        ui.end();
        zui::progressBar(ui, "bar", fraction, 6, th.accent);
        ui.end();
        if (job->state == services::JobState::Paused) {
            // These callbacks look up the download manager when pressed, not when the row is
            // built, and do nothing if there is none.
            zui::button(ui, "resume", "Resume",
                        [this, gameId] {
                            if (model.services.downloadManager) model.services.downloadManager->resume(gameId);
                        },
                        options(zui::ButtonVariant::Secondary, "play"));
        } else {
            zui::button(ui, "pause", "Pause",
                        [this, gameId] {
                            if (model.services.downloadManager) model.services.downloadManager->pause(gameId);
                        },
                        options(zui::ButtonVariant::Secondary, "pause"));
        }
        zui::iconButton(ui, "cancel", zui::iconByName("x"), "Cancel download", [this, gameId] {
            if (model.services.downloadManager) model.services.downloadManager->cancel(gameId);
        });
    } else if (installed) {
        // Disabled while the "play:" key for this game is in busyActions, which blocks a second
        // press during a launch.
        zui::button(ui, "play", "Play", [this, gameId] { play(gameId); },
                    options(zui::ButtonVariant::Primary, "play", busyActions.contains("play:" + gameId)));
        // Update goes through the same queueInstall call as a first install; only the label and
        // icon differ.
        if (updateAvailable)
            zui::button(ui, "update", "Update", [this, gameId] { queueInstall(gameId); },
                        options(zui::ButtonVariant::Secondary, "refresh-cw"));
    } else if (owned) {
        zui::button(ui, "install", "Install", [this, gameId] { queueInstall(gameId); },
                    options(zui::ButtonVariant::Primary, "download"));
    } else if (!signedIn) {
        zui::button(ui, "signin", "Sign in to get this game",
                    [this] {
                        offlineBrowsing = false;
                        redraw();
                    },
                    options(zui::ButtonVariant::Primary, nullptr));
    } else if (game.price) {
        // The purchase call takes a whole Product, so one is put together here from the summary.
        // The callback keeps its own copy, price included, and so buys what the button showed.
        model::Product product;
        product.id = game.price->product_id;
        product.game_id = gameId;
        product.kind = "game";
        product.name = game.name;
        product.price = *game.price;
        // A price of 0 is still a price: the button reads "Get for free" but takes the same
        // purchase path. A game with no price at all ends in the disabled "Not available" branch.
        bool const free = game.price->amount == 0;
        std::string const label =
            free ? std::string("Get for free") : "Buy for " + formatPrice(game.price->amount, game.price->currency);
        zui::button(ui, "buy", label, [this, product, gameId] { purchase(product, gameId); },
                    options(zui::ButtonVariant::Primary, free ? "plus" : "shopping-cart",
                            busyActions.contains("buy:" + product.id)));
    } else {
        zui::button(ui, "na", "Not available", {}, options(zui::ButtonVariant::Secondary, nullptr, true));
    }

    float const toggleSize = large ? 52.0f : 42.0f;
    // The two toggles exclude each other through owned. Both need a session, and the wishlist also
    // needs a price above 0, so a free game that isn't owned gets neither.
    if (owned && signedIn) {
        zui::Node* fav = zui::iconButton(
            ui, "fav", zui::iconByName("heart"), favorite ? "Remove from favorites" : "Add to favorites",
            [this, gameId, favorite] {
                services::PlatformApi* api = model.services.platformApi;
                std::string const key = "fav:" + gameId;
                // The disabled flag set further down takes effect only when the row is next built.
                // This check stops a second press that arrives before then.
                if (!api || busyActions.contains(key)) return;
                busyActions.insert(key);
                // The new value is the opposite of the one drawn when the button was built.
                // Nothing changes locally before the reply: the heart follows the library reload,
                // which runs after success and failure alike.
                api->setFavorite(gameId, !favorite, sessionGuarded(alive, model, [this, key](Result<bool> result) {
                                     busyActions.erase(key);
                                     if (!result)
                                         toast("Couldn't update favorites", result.error().message,
                                               zui::ToastKind::Error);
                                     model.reloadLibraryAfterChange();
                                     redraw();
                                 }));
                redraw();
            },
            toggleSize, favorite);
        fav->disabled = busyActions.contains("fav:" + gameId);
    } else if (!owned && signedIn && game.price && game.price->amount > 0) {
        zui::Node* wish = zui::iconButton(
            ui, "wish", zui::iconByName("star"), wishlisted ? "Remove from wishlist" : "Add to wishlist",
            [this, productId, wishlisted] {
                services::PlatformApi* api = model.services.platformApi;
                std::string const key = "wish:" + productId;
                if (!api || busyActions.contains(key)) return;
                busyActions.insert(key);
                // Unlike the favorite, the wishlist changes locally before the request goes out,
                // so the star flips at once. The reply handler has to undo exactly this step if
                // the request fails.
                if (wishlisted) {
                    eraseFirst(model.wishlist.value, productId);
                } else {
                    appendIfAbsent(model.wishlist.value, productId);
                }
                redraw();
                api->setWishlisted(productId, !wishlisted,
                                   sessionGuarded(alive, model, [this, key, productId, wishlisted](Result<bool> result) {
                                       busyActions.erase(key);
                                       if (result) {
                                           toast(wishlisted ? "Removed from wishlist" : "Added to wishlist", {},
                                                 zui::ToastKind::Success);
                                       } else {
                                           // Reverses the early change. The captured wishlisted is
                                           // the state before the press: if it was true the
                                           // product was removed, so it is put back, at the end of
                                           // the list and not in its former place.
                                           if (wishlisted) {
                                               appendIfAbsent(model.wishlist.value, productId);
                                           } else {
                                               eraseFirst(model.wishlist.value, productId);
                                           }
                                           toast("Couldn't update wishlist", result.error().message,
                                                 zui::ToastKind::Error);
                                       }
                                       redraw();
                                       // Both refreshes run whatever the outcome, so the local
                                       // guess is replaced by what the platform holds.
                                       model.reloadWishlistAfterChange();
                                       model.refreshStoreExtras();
                                   }));
            },
            toggleSize, wishlisted);
        wish->disabled = busyActions.contains("wish:" + productId);
    }
    ui.end();
}

// Used for first installs, updates and the repair after a failed verification. A non-empty
// installsRefused is both the switch that blocks them and the reason shown to the player, so it
// has to be text fit for display.
void Shell::queueInstall(std::string const& gameId) {
    if (!installsRefused.empty()) {
        toast("Can't download " + model.gameTitle(gameId), installsRefused, zui::ToastKind::Error, gameSubject(gameId));
        return;
    }
    if (model.services.downloadManager) model.services.downloadManager->install(gameId, model.gameTitle(gameId));
    // The install call is the same in either case; model.updates only decides whether the notice
    // speaks of an update or a download.
    toast(model.updates.contains(gameId) ? "Update queued" : "Download queued", model.gameTitle(gameId),
          zui::ToastKind::Info, gameSubject(gameId), zui::ToastUnseen::Lapses);
    redraw();
}

void Shell::stopGame(std::string const& gameId) {
    services::GameRunner* runner = model.services.gameRunner;
    // Checked again at the press, because the game may have exited since the row with the Stop
    // button was drawn.
    if (!runner || !runner->isRunning(gameId)) return;
    // The mark is set before the runner is told, so it is already in place for whatever stop()
    // sets off.
    stopRequested.insert(gameId);
    runner->stop(gameId);
    redraw();
}

} // namespace zg::features
