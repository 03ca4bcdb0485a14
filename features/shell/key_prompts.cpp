// The security-key dialogs a passkey ceremony needs on this desktop, where no system
// dialog asks for them: the key's PIN, which of several keys to use, which of several
// passkeys signs in, and why a key cannot be used (locked, no PIN). The ceremony waits
// on its own thread for the answer; every answer goes back exactly once, and Cancel,
// Escape, pad B and the scrim end the ceremony.
#include "features/model/app_model.h"
#include "features/shell/shell.h"

#include "core/secret_text.h"
#include "services/passkey_service.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/text_field.h"

#include <string>

namespace zg::features {

namespace {

// Drives all key dialogs from one shared state, keyPrompt. The passkey service's callbacks set its
// kind and store the function that takes the answer, buildKeyPrompt draws the dialog for that
// kind, and the buttons lead to the methods that answer, cancel or close. Those methods take the
// stored function out and reset the state before calling it, so a second click finds nothing left
// to answer. connectKeyPrompts must run before a ceremony can ask anything, while the locked and
// no-PIN dialogs come from explainKeyError instead.
constexpr float kKeyDialogWidth = 440;
// The path must match the ids used in buildKeyPrompt: "key-pin" is the dialog and "pin" the field.
// Renaming either there without changing this leaves the focus calls without their target.
constexpr char kPinFieldId[] = "overlay/key-pin/panel/content/pin/field";

// Zero or a negative count means no number is shown: 3 gives "3 tries left.", 1 the singular, and
// 0 only "Try again."
std::string wrongPinLine(int retriesLeft) {
    if (retriesLeft == 1) return "Wrong PIN. 1 try left.";
    if (retriesLeft > 1) return "Wrong PIN. " + std::to_string(retriesLeft) + " tries left.";
    return "Wrong PIN. Try again.";
}

} // namespace

void Shell::connectKeyPrompts() {
    services::PasskeyService* passkeys = model.services.passkeyService;
    if (!passkeys) return;
    std::weak_ptr<int> live = alive;
    // Each question replaces what the dialog showed: a question still open belongs to
    // the same ceremony and is over once the next one is asked.
    passkeys->setPinPrompt([this, live](platform::PasskeyPinRequest const& request,
                                        std::function<void(std::optional<std::string>)> answer) {
        // With the Shell gone no member may be touched, but the ceremony still waits, so it gets
        // the same empty answer as a cancel.
        if (!live.lock()) return answer(std::nullopt);
        // The text field edits this string directly, so wiping it also makes the field start empty
        // when the key asks again.
        wipeSecret(keyPrompt.pin);
        keyPrompt.kind = KeyPrompt::Kind::Pin;
        keyPrompt.retriesLeft = request.retriesLeft;
        keyPrompt.afterWrongPin = request.afterWrongPin;
        keyPrompt.startEditing = true;
        keyPrompt.answerPin = std::move(answer);
        keyPrompt.answerAccount = nullptr;
        redraw();
    });
    // The end of waiting closes only the touch dialog. If a PIN question has replaced it by then,
    // the kind is Pin and that dialog stays open.
    passkeys->setTouchNotice([this, live](bool waiting) {
        if (!live.lock()) return;
        if (waiting) {
            keyPrompt.kind = KeyPrompt::Kind::Touch;
        } else if (keyPrompt.kind == KeyPrompt::Kind::Touch) {
            keyPrompt.kind = KeyPrompt::Kind::None;
        }
        redraw();
    });
    passkeys->setAccountChooser([this, live](std::vector<platform::PasskeyAccount> const& accounts,
                                             std::function<void(std::optional<std::size_t>)> answer) {
        if (!live.lock()) return answer(std::nullopt);
        keyPrompt.kind = KeyPrompt::Kind::Account;
        // The dialog is drawn later from this copy, and the index sent back counts in its order.
        keyPrompt.accounts = accounts;
        keyPrompt.answerAccount = std::move(answer);
        keyPrompt.answerPin = nullptr;
        redraw();
    });
}

// Serves both the OK button and the field's submit. The kind is reset before the answer goes out,
// so a second call returns at the first check, and a new question raised during the answer is not
// overwritten afterwards.
void Shell::answerKeyPin() {
    if (keyPrompt.kind != KeyPrompt::Kind::Pin) return;
    if (app.ui) app.ui->stopEditing();
    auto answer = std::move(keyPrompt.answerPin);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    keyPrompt.answerPin = nullptr;
    keyPrompt.kind = KeyPrompt::Kind::None;
    // The local copy lets the shared field be wiped before the call and is itself wiped after it.
    // An empty field is sent as an empty PIN, not as a cancel.
    std::string pin = keyPrompt.pin;
    wipeSecret(keyPrompt.pin);
    if (answer) answer(pin);
    wipeSecret(pin);
    redraw();
}

// The index is passed on as it is, so it must be a position in the list the chooser was given; the
// dialog's rows use exactly those.
void Shell::chooseKeyAccount(std::size_t index) {
    if (keyPrompt.kind != KeyPrompt::Kind::Account) return;
    auto answer = std::move(keyPrompt.answerAccount);
    keyPrompt.answerAccount = nullptr;
    keyPrompt.kind = KeyPrompt::Kind::None;
    keyPrompt.accounts.clear();
    if (answer) answer(index);
    redraw();
}

void Shell::cancelKeyPrompt() {
    KeyPrompt::Kind const was = keyPrompt.kind;
    if (app.ui) app.ui->stopEditing();
    // Both answers and the kind are taken out first, because endKeyPrompt resets all three and
    // would drop the answers uncalled.
    auto pinAnswer = std::move(keyPrompt.answerPin);
    auto accountAnswer = std::move(keyPrompt.answerAccount);
    endKeyPrompt();
    // These kinds put no question to a running ceremony, so closing the dialog is enough.
    if (was == KeyPrompt::Kind::Locked || was == KeyPrompt::Kind::NoPin || was == KeyPrompt::Kind::None) return;
    if (pinAnswer) pinAnswer(std::nullopt);
    if (accountAnswer) accountAnswer(std::nullopt);
    // A touch awaited on several keys has no answer to give: the keys are told to stop.
    if (services::PasskeyService* passkeys = model.services.passkeyService) passkeys->cancelCeremony();
}

// Clears the state without calling a pending answer. A caller that still owes the ceremony one
// must take it out first, as cancelKeyPrompt does.
void Shell::endKeyPrompt() {
    if (keyPrompt.kind == KeyPrompt::Kind::Pin && app.ui) app.ui->stopEditing();
    wipeSecret(keyPrompt.pin);
    keyPrompt.kind = KeyPrompt::Kind::None;
    keyPrompt.answerPin = nullptr;
    keyPrompt.answerAccount = nullptr;
    keyPrompt.accounts.clear();
    keyPrompt.startEditing = false;
    redraw();
}

// Returns true when the error now has its own dialog, and false, with the state untouched, for any
// other code, which is then left to the caller.
bool Shell::explainKeyError(Error const& error) {
    if (error.code == "passkey_pin_blocked") {
        keyPrompt.kind = KeyPrompt::Kind::Locked;
    } else if (error.code == "passkey_pin_not_set") {
        keyPrompt.kind = KeyPrompt::Kind::NoPin;
    } else {
        return false;
    }
    keyPrompt.message = error.message;
    redraw();
    return true;
}

// The content and button builders capture locals by reference, so they must run before this
// function returns. The actions run later and capture only this and plain values.
void Shell::buildKeyPrompt(zui::Ui& ui) {
    if (keyPrompt.kind == KeyPrompt::Kind::None) return;
    zui::Theme const& th = zui::theme();
    zui::DialogOptions options;
    options.width = kKeyDialogWidth;
    options.onDismiss = [this] { cancelKeyPrompt(); };
    auto cancelButton = [this, &ui] {
        zui::ButtonOptions cancel;
        cancel.variant = zui::ButtonVariant::Secondary;
        cancel.size = zui::ButtonSize::Medium;
        zui::button(ui, "cancel", "Cancel", [this] { cancelKeyPrompt(); }, cancel);
    };
    auto okButton = [&ui](char const* label, zui::Callback action) {
        zui::ButtonOptions ok;
        ok.variant = zui::ButtonVariant::Primary;
        ok.size = zui::ButtonSize::Medium;
        zui::button(ui, "ok", label, std::move(action), ok);
    };

    switch (keyPrompt.kind) {
    case KeyPrompt::Kind::None: return;
    case KeyPrompt::Kind::Pin: {
        options.title = "Enter your security key's PIN";
        options.body = "The PIN you set for this key. It stays on this computer.";
        zui::dialog(
            ui, "key-pin", options,
            [&] {
                zui::TextFieldOptions field;
                field.label = "PIN";
                field.placeholder = "PIN";
                field.password = true;
                field.sensitive = true;
                field.maxLength = 63;  // the longest PIN a key takes
                field.onSubmit = [this] { answerKeyPin(); };
                field.onEscape = [this] { cancelKeyPrompt(); };
                zui::textField(ui, "pin", &keyPrompt.pin, field);
                if (keyPrompt.afterWrongPin) {
                    ui.begin("wrong", zui::Style{}.row().spacing(8).alignItems(zui::Align::Center))->revealsOnShow = true;
                    ui.icon("i", zui::iconByName("triangle-alert"), 15, th.accent);
                    ui.text("t", wrongPinLine(keyPrompt.retriesLeft), 13, 1, th.accent, 2)->style.wGrow(1);
                    ui.end();
                }
            },
            [&] {
                cancelButton();
                okButton("OK", [this] { answerKeyPin(); });
            });
        if (keyPrompt.startEditing) {
            // Cleared at once so that only the first build of a question takes the focus; a later
            // redraw would otherwise pull it back from the Cancel button.
            keyPrompt.startEditing = false;
            // Typing (or the on-screen keyboard) goes to the field at once.
            ui.focus(kPinFieldId);
            // Editing starts from a zero-delay callback, not inside the build. It finds the field
            // by id, so no node pointer has to last until then.
            ui.after(0, [&ui] {
                ui.focus(kPinFieldId);
                ui.startEditing(kPinFieldId);
            });
        }
        return;
    }
    case KeyPrompt::Kind::Touch: {
        options.title = "Choose a security key";
        options.body = "Touch the security key you want to use.";
        zui::dialog(
            ui, "key-touch", options,
            [&] {
                ui.begin("keys", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
                ui.icon("i", zui::iconByName("shield"), 22, th.textMuted);
                ui.text("t", "Plugged in another key? It joins in.", 13, 0, th.textMuted, 2)->style.wGrow(1);
                ui.end();
            },
            [&] { cancelButton(); });
        return;
    }
    case KeyPrompt::Kind::Account: {
        options.title = "Choose an account";
        options.body = "This security key holds passkeys for more than one account.";
        zui::dialog(
            ui, "key-account", options,
            [&] {
                for (std::size_t i = 0; i < keyPrompt.accounts.size(); ++i) {
                    platform::PasskeyAccount const& account = keyPrompt.accounts[i];
                    zui::ListRowOptions row;
                    row.icon = zui::iconByName("user");
                    // Falls back from display name to account name to a number counted from 1, so
                    // the first nameless account reads "Account 1".
                    row.title = !account.displayName.empty() ? account.displayName
                                : !account.name.empty()      ? account.name
                                                             : "Account " + std::to_string(i + 1);
                    // The account name goes below only when the display name is the title;
                    // otherwise the same name would show twice.
                    row.subtitle = account.displayName.empty() ? std::string() : account.name;
                    row.chevron = true;
                    zui::listRow(ui, "a" + std::to_string(i), row, [this, i] { chooseKeyAccount(i); });
                }
            },
            [&] { cancelButton(); });
        return;
    }
    case KeyPrompt::Kind::Locked:
    case KeyPrompt::Kind::NoPin: {
        bool const locked = keyPrompt.kind == KeyPrompt::Kind::Locked;
        options.title = locked ? "Security key locked" : "Set a PIN first";
        options.body = keyPrompt.message;
        // Replaces the cancelling handler set above: these dialogs only explain, so dismissing
        // them must not reach cancelCeremony.
        options.onDismiss = [this] { endKeyPrompt(); };
        zui::dialog(ui, "key-locked", options, [] {}, [&] { okButton("OK", [this] { endKeyPrompt(); }); });
        return;
    }
    }
}

} // namespace zg::features
