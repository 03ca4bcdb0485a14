// Player reports (administrators): the reports players filed, by status, and the dialog
// that closes one as resolved or dismissed with a note.
#include <algorithm>
#include <array>
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/validation/form_text.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tabs.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {
namespace {

// Draws the list of player reports for one status and carries a decision on an open one to the
// server. The tab index in reportStatus picks the wording and whether rows get a Resolve button.
// Pressing it stores the report id in dialogTarget, clears the note and error, and opens the
// dialog, whose two decision buttons call submitReport. A successful reply closes the dialog if it
// is still open and reloads the list. The steps hand data on through members of DeveloperTab, so
// the target must be set before the dialog is drawn.
constexpr int kFlag = 0xE0D6;
constexpr int kCheck = 0xE070;
constexpr int kX = 0xE1B2;

struct StatusTab {
    const char* label;
    const char* emptyTitle;
    const char* emptyBody;
};

// The position carries the meaning: reportStatus indexes this array, and buildAdminReports treats
// 0 as the open reports. Reordering the entries would put the Resolve buttons on the wrong tab.
constexpr std::array<StatusTab, 3> kTabs = {{
    {"Open", "No open reports", "New player reports land here."},
    {"Resolved", "No resolved reports", ""},
    {"Dismissed", "No dismissed reports", ""},
}};

// `open` both reserves the 120 px action width and adds the Resolve button; the two must stay in
// step.
void reportsTable(DeveloperTab& tab, zui::Ui& ui, bool open) {
    auto const& t = zui::theme();
    // Each fixed width is repeated by its cell below, so change both together; width 0 is the
    // flexible Details column. On the open tab the fixed parts take 130 + 150 + 130 + 120 = 530
    // px. Four gaps of 16, two paddings of 16 and the 96 px minimum of Details bring a full row to
    // 722.
    wideTable(ui, "table", {{"Reason", 130}, {"Details", 0}, {"Users", 150, 2}, {"Created (UTC)", 130, 1}},
                                  open ? 120 : 0, [&] {
        auto const& items = tab.reports.value.items;
        // Caps the rows built: 70 items give 50 rows, 12 give 12.
        const std::size_t shown = std::min<std::size_t>(items.size(), 50);
        for (std::size_t i = 0; i < shown; ++i) {
            Report const& r = items[i];
            beginTableRow(ui, "r" + std::to_string(i), 60, true);
            DeveloperTab::tableCell(ui, "reason", r.reason, 130, t.text, zui::kFontSemiBold, 14);
            zui::Style details = zui::Style{}.column().wGrow(1).spacing(3);
            details.minWidth = 96;
            ui.begin("d", details);
            ui.text("t", r.details.empty() ? std::string("No details") : r.details, 13, zui::kFontRegular, t.textMuted, 3)
                ->ellipsisOk = true;
            if (!r.resolution.empty())
                ui.text("res", "Resolution: " + r.resolution, 12, zui::kFontRegular, t.textFaint, 2)->ellipsisOk = true;
            ui.end();
            ui.begin("users", fixedColumn(150, 2));
            // The ids are shortened to fit the column; the tooltip keeps the full one within
            // reach.
            zui::Node* target = ui.text("t", "Reported " + shortId(r.target_user_id), 12, zui::kFontRegular, t.textMuted, 1);
            target->extras().tooltip = r.target_user_id;
            target->rawIdOk = true;
            target->ellipsisOk = true;
            zui::Node* by = ui.text("r", "By " + shortId(r.reporter_id), 12, zui::kFontRegular, t.textFaint, 1);
            by->extras().tooltip = r.reporter_id;
            by->rawIdOk = true;
            by->ellipsisOk = true;
            ui.end();
            DeveloperTab::tableCell(ui, "at", shortDateTime(r.created_at), 130, t.textFaint, zui::kFontRegular, 13);
            if (open) {
                ui.begin("act", zui::Style{}.row().w(120).noShrink().justifyContent(zui::Justify::End)
                                    .alignItems(zui::Align::Center));
                zui::ButtonOptions resolve;
                resolve.size = zui::ButtonSize::Small;
                resolve.icon = kCheck;
                // Copies the id, as r refers into the list that a reload can replace before the
                // button is pressed.
                zui::button(ui, "resolve", "Resolve", [&tab, id = r.id] {
                    tab.dialogTarget = id;
                    tab.reportResolution.clear();
                    tab.dialogError.clear();
                    // A fresh ticket for each opening lets the guard tell a reply to an earlier
                    // dialog from one to this dialog.
                    tab.dialogTicket = tab.guard.nextTicket();
                    tab.dialog = DeveloperTab::Dialog::ResolveReport;
                    tab.requestRebuild();
                }, resolve)->extras().label = "Resolve report " + r.reason;
                ui.end();
            }
            ui.end();
        }
    });
}

} // namespace

void DeveloperTab::buildAdminReports(zui::Ui& ui) {
    // Clamped before it serves as an index: -1 cast to size_t would become a huge number and read
    // far outside kTabs.
    reportStatus = std::clamp(reportStatus, 0, 2);
    pageHeader(ui, "Reports", "Player reports submitted from profiles in the launcher.", [&] { refreshButton(*this, ui); });
    zui::tabs(ui, "tabs", {kTabs[0].label, kTabs[1].label, kTabs[2].label}, &reportStatus, [this](int index) {
        reportStatus = std::clamp(index, 0, 2);
        reload();
    });
    StatusTab const& status = kTabs[static_cast<std::size_t>(reportStatus)];
    // The error card needs loading to be over, so a retry shows the loading row even if an old
    // error is still held. With nothing loaded and no error yet, the screen also reads as loading.
    if (reports.loading || !reports.loaded) {
        if (!reports.error.empty() && !reports.loading)
            errorCard(ui, "error", reports.error, [this] { reload(); });
        else
            loadingRow(ui, "loading", "Loading reports");
    } else if (reports.value.items.empty()) {
        zui::emptyState(ui, "empty", kFlag, status.emptyTitle, status.emptyBody);
    } else {
        reportsTable(*this, ui, reportStatus == 0);
    }
}

// `status` goes to the server unchanged, and the success toast words anything but "resolved" as a
// dismissal, so callers pass one of the two words the dialog's buttons use.
void DeveloperTab::submitReport(std::string const& status) {
    if (dialogBusy) return;
    stopEditing(*this);
    dialogError.clear();
    // The callback holds its own copy of status: the parameter refers to a temporary string made
    // by the button's call, which is gone when a later reply comes.
    api.resolveReport(dialogTarget, status, reportResolution,
                      guard.guardedDialog<bool>(InFlight{&dialogBusy, &dialogTicket}, [this, status](Result<bool> r,
                                                                                                  bool open) {
        if (!r) {
            // With the dialog gone there is nowhere to draw dialogError, so the failure becomes a
            // toast.
            if (open) dialogError = errorText(r.error());
            else toastError("Report not updated", r.error());
            return;
        }
        toast(status == "resolved" ? "Report resolved" : "Report dismissed", "", zui::ToastKind::Success);
        reportResolution.clear();
        if (open) closeDialog();
        reload();
    }));
    requestRebuild();
}

void DeveloperTab::buildReportDialog(zui::Ui& ui) {
    zui::DialogOptions options;
    options.title = "Resolve report";
    options.body = "Record what was done. Resolved = action taken; dismissed = no violation.";
    options.width = 540;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "report", options, [&] {
        zui::TextFieldOptions note;
        note.label = "Resolution note";
        note.placeholder = "e.g. Warned the user, profile text removed";
        // The field edits reportResolution itself, so the note outlives rebuilds and is still
        // there after a failed request. It may stay empty; submitReport does not check it.
        zui::textField(ui, "res", &reportResolution, note);
        formError(ui, "err", dialogError);
    }, [&] {
        if (dialogBusy) {
            // The busy row stands in for both decisions, one request at a time, and holds the
            // focus of whichever was pressed.
            standardFooter(ui, {{"dismiss", "Dismiss", zui::ButtonVariant::Secondary, kX, {}},
                                {"ok", "Resolve", zui::ButtonVariant::Primary, kCheck, {}}});
            return;
        }
        zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, {});
        zui::ButtonOptions dismiss;
        dismiss.icon = kX;
        // The ids "dismiss" and "ok" must match those in the busy row above, or the focus is not
        // carried over.
        zui::button(ui, "dismiss", "Dismiss", [this] { submitReport("dismissed"); }, dismiss);
        zui::ButtonOptions resolve;
        resolve.variant = zui::ButtonVariant::Primary;
        resolve.icon = kCheck;
        zui::button(ui, "ok", "Resolve", [this] { submitReport("resolved"); }, resolve);
    });
}

} // namespace zg::features::developer
