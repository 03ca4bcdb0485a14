// The card on top of the Notifications tab that lets a game on another device sign in.
#include "features/model/app_model.h"
#include "features/shell/friends_tabs.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text_field.h"

namespace zg::features {

namespace {

void answer(Shell* s, bool approve) {
    if (s->deviceCode.empty()) return;
    // Sent as typed: the server reads the code the way the player wrote it.
    s->model.services.platformApi->approveDevice(s->deviceCode, approve, sessionGuarded(s->alive, s->model, [s, approve](Result<bool> r) {
        if (!r) s->toast("Code not accepted", r.error().message, zui::ToastKind::Error);
        else if (approve) s->toast("Device approved", "", zui::ToastKind::Success);
        else s->toast("Request denied", "", zui::ToastKind::Info);
        s->deviceCode.clear();
        s->redraw();
    }));
}

} // namespace

void buildDeviceApprovalCard(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    zui::Node* card = ui.begin("device", zui::Style{}.column().pad(22).spacing(12));
    card->background = t.surface;
    card->radius = t.radiusLarge;
    ui.text("t", "Sign in a game on another device", 15, zui::kFontSemiBold, t.text, 1);
    ui.text("d", "Enter the code shown by the game to let it use your Zenvar Games account.", 13, zui::kFontRegular,
            t.textMuted, 2);
    // The buttons go under the field where the card is too narrow for all three.
    ui.begin("r", zui::Style{}.row().wrapping().spacing(10).alignItems(zui::Align::Center));
    zui::TextFieldOptions code;
    code.placeholder = "ABCD-EFGH";
    code.width = 220;
    code.sensitive = true;  // a sign-in secret while it is valid: kept out of logs and audits
    zui::textField(ui, "code", &shell.deviceCode, code);
    zui::ButtonOptions ok;
    ok.variant = zui::ButtonVariant::Primary;
    zui::button(ui, "ok", "Approve", [s] { answer(s, true); }, ok);
    zui::ButtonOptions no;
    no.variant = zui::ButtonVariant::Secondary;
    zui::button(ui, "no", "Deny", [s] { answer(s, false); }, no);
    ui.end();
    ui.end();
}

} // namespace zg::features
