// The Account section's e-mail and password cards.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"

namespace zg::features {

// Lays out one row: the address, an empty box that takes up the free width, then the badge at the
// far end. An unverified user also gets the resend button; a verified one has nothing to press.
void emailCard(Shell& shell, zui::Ui& ui, const model::User& user) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    ui.begin("r", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
    zui::Node* label = settingLabel(ui, "l", "Email", user.email);
    // Lets the label give up width when the address, the badge and the button don't all fit in the
    // row.
    label->style.shrink = true;
    ui.box("f", zui::Style{}.wGrow());
    if (user.email_verified) {
        zui::badge(ui, "v", "Verified", t.surfaceRaised, t.success);
    } else {
        zui::badge(ui, "nv", "Not verified", t.surfaceRaised, t.warning);
        zui::ButtonOptions resend;
        resend.variant = zui::ButtonVariant::Secondary;
        resend.size = zui::ButtonSize::Small;
        // The address is copied into the lambda because user is only a reference lent for this
        // build, while the press comes later.
        zui::button(ui, "resend", "Resend verification", [s, email = user.email] {
            s->model.services.platformApi->resendVerification(email, sessionGuarded(s->alive, s->model, [s](Result<bool> r) {
                if (r) s->toast("Verification email sent", "", zui::ToastKind::Success);
                else s->toast("Couldn't send email", r.error().message, zui::ToastKind::Error);
            }));
        }, resend);
    }
    ui.end();
}

// What is typed and the last refusal live in the Shell, so they carry over from one build of the
// card to the next. The fields write straight into the Shell's strings through the pointers given
// to them.
void passwordCard(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    settingLabel(ui, "l", "Change password", "Changing your password signs out every other device.");
    // What was refused stays said until the player changes what was typed.
    auto edited = [s] { s->passwordRefusal.clear(); };
    zui::TextFieldOptions current;
    current.placeholder = "Current password";
    current.password = true;
    // Both fields get the same callback, so an edit in either one takes the refusal away.
    current.onChange = edited;
    zui::textField(ui, "cur", &shell.currentPassword, current);
    zui::TextFieldOptions next;
    next.placeholder = "New password (at least 10 characters)";
    next.password = true;
    next.onChange = edited;
    // In the narrowest cards the hint is cut; it is offered whole on hover.
    zui::textField(ui, "new", &shell.newPassword, next)->extras().tooltip = next.placeholder;
    if (!shell.passwordRefusal.empty()) {
        // Under the fields it is about, above the button that sent them: brought into view.
        const zui::Theme& t = zui::theme();
        ui.begin("err", zui::Style{}.row().spacing(8).alignItems(zui::Align::Start))->revealsOnShow = true;
        ui.icon("i", zui::iconByName("triangle-alert"), 15, t.accent);
        zui::Node* text = ui.text("t", shell.passwordRefusal, 13, 1, t.accent, 3);
        text->style.widthKind = zui::SizeKind::Grow;
        text->style.width = 1;
        ui.end();
    }
    zui::ButtonOptions save;
    save.variant = zui::ButtonVariant::Primary;
    zui::button(ui, "save", "Change password", [s] {
        // Both passwords are read from the shell when the button is pressed, not when the card is
        // built, so the request carries what the fields hold at that moment.
        s->model.services.platformApi->changePassword(s->currentPassword, s->newPassword, sessionGuarded(s->alive, s->model, [s](Result<bool> r) {
            if (r) {
                s->toast("Password changed", "", zui::ToastKind::Success);
                // Only success empties the fields. After a refusal both stay filled, so one can be
                // corrected without typing the other again.
                s->currentPassword.clear();
                s->newPassword.clear();
                s->passwordRefusal.clear();
            } else {
                s->toast("Password not changed", r.error().message, zui::ToastKind::Error);
                // Besides the toast, the message is kept here, and the next build shows it under
                // the fields until an edit clears it.
                s->passwordRefusal = r.error().message;
            }
            // The reply arrives outside a build, so the emptied fields or the new refusal need a
            // redraw to show.
            s->redraw();
        }));
    }, save);
}

} // namespace zg::features
