// The unlock card: the developer confirms their password (and a two-step code when the
// account asks for one) to open the portal's own session.
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/text_helpers.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {

void DeveloperTab::buildUnlock(zui::Ui& ui) {
    auto const& t = zui::theme();
    std::optional<model::User> const user = hooks.currentUser ? hooks.currentUser() : std::nullopt;
    card(ui, "unlock", [&] {
        ui.text("title", "Unlock developer tools", 22, zui::kFontBold, t.text, 2);
        ui.text("acct", user ? "Signed in as @" + user->handle : std::string("Not signed in"), 13, zui::kFontRegular,
                t.textMuted, 2);
        zui::TextFieldOptions pw;
        pw.label = "Password";
        pw.password = true;
        pw.onSubmit = [this] { unlock(); };
        zui::textField(ui, "password", &unlockPassword, pw);
        if (codeRequired) {
            zui::TextFieldOptions code;
            code.label = "Authenticator or recovery code";
            code.sensitive = true;
            code.onSubmit = [this] { unlock(); };
            zui::textField(ui, "code", &unlockCode, code);
        }
        formError(ui, "err", unlockError);
        zui::ButtonOptions options;
        options.variant = zui::ButtonVariant::Primary;
        options.icon = zui::iconByName("lock-open");
        options.disabled = unlocking;
        zui::button(ui, "ok", unlocking ? "Unlocking…" : "Unlock", [this] { unlock(); }, options);
        ui.text("session", "Developer session \u00b7 " + hooks.apiBase, 12, zui::kFontRegular, t.textFaint, 1);
    }, 24, 16);
}

void DeveloperTab::unlock() {
    if (unlocking) return;
    std::optional<model::User> const user = hooks.currentUser ? hooks.currentUser() : std::nullopt;
    if (!user) {
        unlockError = "Sign in to the launcher first.";
        requestRebuild();
        return;
    }
    unlocking = true;
    unlockError.clear();
    std::string login = user->email.empty() ? user->handle : user->email;
    session.signIn(login, unlockPassword, trimText(unlockCode), [this](Result<DevUser> result) {
        unlocking = false;
        if (result) {
            unlockPassword.clear();
            unlockCode.clear();
            codeRequired = false;
            restoreStarted = true;
            onUnlocked();
        } else {
            if (result.error().code == "mfa_required") codeRequired = true;
            unlockError = result.error().message.empty() ? result.error().code : result.error().message;
        }
        requestRebuild();
    });
    requestRebuild();
}

} // namespace zg::features::developer
