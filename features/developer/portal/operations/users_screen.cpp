// Account administration (administrators): accounts found by handle or e-mail prefix and
// status, and the dialogs that suspend and restore one.
#include <algorithm>
#include <array>
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/model/notice_subjects.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {
namespace {

// Searches accounts by text and status, lists the result, and suspends or restores one account
// after a dialog. loadUsers reads userQuery and userStatus and fills adminUsers, which
// buildAdminUsers draws; userRow picks the action for each account. The action button goes through
// openAccountDialog, which stores the target, and submitAccountAction sends the request and
// searches again on success. Both actions share one dialog, one reason text and one busy flag, all
// members of DeveloperTab.
constexpr int kSearch = 0xE155;
constexpr int kUserSearch = 0xE57E;
constexpr int kBan = 0xE055;
constexpr int kRotate = 0xE14C;
constexpr int kAlert = 0xE193;

constexpr std::array<const char*, 4> kStatusLabels = {"Any status", "Active", "Suspended", "Deleted"};
// Pairs with kStatusLabels by position: userStatus 2 shows "Suspended" and sends "suspended". A
// new entry in one array needs its partner at the same place in the other.
constexpr std::array<const char*, 4> kStatusValues = {"", "active", "suspended", "deleted"};

// Shown in the dialog when a suspension is asked for with a blank reason; restoring does not use
// it.
constexpr const char* kReasonMessage = "Enter a reason; it is recorded in the audit log.";

// Takes the handle along with the id: the request needs the id, while the title and the toast show
// the handle. The reason is cleared so that text typed for one account does not turn up in the
// dialog for another.
void openAccountDialog(DeveloperTab& tab, AdminUser const& user, bool suspend) {
    tab.dialogTarget = user.id;
    tab.dialogTargetDetail = user.handle;
    tab.userReason.clear();
    tab.dialogError.clear();
    tab.dialogTicket = tab.guard.nextTicket();
    tab.dialog = suspend ? DeveloperTab::Dialog::SuspendUser : DeveloperTab::Dialog::RestoreUser;
    tab.requestRebuild();
}

// The widths 90, 130, 90 and 120 used here repeat the ones buildAdminUsers gives to wideTable and
// must change with them.
void userRow(DeveloperTab& tab, zui::Ui& ui, std::size_t index, AdminUser const& u, std::string const& ownUserId) {
    auto const& t = zui::theme();
    beginTableRow(ui, "u" + std::to_string(index), 60, false);
    zui::Style acct = zui::Style{}.row().wGrow(1).spacing(12).alignItems(zui::Align::Center);
    // At the 96 px minimum, the 32 px avatar and the 12 px gap leave 52 px for the name and the
    // handle.
    acct.minWidth = 96;
    ui.begin("acct", acct);
    zui::avatar(ui, "av", "", u.display_name.empty() ? u.handle : u.display_name, 32, zui::Color{});
    zui::Style column = zui::Style{}.column().wGrow(1).spacing(2);
    // With no minimum of its own the text column can shrink and have its lines cut, instead of
    // pushing the later columns aside.
    column.minWidth = 0;
    ui.begin("t", column);
    ui.text("n", u.display_name, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
    ui.begin("h", zui::Style{}.row().spacing(6).alignItems(zui::Align::Center));
    std::string line = "@" + u.handle + "  \u00b7  " + u.email;
    if (u.mfa_enabled) line += "  \u00b7  MFA";
    zui::Node* handle = ui.text("t", line, 12, zui::kFontRegular, t.textFaint, 1);
    handle->ellipsisOk = true;
    handle->rawIdOk = true;
    handle->style.minWidth = 0;
    if (!u.email_verified) {
        zui::Node* warn = ui.icon("nv", kAlert, 12, t.warning);
        warn->extras().tooltip = "Email not verified";
    }
    ui.end();
    ui.end();
    ui.end();

    // Pills wrap in their narrow column rather than running into the next one.
    ui.begin("roles", zui::Style{}.row().w(90).noShrink().spacing(4).wrapping().alignItems(zui::Align::Center));
    // Counts drawn pills, not roles. The roles "user" and "admin" give one pill with the id "r0";
    // "user" alone, or no role, leaves 0 and brings the plain text below.
    int pills = 0;
    for (std::string const& role : u.roles) {
        if (role == "user") continue;
        const bool admin = role == "admin";
        zui::badge(ui, "r" + std::to_string(pills++), role,
                   admin ? t.accent.withAlpha(0x2e) : t.surfaceRaised, admin ? zui::Color::rgb(0xf07a80) : t.textMuted);
    }
    if (pills == 0) ui.text("none", "user", 12, zui::kFontRegular, t.textFaint, 1);
    ui.end();
    DeveloperTab::tableCell(ui, "joined", shortDateTime(u.created_at), 130, t.textFaint, zui::kFontRegular, 13);
    ui.begin("st", zui::Style{}.row().w(90).noShrink().alignItems(zui::Align::Center));
    DeveloperTab::statusChip(ui, "b", u.status);
    ui.end();
    ui.begin("act", zui::Style{}.row().w(120).noShrink().justifyContent(zui::Justify::End).alignItems(zui::Align::Center));
    // Without a session user the id is empty, and the first test then keeps any row from counting
    // as the viewer's own.
    const bool own = !ownUserId.empty() && u.id == ownUserId;
    // The order matters. A suspended account gets Restore even if it is the viewer's own; after
    // that the own account gets "You" in place of Suspend. A status such as "deleted" on another
    // account matches no branch and leaves an empty cell of the same width, so the columns still
    // line up.
    if (u.status == "suspended") {
        zui::ButtonOptions restore;
        restore.size = zui::ButtonSize::Small;
        restore.icon = kRotate;
        // Copies the whole user, since u refers into adminUsers.value, which the next search
        // overwrites.
        zui::button(ui, "restore", "Restore", [&tab, u] { openAccountDialog(tab, u, false); }, restore)->extras().label =
            "Restore @" + u.handle;
    } else if (own) {
        ui.text("you", "You", 12, zui::kFontMedium, t.textFaint, 1);
    } else if (u.status == "active") {
        zui::ButtonOptions suspend;
        suspend.variant = zui::ButtonVariant::Danger;
        suspend.size = zui::ButtonSize::Small;
        suspend.icon = kBan;
        zui::button(ui, "suspend", "Suspend", [&tab, u] { openAccountDialog(tab, u, true); }, suspend)->extras().label =
            "Suspend @" + u.handle;
    }
    ui.end();
    ui.end();
}

} // namespace

void DeveloperTab::loadUsers() {
    // The upper bound follows the array: four values allow 0 to 3.
    userStatus = std::clamp(userStatus, 0, static_cast<int>(kStatusValues.size()) - 1);
    const std::string status = kStatusValues[static_cast<std::size_t>(userStatus)];
    const std::string query = userQuery;
    adminUsers.error.clear();
    // A newer search takes the ticket: an earlier reply arriving late is dropped, never
    // shown over the newer page.
    api.adminUsers(query, status, 0, guard.guardedInFlight<Page<AdminUser>>(
                                         InFlight{&adminUsers.loading, &adminUsers.ticket},
                                         [this](Result<Page<AdminUser>> r) {
        if (!r) {
            adminUsers.error = errorText(r.error());
            return;
        }
        // loaded is set on success alone, which lets the screen tell a search that found nothing
        // from one that has not succeeded yet.
        adminUsers.value = std::move(*r);
        adminUsers.loaded = true;
    }));
    requestRebuild();
}

// Draws the search form first and returns early below it when there is no list to show, so the
// form stays on screen during loading, after an error and with no matches.
void DeveloperTab::buildAdminUsers(zui::Ui& ui) {
    auto const& t = zui::theme();
    pageHeader(ui, "Users", "Look up accounts by handle or email prefix; suspend or restore them. Every action is audited.",
               {});
    // The status and the button move under the search field when the page is narrow.
    ui.begin("search", zui::Style{}.row().wrapping().spacing(12).alignItems(zui::Align::End));
    zui::TextFieldOptions q;
    q.label = "Search";
    q.placeholder = "Handle or email prefix";
    q.icon = kSearch;
    q.onSubmit = [this] { loadUsers(); };
    formField(ui, "q", &userQuery, q, 240);
    ui.begin("status", zui::Style{}.column().w(200).noShrink().spacing(8));
    ui.text("l", "Status", 13, zui::kFontMedium, t.textMuted, 1);
    // The callback ignores the index because loadUsers reads userStatus, which the dropdown
    // changes through the pointer.
    zui::dropdown(ui, "dd", "Status", {kStatusLabels.begin(), kStatusLabels.end()}, &userStatus, [this](int) { loadUsers(); });
    ui.end();
    zui::ButtonOptions go;
    go.variant = zui::ButtonVariant::Primary;
    go.icon = kSearch;
    zui::button(ui, "go", "Search", [this] {
        // Without this, a press while the field is still being edited could search for the text
        // from before the edit.
        stopEditing(*this);
        loadUsers();
    }, go);
    ui.end();

    if (adminUsers.loading || !adminUsers.loaded) {
        if (!adminUsers.error.empty() && !adminUsers.loading)
            errorCard(ui, "error", adminUsers.error, [this] { loadUsers(); });
        else
            loadingRow(ui, "loading", "Searching users");
        return;
    }
    auto const& page = adminUsers.value;
    if (page.items.empty()) {
        zui::emptyState(ui, "empty", kUserSearch, "No matching accounts",
                        "Search matches the beginning of a handle or email address.");
        return;
    }
    // A page of 50 out of 230 matches reads "Showing 50 of 230".
    ui.text("count", "Showing " + std::to_string(page.items.size()) + " of " + std::to_string(page.total), 13,
            zui::kFontRegular, t.textFaint, 1);
    const std::string ownUserId = session.user() ? session.user()->id : std::string();
    // Account is the flexible column and has no drop order, so it stays when the others are left
    // out. The action width is 120 on every page, even if no row has a button.
    wideTable(ui, "table", {{"Account", 0}, {"Roles", 90, 2}, {"Joined (UTC)", 130, 1}, {"Status", 90, 3}}, 120, [&] {
        const std::size_t shown = std::min<std::size_t>(page.items.size(), 50);
        for (std::size_t i = 0; i < shown; ++i) userRow(*this, ui, i, page.items[i], ownUserId);
    });
}

// Suspends or restores the account stored by openAccountDialog. Only a suspension needs a reason,
// in line with the placeholders in buildAccountDialog.
void DeveloperTab::submitAccountAction(bool suspend) {
    if (dialogBusy) return;
    // Has to precede the check below, which reads userReason.
    stopEditing(*this);
    // Checked as the server will store it: a reason of blanks is no reason.
    if (suspend && trimText(userReason).empty()) {
        // A reason of three spaces trims to nothing and ends here before any request. The dialog
        // stays open, and the rebuild brings up the message.
        dialogError = kReasonMessage;
        requestRebuild();
        return;
    }
    dialogError.clear();
    // One callback serves both requests. The handle is copied in because dialogTargetDetail
    // changes as soon as another dialog is opened.
    auto done = guard.guardedDialog<bool>(InFlight{&dialogBusy, &dialogTicket},
                                          [this, suspend, handle = dialogTargetDetail](Result<bool> r, bool open) {
        if (!r) {
            if (open) dialogError = errorText(r.error());
            else toastError(suspend ? "Account not suspended" : "Account not restored", r.error());
            return;
        }
        toast(suspend ? "Account suspended" : "Account restored", "@" + handle, zui::ToastKind::Success,
              accountSubject(handle));
        userReason.clear();
        // A late reply must not close a dialog that was opened in the meantime.
        if (open) closeDialog();
        loadUsers();
    });
    // done is moved into whichever request runs, so it must not be used after this point.
    if (suspend)
        api.suspendUser(dialogTarget, userReason, std::move(done));
    else
        api.restoreUser(dialogTarget, userReason, std::move(done));
    requestRebuild();
}

void DeveloperTab::buildAccountDialog(zui::Ui& ui) {
    const bool suspend = dialog == Dialog::SuspendUser;
    zui::DialogOptions options;
    // The parentheses choose the literal first; adding the std::string handle then joins the
    // parts, as in "Suspend @ann?".
    options.title = (suspend ? "Suspend @" : "Restore @") + dialogTargetDetail + "?";
    options.body = suspend ? "The account is locked and every session is revoked immediately. It can be restored later."
                           : "The account becomes active again; the user can sign in.";
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "user", options, [&] {
        zui::TextFieldOptions reason;
        reason.label = "Reason";
        reason.placeholder = suspend ? "Required, recorded in the audit log" : "Optional";
        zui::textField(ui, "reason", &userReason, reason);
        formError(ui, "err", dialogError);
    }, [&] {
        // The button keeps its own copy of suspend, so it performs the action its label names.
        standardFooter(ui, suspend ? "Suspend" : "Restore",
                       suspend ? zui::ButtonVariant::Danger : zui::ButtonVariant::Primary, suspend ? kBan : kRotate,
                       [this, suspend] { submitAccountAction(suspend); });
    });
}

} // namespace zg::features::developer
