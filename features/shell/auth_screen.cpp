// The sign-in and registration card shown while nobody is signed in: password and
// two-step sign-in, passkeys, registration with client-side checks, password reset
// mail, and the way into offline play of installed games.
#include "features/model/app_model.h"
#include "features/shell/auth_checks.h"
#include "features/shell/guarded.h"
#include "features/shell/shell.h"
#include "services/auth_session.h"
#include "services/passkey_service.h"
#include "services/platform_api.h"
#include "ui/app.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"
#include "ui/window.h"

namespace zg::features {

namespace {

// What the form asks for once the server wants a code: the next step, not a failure.
constexpr char const* kCodePrompt = "Enter the code from your authenticator app.";
// The path of ids from the root down to the editable part of the code field. It has to follow the
// ids used in buildAuth: if "auth", "card" or "mfa" is renamed there, this must change too, or the
// caret won't reach the field.
constexpr char const* kCodeFieldId = "root/auth/card/mfa/field";

} // namespace

// Draws the whole card from the state in auth; auth.registering picks the form. The buttons and
// fields call the methods below, which change auth and ask for a redraw, so each step of signing
// in shows up as another build of this same card.
void Shell::buildAuth(zui::Ui& ui) {
    zui::Theme const& th = zui::theme();
    bool const registering = auth.registering;
    zui::Style outer =
        zui::Style{}.column().fill().pad(32).spacing(16).alignItems(zui::Align::Center).justifyContent(zui::Justify::Center);
    // The registration form can be taller than a small window; the column then scrolls, and the
    // card inside it is kept from shrinking.
    outer.overflow = zui::Overflow::ScrollY;
    ui.begin("auth", outer);
    buildStateNotices(ui, 440);
    zui::Style cardStyle = zui::Style{}.column().w(440).pad(40).spacing(18).noShrink();
    zui::Node* card = ui.begin("card", cardStyle);
    card->background = th.surface;
    card->radius = 20;
    card->borderColor = th.hairline;
    card->borderWidth = 1;
    card->focusScope = true;
    card->fadeIn = true;

    ui.begin("brand", zui::Style{}.row().spacing(14).alignItems(zui::Align::Center));
    // The wordmark carries the mark itself.
    zui::brandWordmark(ui, "word", 30);
    ui.end();
    ui.box("sp", zui::Style{}.h(4));
    ui.text("title", registering ? "Create your account" : "Sign in", 26, 3, th.text, 1);
    ui.text("sub", registering ? "One account for every Zenvar game." : "One platform. Every game.", 14, 0, th.textMuted,
            1);

    // Each value points at a member of auth, which outlives the build and so keeps the typed text
    // between builds. Enter submits only where submits is true: the password of either form and
    // the code field. In the fields above them it doesn't send a half-filled form.
    auto field = [&](std::string_view id, std::string* value, std::string label, std::string placeholder, bool masked,
                     bool submits) {
        zui::TextFieldOptions options;
        options.label = std::move(label);
        options.placeholder = std::move(placeholder);
        options.password = masked;
        if (submits) options.onSubmit = [this] { submitAuth(); };
        zui::textField(ui, id, value, options);
    };
    if (registering) {
        field("email", &auth.email, "Email", std::string(kExampleEmail), false, false);
        field("handle", &auth.handle, "Handle", "3\u201320 characters: a\u2013z, 0\u20139, _", false, false);
        field("display", &auth.displayName, "Display name", "How friends see you", false, false);
        // Registration types into newPassword and sign-in into password, so switching forms
        // doesn't carry one into the other.
        field("password", &auth.newPassword, "Password", "At least 10 characters", true, true);
    } else {
        field("login", &auth.login, "Email or handle", "Email or handle", false, false);
        field("password", &auth.password, "Password", "Password", true, true);
        // Appears once the server has asked for a code. The login and password stay above it,
        // because the next submit sends all three together.
        if (auth.mfaRequired) field("mfa", &auth.mfaCode, "Authenticator code", "6-digit code", false, true);
    }
    if (auth.mfaRequired && auth.editCode) {
        // Cleared as soon as it is seen, so this happens once per request. Otherwise every later
        // build would pull the focus back to the code while the player is correcting another
        // field.
        auth.editCode = false;
        // Whatever pressed Sign in, mouse included: the caret waits in the code field.
        ui.focus(kCodeFieldId);
        // The code field may be new in this very build, so editing starts from a zero-delay
        // callback after it. The callback holds ui by reference and therefore needs it to outlive
        // the build.
        ui.after(0, [&ui] {
            ui.focus(kCodeFieldId);
            ui.startEditing(kCodeFieldId);
        });
    }

    if (!auth.error.empty()) {
        // Under the last field: the view is brought to it, or Enter there would seem to do
        // nothing at a large interface size.
        ui.begin("err", zui::Style{}.row().spacing(8).alignItems(zui::Align::Start))->revealsOnShow = true;
        // The code's prompt says what to do next; nothing has gone wrong.
        bool const prompt = auth.mfaRequired && auth.error == kCodePrompt;
        // The prompt is recognised by its exact text. Any other message, such as the server's
        // answer to a wrong code, gets the warning icon and the accent colour.
        if (!prompt) ui.icon("i", zui::iconByName("triangle-alert"), 15, th.accent);
        zui::Node* text = ui.text("t", auth.error, 13, 1, prompt ? th.text : th.accent, 3);
        text->style.widthKind = zui::SizeKind::Grow;
        text->style.width = 1;
        ui.end();
    }

    // While a request runs, both sign-in buttons give way to the spinner. Enter in a field can
    // still call submitAuth, which is why that method checks auth.busy itself.
    if (auth.busy) {
        zui::Node* busy =
            ui.begin("busy", zui::Style{}.row().h(52).alignItems(zui::Align::Center).justifyContent(zui::Justify::Center));
        // In the buttons' place while the request runs: the focus on the one pressed waits
        // here and goes back to it, so a refused sign-in leaves the player where they were.
        ui.holdFocusFor(busy, "submit");
        ui.holdFocusFor(busy, "passkey");
        zui::spinner(ui, "s", 18);
        ui.end();
    } else {
        zui::ButtonOptions submit;
        submit.variant = zui::ButtonVariant::Primary;
        submit.size = zui::ButtonSize::Large;
        submit.fill = true;
        zui::button(ui, "submit", registering ? "Create account" : "Sign in", [this] { submitAuth(); }, submit);
        services::PasskeyService* passkeys = model.services.passkeyService;
        // Passkeys are offered for signing in only, and only when the service exists and reports
        // support; otherwise the button is left out altogether.
        if (!registering && passkeys && passkeys->supported()) {
            zui::ButtonOptions options;
            options.variant = zui::ButtonVariant::Secondary;
            options.size = zui::ButtonSize::Large;
            options.icon = zui::iconByName("shield");
            options.fill = true;
            zui::button(ui, "passkey", "Sign in with a passkey", [this] { signInWithPasskey(); }, options);
        }
    }

    ui.begin("links",
             zui::Style{}.row().spacing(8).alignItems(zui::Align::Center).justifyContent(zui::Justify::SpaceBetween));
    zui::ButtonOptions link;
    link.variant = zui::ButtonVariant::Ghost;
    link.size = zui::ButtonSize::Small;
    zui::button(ui, "mode", registering ? "I have an account" : "Create account",
                [this] {
                    auth.registering = !auth.registering;
                    // The message is about the form being left, so it goes with it. What was typed
                    // stays in auth and is there again after switching back.
                    auth.error.clear();
                    // The other form starts at its top, not at the switch at the bottom of
                    // the one scrolled through to reach it.
                    if (app.ui) app.ui->scrollTo("root/auth", 0, false);
                    redraw();
                },
                link);
    if (!registering) zui::button(ui, "forgot", "Forgot password", [this] { requestPasswordReset(); }, link);
    ui.end();

    // Without an installed game there is nothing to play offline, so the divider and the button
    // are left out.
    if (!model.installedGames().empty()) {
        zui::divider(ui, "div");
        zui::ButtonOptions offline;
        offline.variant = zui::ButtonVariant::Secondary;
        offline.size = zui::ButtonSize::Medium;
        offline.icon = zui::iconByName("wifi-off");
        offline.fill = true;
        zui::button(ui, "offline", "Play installed games offline",
                    [this] {
                        // Set before navigate, so the flag already holds when the page changes.
                        offlineBrowsing = true;
                        navigate(Page::Library, {});
                        redraw();
                    },
                    offline);
    }
    ui.end();
    ui.end();
}

// Runs in a fixed order: refuse while busy, drop the old error, check the form, then send.
// auth.busy is set just before the request, and each reply that ends the attempt has to clear it,
// or the card would keep showing the spinner in place of its buttons.
void Shell::submitAuth() {
    if (auth.busy) return;
    auth.error.clear();
    if (app.ui) app.ui->stopEditing();
    services::AuthSession* session = model.services.authSession;
    if (auth.registering) {
        // Only registration is checked here; a sign-in is sent as typed and judged by the reply.
        // This return comes before auth.busy is set, so the buttons stay in place for another try.
        if (std::optional<std::string> problem =
                registrationProblem(auth.email, auth.handle, auth.displayName, auth.newPassword)) {
            auth.error = std::move(*problem);
            redraw();
            return;
        }
    }
    if (!session) return;
    auth.busy = true;
    if (auth.registering) {
        // Two requests follow each other: the account is made, then the same email and password
        // sign in to it. auth.busy stays true from the first to the end of the second, so the
        // buttons don't come back in between.
        session->registerAccount(
            auth.email, auth.newPassword, auth.handle, auth.displayName, guarded(alive, [this](Result<std::string> made) {
                // The service is read from the model again instead of being captured, because the
                // reply comes later and the pointer may be null by then.
                services::AuthSession* again = model.services.authSession;
                if (!made || !again) {
                    auth.busy = false;
                    if (!made) auth.error = friendlyMessage(made.error().message);
                    redraw();
                    return;
                }
                // Reads newPassword a second time, so it must not be cleared before this call; it
                // is emptied only once the sign-in has succeeded.
                again->signIn(auth.email, auth.newPassword, {}, guarded(alive, [this](Result<model::User> user) {
                                  auth.busy = false;
                                  if (user) {
                                      auth.newPassword.clear();
                                      toast("Welcome to Zenvar Games", "Check your inbox to verify your email.",
                                            zui::ToastKind::Success);
                                  } else {
                                      auth.error = friendlyMessage(user.error().message);
                                  }
                                  redraw();
                              }));
            }));
    } else {
        // The first attempt usually carries an empty code. If the reply is "mfa_required", the
        // code field appears, and the next submit repeats the login and password with the code
        // added.
        session->signIn(auth.login, auth.password, auth.mfaCode, guarded(alive, [this](Result<model::User> user) {
                            auth.busy = false;
                            if (user) {
                                // Success also resets the code step, so the card starts with the
                                // plain two-field form the next time it is shown.
                                auth.password.clear();
                                auth.mfaCode.clear();
                                auth.mfaRequired = false;
                            } else if (user.error().code == "mfa_required") {
                                auth.mfaRequired = true;
                                // The same error code covers two cases. With nothing typed it is
                                // the first request for a code and gives the prompt; with "123456"
                                // typed, that code was not accepted, and the server's own message
                                // is shown.
                                auth.error = auth.mfaCode.empty() ? kCodePrompt : user.error().message;
                            } else {
                                auth.error = friendlyMessage(user.error().message);
                            }
                            // Once asked for, the code is what the player types next, also
                            // after a wrong one: never into the password.
                            if (!user) auth.editCode = auth.mfaRequired;
                            redraw();
                        }));
    }
    redraw();
}

void Shell::signInWithPasskey() {
    services::PasskeyService* passkeys = model.services.passkeyService;
    // Shares auth.busy with submitAuth, so a password sign-in and a passkey sign-in can't run at
    // the same time.
    if (auth.busy || !passkeys) return;
    auth.error.clear();
    auth.busy = true;
    if (app.ui) app.ui->stopEditing();
    // The passkey service is given the native window handle, or null when there is no window.
    void* window = app.window ? app.window->info().osWindow : nullptr;
    passkeys->signIn(window, guarded(alive, [this](Result<model::User> user) {
                         auth.busy = false;
                         // Called before the outcome is looked at, so it runs after success,
                         // cancellation and failure alike.
                         endKeyPrompt();
                         if (user) {
                             // A passkey may succeed while a password sign-in is waiting for its
                             // code, so the typed password, the code and the code step are dropped
                             // together.
                             auth.password.clear();
                             auth.mfaCode.clear();
                             auth.mfaRequired = false;
                         } else if (user.error().kind == Error::Kind::Cancelled) {
                             // Cancelling is the player's own choice: it gets a neutral toast and
                             // leaves no error on the card.
                             toast("Passkey sign-in cancelled", {}, zui::ToastKind::Info);
                         } else if (!explainKeyError(user.error())) {
                             // Reached only when explainKeyError returns false; the card's error
                             // line is the fallback for failures it doesn't take on.
                             auth.error = friendlyMessage(user.error().message);
                         }
                         redraw();
                     }));
    redraw();
}

void Shell::requestPasswordReset() {
    services::PlatformApi* api = model.services.platformApi;
    if (auth.login.empty() || auth.login.find('@') == std::string::npos) {
        auth.error = "Enter your email address above, then choose Forgot password.";
        redraw();
        return;
    }
    // One mail per press is enough; repeated presses while it is sent do nothing.
    if (!api || busyActions.contains("reset")) return;
    // Kept apart from auth.busy, so the sign-in buttons stay usable while the mail is requested.
    busyActions.insert("reset");
    api->forgotPassword(auth.login, guarded(alive, [this](Result<bool> sent) {
                            // Removed whatever the outcome, so another mail can be asked for after
                            // a failure too.
                            busyActions.erase("reset");
                            if (sent) {
                                // Worded with "if" because success here doesn't tell the player
                                // whether the address has an account.
                                toast("Check your inbox", "If an account exists for that email, a reset link is on its way.",
                                      zui::ToastKind::Success);
                            } else {
                                toast("Couldn't send reset email", sent.error().message, zui::ToastKind::Error);
                            }
                        }));
}

} // namespace zg::features
