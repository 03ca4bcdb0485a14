// The one open portal dialog: the switch over its kind, the dialogs the core builds
// itself (lock, discard) and the footers every dialog shares.
#include "features/developer/portal/config/set_editor.h"
#include "features/developer/portal/developer_tab.h"
#include "ui/icons.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicators.h"

namespace zg::features::developer {

// `dialog` holds a single kind, so at most one dialog is built per frame. Kinds the core does not
// build go to the builder of their group, which has to tell them apart itself; a new kind needs a
// case here or nothing appears.
void DeveloperTab::buildDialogs(zui::Ui& ui) {
    switch (dialog) {
    case Dialog::None: return;
    case Dialog::Lock: {
        zui::DialogOptions options;
        options.title = "Lock developer tools?";
        options.body = "Ends the developer session on this device. Your launcher sign-in is not affected; unlocking "
                       "again asks for your password.";
        options.width = 480;
        options.onDismiss = [this] { closeDialog(); };
        // The button handlers capture only `this`: they run on a later click, when `options` and
        // `ok` are long out of scope. The builder around them may capture by reference because it
        // is used during this call.
        zui::dialog(ui, "lock", options, [] {}, [&] {
            zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, {});
            zui::ButtonOptions ok;
            ok.variant = zui::ButtonVariant::Primary;
            ok.icon = zui::iconByName("lock");
            zui::button(ui, "ok", "Lock", [this] { confirmLock(); }, ok);
        });
        return;
    }
    // The dialog stores no target. What gets discarded is decided on the click, by the screen
    // showing then.
    case Dialog::DiscardChanges: {
        zui::DialogOptions options;
        options.title = "Discard unsaved changes?";
        options.body = "Your edits are thrown away and the current server state is loaded again.";
        options.width = 480;
        options.onDismiss = [this] { closeDialog(); };
        zui::dialog(ui, "discard", options, [] {}, [&] {
            zui::button(ui, "cancel", "Keep editing", [this] { closeDialog(); }, {});
            zui::ButtonOptions ok;
            ok.variant = zui::ButtonVariant::Danger;
            ok.icon = zui::iconByName("trash-2");
            zui::button(ui, "ok", "Discard", [this] { confirmDiscard(); }, ok);
        });
        return;
    }
    case Dialog::NewGame: buildNewGameDialog(ui); return;
    case Dialog::AchievementEditor:
    case Dialog::SaveAchievements:
    case Dialog::LeaderboardEditor:
    case Dialog::SaveLeaderboards:
    case Dialog::NewSeason:
    case Dialog::ProductEditor:
    case Dialog::SaveProducts:
    case Dialog::RatingModeEditor:
    case Dialog::SaveRatingModes: buildConfigDialogs(ui); return;
    case Dialog::NewRelease:
    case Dialog::RollBack:
    case Dialog::NewServerCredential:
    case Dialog::CredentialCreated:
    case Dialog::RevokeCredential:
    case Dialog::ReviewScore:
    case Dialog::SuspendUser:
    case Dialog::RestoreUser:
    case Dialog::ResolveReport:
    case Dialog::PublishAnnouncement: buildOperationsDialogs(ui); return;
    case Dialog::InviteMember:
    case Dialog::RemoveMember:
    case Dialog::LeaveStudio: buildStudioDialogs(ui); return;
    // The picker takes the place of the editor it was opened from; `iconPickerReturn` remembers
    // which kind to go back to.
    case Dialog::IconPicker: buildIconPicker(ui); return;
    case Dialog::GameModeEditor:
    case Dialog::SaveGameModes: buildModeDialogs(ui); return;
    }
}

namespace {

// The spinner a dialog's footer shows in its actions' place while their request runs.
zui::Node* busyRow(zui::Ui& ui) {
    // The row is closed before it is returned; the footers need the node only as the target of
    // holdFocusFor().
    zui::Node* row =
        ui.begin("busy", zui::Style{}.row().px(120, 42).justifyContent(zui::Justify::Center).alignItems(zui::Align::Center));
    zui::spinner(ui, "s", 18);
    ui.end();
    return row;
}

} // namespace

void DeveloperTab::standardFooter(zui::Ui& ui, std::string_view label, zui::ButtonVariant variant, int icon,
                                  std::function<void()> onPrimary) {
    zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, {});
    // While a request runs, the primary button is not built at all, so it cannot be pressed twice.
    // Cancel stays, which lets the user leave the dialog but does not stop the request here.
    if (dialogBusy) {
        // The focus on the button pressed waits on the spinner and goes back to it, so a
        // refused request leaves it there rather than on Cancel.
        ui.holdFocusFor(busyRow(ui), "ok");
        return;
    }
    zui::ButtonOptions ok;
    ok.variant = variant;
    ok.icon = icon;
    zui::button(ui, "ok", label, std::move(onPrimary), ok);
}

void DeveloperTab::standardFooter(zui::Ui& ui, std::vector<FooterAction> actions) {
    zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, {});
    if (dialogBusy) {
        zui::Node* busy = busyRow(ui);
        // Any of the actions may have been the one pressed, so the spinner holds the focus for
        // each of their ids.
        for (FooterAction const& action : actions) ui.holdFocusFor(busy, action.id);
        return;
    }
    // Not a const loop: each handler is moved out of the footer's own copy of the list, which is
    // used up by this.
    for (FooterAction& action : actions) {
        zui::ButtonOptions options;
        options.variant = action.variant;
        options.icon = action.icon;
        zui::button(ui, action.id, action.label, std::move(action.onClick), options);
    }
}

void DeveloperTab::secretFooter(zui::Ui& ui) {
    zui::ButtonOptions ok;
    ok.variant = zui::ButtonVariant::Primary;
    ok.icon = zui::iconByName("check");
    // The handler does no wiping of its own and relies on closeDialog() for it.
    zui::button(ui, "done", "I've stored the secret", [this] { closeDialog(); }, ok);
}

void DeveloperTab::wipeNewCredential() {
    // Overwritten in place first, so the secret's bytes do not linger in freed memory.
    for (std::string* text : {&newCredential.client_id, &newCredential.client_secret}) {
        // The writes go through a volatile pointer because the strings are replaced right after,
        // and a compiler could otherwise drop them as dead stores. The loop needs the old size(),
        // so it must run before the assignment below. Empty strings are simply skipped.
        volatile char* bytes = text->data();
        for (std::size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
    }
    newCredential = NewCredential{};
}

// Has no busy state, unlike the standard footers: `apply` reports at once whether it took the
// edit, so there is no answer to wait for.
void DeveloperTab::editorFooter(zui::Ui& ui, bool isNew, std::function<bool()> apply) {
    zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, {});
    zui::ButtonOptions ok;
    ok.variant = zui::ButtonVariant::Primary;
    ok.icon = zui::iconByName("check");
    // `apply` is moved into the handler because the click comes after this call has returned. When
    // it returns false the dialog stays open with the form as typed, and the rebuild, requested in
    // both cases, lets the page show what `apply` changed.
    zui::button(ui, "ok", isNew ? "Add" : "Apply", [this, apply = std::move(apply)] {
        if (apply()) closeDialog();
        requestRebuild();
    }, ok);
}

void DeveloperTab::confirmLock() {
    closeDialog();
    // A lock chosen here is never undone by the automatic restore.
    restoreStarted = true;
    lock();
    toast("Developer tools locked", "", zui::ToastKind::Info);
}

// The edits are dropped first and the reload follows, as the dialog's text promises. Screens
// without a case here only reload.
void DeveloperTab::confirmDiscard() {
    closeDialog();
    switch (screen) {
    case Screen::Listing: resetListingForm(); break;
    case Screen::Achievements: SetEditor(*this, achievements, achievementEdits).discard(); break;
    case Screen::Leaderboards:
        // The page's one Discard covers both of its sets.
        SetEditor(*this, leaderboards, leaderboardEdits).discard();
        SetEditor(*this, ratingModes, ratingModeEdits).discard();
        break;
    case Screen::Products: SetEditor(*this, products, productEdits).discard(); break;
    default: break;
    }
    reload();
}

} // namespace zg::features::developer
