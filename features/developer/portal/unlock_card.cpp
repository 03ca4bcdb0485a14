// The unlock card: the developer confirms the launcher account's password (and a
// two-step code when the account asks for one) to open the portal's own session.
#include "features/developer/portal/developer_tab.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {

namespace {

constexpr int kLockIcon = 0xE10F;  // lock

// What the card shows when a sign-in is refused, by the refusal.
std::string unlockErrorText(Error const& error, bool codeWasTyped) {
    if (error.code == "mfa_required")
        return codeWasTyped ? error.message : std::string("Enter the 6-digit code from your authenticator app.");
    if (error.code == "email_unverified") return "Verify your email address first: developer tools require a verified email.";
    if (error.code == "unauthorized") return "That password is not correct.";
    if (error.status == 429) return "Too many attempts. Wait a moment and try again.";
    return error.message;
}

} // namespace

void DeveloperTab::buildUnlock(zui::Ui& ui) {
    auto const& t = zui::theme();
    std::optional<model::User> const user = hooks.currentUser ? hooks.currentUser() : std::nullopt;
    std::string login;
    std::string account;
    if (user) {
        login = user->email.empty() ? user->handle : user->email;
        account = login + "  (@" + user->handle + ")";
    }

    zui::Style outer = zui::Style{}.column().wPct(100).alignItems(zui::Align::Center);
    outer.padTop = 24;
    ui.begin("unlock", outer);
    // As wide as the page allows, up to its own width: a narrow page (a large interface
    // size in a small window) gets a narrower card, never one past its edges.
    zui::Style cardStyle = zui::Style{}.column().wPct(100).pad(36).spacing(16);
    cardStyle.maxWidth = 480;
    zui::Node* card = ui.begin("card", cardStyle);
    card->background = t.surface;
    card->radius = 20;
    card->borderColor = t.hairline;
    card->borderWidth = 1;
    card->fadeIn = true;
    card->focusScope = true;

    zui::Node* iconBox = ui.begin("ib", zui::Style{}
                                            .px(48, 48)
                                            .justifyContent(zui::Justify::Center)
                                            .alignItems(zui::Align::Center)
                                            .self(zui::Align::Start)
                                            .noShrink());
    iconBox->background = t.surfaceRaised;
    iconBox->radius = 10;
    ui.icon("i", kLockIcon, 22, t.text);
    ui.end();
    ui.text("title", "Unlock developer tools", 22, zui::kFontBold, t.text, 1);
    ui.text("sub",
            "Developer and admin tools use a separate developer session. Confirm your password to continue.", 14,
            zui::kFontRegular, t.textMuted, 3);
    if (!session.keptAtRest())
        ui.text("kept", "No keyring, so this session ends when the launcher closes.", 12,
                zui::kFontRegular, t.textFaint, 2);
    keyValueRow(ui, "acct", "Account", account)->rawIdOk = true;

    zui::TextFieldOptions password;
    password.label = "Password";
    password.placeholder = "Password";
    password.password = true;
    password.onSubmit = [this, login] { submitUnlock(login); };
    zui::textField(ui, "password", &unlockPassword, password);
    if (codeRequired) {
        zui::TextFieldOptions code;
        code.label = "Authenticator code";
        code.placeholder = "6-digit code or recovery code";
        // Drawn plainly, but a one-time code never reaches collected text.
        code.sensitive = true;
        code.onSubmit = [this, login] { submitUnlock(login); };
        zui::textField(ui, "mfa", &unlockCode, code);
    }
    formError(ui, "err", unlockError.empty() ? session.notice() : unlockError);

    if (unlocking) {
        zui::Node* busy =
            ui.begin("busy", zui::Style{}.row().h(52).justifyContent(zui::Justify::Center).alignItems(zui::Align::Center));
        zui::spinner(ui, "s", 18);
        ui.end();
        // A refused unlock leaves the focus on the button, for the next try.
        ui.holdFocusFor(busy, "unlock");
    } else {
        zui::ButtonOptions options;
        options.variant = zui::ButtonVariant::Primary;
        options.size = zui::ButtonSize::Large;
        options.icon = kLockIcon;
        options.fill = true;
        zui::button(ui, "unlock", "Unlock developer tools", [this, login] { submitUnlock(login); }, options);
    }
    zui::Node* api = ui.text("api", "Developer session \u00b7 " + hooks.apiBase, 11, zui::kFontRegular, t.textFaint, 1);
    api->style.self(zui::Align::Center);
    api->rawIdOk = true;
    ui.end();
    ui.end();
}

void DeveloperTab::submitUnlock(std::string const& login) {
    if (unlocking) return;
    if (unlockPassword.empty()) {
        unlockError = "Enter your password.";
        requestRebuild();
        return;
    }
    unlockError.clear();
    unlocking = true;
    if (app.ui) app.ui->stopEditing();
    session.signIn(login, unlockPassword, codeRequired ? unlockCode : std::string(),
                   [this](Result<DevUser> result) { onUnlockResult(std::move(result)); });
    requestRebuild();
}

void DeveloperTab::onUnlockResult(Result<DevUser> result) {
    unlocking = false;
    if (result) {
        unlockPassword.clear();
        unlockCode.clear();
        codeRequired = false;
        restoreStarted = true;
        toast("Developer tools unlocked", "@" + result->handle, zui::ToastKind::Success);
        onUnlocked();
    } else {
        // The password and code stay in their fields, so the developer can correct them.
        unlockError = unlockErrorText(result.error(), codeRequired && !unlockCode.empty());
        if (result.error().code == "mfa_required") codeRequired = true;
    }
    requestRebuild();
}

} // namespace zg::features::developer
