// The Account section's passkeys: the list, removal, and registration through the
// security key the system offers.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "platform/system.h"
#include "services/passkey_service.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/list_row.h"
#include "ui/window.h"

namespace zg::features {

namespace {

// Starts a registration and returns; the result comes through the callback. The busy check stops a
// second click that lands before the button is redrawn as disabled.
void addPasskey(Shell* s, services::PasskeyService* passkeys, zui::Window* window) {
    if (passkeys->busy()) return;
    std::string device = s->model.services.system ? s->model.services.system->deviceName() : std::string("this computer");
    // Two layers handle the answer. The outer one needs only a living shell and ends the key
    // prompt; the inner one, wrapped in sessionGuarded, reports the result and refreshes the
    // account. Joining them would make closing the prompt depend on the session guard as well. The
    // weak pointer watches the shell without keeping its token alive.
    passkeys->registerPasskey("Security key · " + device, window->info().osWindow,
                              [s, alive = std::weak_ptr<int>(s->alive),
                               answer = sessionGuarded(s->alive, s->model, [s](Result<services::PasskeyInfo> r) {
                                  // Cancelling is the player's own choice and gets a neutral
                                  // notice. For other errors explainKeyError goes first, and the
                                  // general toast follows only if it returns false.
                                  if (r)
                                      s->toast("Passkey added", "You can now sign in with " + r->name + ".", zui::ToastKind::Success);
                                  else if (r.error().kind == Error::Kind::Cancelled)
                                      s->toast("Passkey not added", "The request was cancelled.", zui::ToastKind::Info);
                                  else if (!s->explainKeyError(r.error()))
                                      s->toast("Couldn't add a passkey", r.error().message, zui::ToastKind::Error);
                                  s->model.refreshAccount();
                                  s->redraw();
                              })](Result<services::PasskeyInfo> r) mutable {
                                  // The key's own dialog closes whoever is signed in now.
                                  if (alive.expired()) return;
                                  s->endKeyPrompt();
                                  answer(std::move(r));
                              });
    // Rebuilds the card so the button can show the waiting text while the service is busy.
    s->redraw();
}

} // namespace

// Draws the heading with the add button, at most one status line, then the passkeys themselves.
// The add and remove callbacks use the service later, so it has to outlive the card's widgets.
void passkeysCard(Shell& shell, zui::Ui& ui, services::PasskeyService& passkeys) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    services::PasskeyService* service = &passkeys;
    bool supported = passkeys.supported();

    // The button moves under the text when the card is too narrow for both.
    ui.begin("h", zui::Style{}.row().wrapping().spacing(12).alignItems(zui::Align::Center));
    ui.begin("l", zui::Style{}.column().wGrow().minSize(240, 0).spacing(4));
    ui.text("t", "Passkeys", 15, zui::kFontSemiBold, t.text, 1);
    ui.text("d", "Sign in with a FIDO2 security key — no password needed.", 13, zui::kFontRegular, t.textMuted, 3);
    ui.end();
    if (supported) {
        // Read once, so the button's label and its disabled state agree within a build.
        bool busy = passkeys.busy();
        zui::ButtonOptions add;
        add.variant = zui::ButtonVariant::Primary;
        add.size = zui::ButtonSize::Small;
        add.icon = zui::iconByName("plus");
        add.disabled = busy;
        zui::Window* window = &ui.window;
        zui::button(ui, "add", busy ? "Waiting for your security key…" : "Add a passkey",
                    [s, service, window] { addPasskey(s, service, window); }, add);
    }
    ui.end();

    const auto& list = shell.model.passkeys;
    // The order decides which single line shows: lack of support hides the loading states, and a
    // ready list hides a running reload or an error. A ready list with items needs no line.
    if (!supported) {
        ui.text("na", "Passkeys need a FIDO2 security key, which this computer can't use yet.", 13, zui::kFontRegular,
                t.textFaint, 1);
    } else if (list.ready) {
        if (list.value.empty()) ui.text("none", "No passkeys yet.", 13, zui::kFontRegular, t.textFaint, 1);
    } else if (list.loading) {
        ui.begin("busy", zui::Style{}.row().h(40).alignItems(zui::Align::Center));
        zui::spinner(ui, "s", 16);
        ui.end();
    } else if (list.error) {
        ui.text("err", "Couldn't load your passkeys: " + list.error->message, 13, zui::kFontRegular, t.textFaint, 2);
    }

    std::int64_t now = zg::unixNow();
    // Runs whatever the state above, so passkeys held in the list remain visible and removable
    // during a reload, after a failed one, or on a computer that can't use a security key.
    for (std::size_t i = 0; i < list.value.size(); ++i) {
        const services::PasskeyInfo& key = list.value[i];
        ui.begin("p" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.icon = zui::iconByName("shield");
        row.title = key.name;
        // The first ten characters of an ISO time are its date, as in YYYY-MM-DD; a shorter string
        // is kept whole, since substr from 0 doesn't throw. A last use of 0 means never used.
        row.subtitle = "Added " + zg::formatIsoTime(key.created_at).substr(0, 10) +
                       (key.last_used_at != 0 ? " · last used " + zg::formatTimeAgo(key.last_used_at, now) : " · never used");
        zui::Node* node = zui::listRow(ui, "row", row);
        // The row takes the free width, leaving Remove its own size at the end.
        node->style.widthKind = zui::SizeKind::Grow;
        node->style.width = 1;
        zui::ButtonOptions remove;
        remove.variant = zui::ButtonVariant::Ghost;
        remove.size = zui::ButtonSize::Small;
        remove.icon = zui::iconByName("trash-2");
        // Id and name are copied because the refresh can replace the list before the answer comes,
        // and the toast still needs the name.
        zui::button(ui, "rm", "Remove", [s, service, id = key.id, name = key.name] {
            service->remove(id, sessionGuarded(s->alive, s->model, [s, name](Result<bool> r) {
                if (r) s->toast("Passkey removed", name + " can no longer sign in to your account.", zui::ToastKind::Success);
                else s->toast("Couldn't remove passkey", r.error().message, zui::ToastKind::Error);
                // Refreshes after a failure too, so the card shows the passkeys the server still
                // holds.
                s->model.refreshAccount();
            }));
        }, remove);
        ui.end();
    }
}

} // namespace zg::features
