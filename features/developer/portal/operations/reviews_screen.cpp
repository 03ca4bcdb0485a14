// Score reviews: the selected game's submissions held by anomaly detection, by status,
// and the confirmation that approves or rejects one.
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
#include "ui/widgets/notices.h"
#include "ui/widgets/tabs.h"

namespace zg::features::developer {
namespace {

// Lists the selected game's score submissions for one status and sends an approve or reject
// decision for a pending one. A row button calls openDecision, which keeps the submission id and
// the decision word in members of DeveloperTab. buildReviewDialog words the confirmation from that
// decision, and submitScoreReview sends both. A successful reply closes the dialog if it is still
// open, reloads the list and fetches the metrics again. The decision has to be set before the
// dialog is drawn, because title, button and request all depend on it.
constexpr int kShieldCheck = 0xE1FF;
constexpr int kCheck = 0xE070;
constexpr int kX = 0xE1B2;

// The unnamed namespace keeps this apart from the type of the same name in reports_screen.cpp.
struct StatusTab {
    const char* label;
    const char* emptyTitle;
    const char* emptyBody;
};

// Indexed by reviewStatus. Entry 0 has to stay the pending one, since buildReviews shows the
// decision buttons for index 0.
constexpr std::array<StatusTab, 3> kTabs = {{
    {"Pending", "Nothing to review", "Scores flagged by anomaly detection appear here before they reach a leaderboard."},
    {"Approved", "No approved submissions", ""},
    {"Rejected", "No rejected submissions", ""},
}};

// `decision` is "approve" or "reject". It is sent to the server as it stands, and the dialog and
// the toast word anything other than "approve" as a rejection.
void openDecision(DeveloperTab& tab, std::string const& id, const char* decision) {
    tab.dialogTarget = id;
    tab.dialogTargetDetail = decision;
    tab.dialogError.clear();
    tab.dialogTicket = tab.guard.nextTicket();
    tab.dialog = DeveloperTab::Dialog::ReviewScore;
    tab.requestRebuild();
}

// Rows follow the column order given to wideTable, with the actions last. When `pending` is false
// the trailing width is 0 and no buttons are built; the two conditions must change together.
void reviewsTable(DeveloperTab& tab, zui::Ui& ui, bool pending) {
    auto const& t = zui::theme();
    wideTable(ui, "table", {{"Player", 150}, {"Value", 90, 2}, {"Reason", 0}, {"Submitted (UTC)", 130, 1}},
                                  pending ? 200 : 0, [&] {
        auto const& items = tab.scoreReviews.value.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ScoreReview const& r = items[i];
            beginTableRow(ui, "r" + std::to_string(i), 60, true);
            ui.begin("who", fixedColumn(150, 2));
            ui.text("h", "@" + r.handle, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
            zui::Node* board = ui.text("lb", r.leaderboard_key, 12, zui::kFontRegular, t.textMuted, 1);
            board->ellipsisOk = true;
            board->rawIdOk = true;
            ui.end();
            DeveloperTab::tableCell(ui, "v", std::to_string(r.value), 90, t.text, zui::kFontSemiBold, 14);
            zui::Style why = zui::Style{}.column().wGrow(1).spacing(3);
            // Keeps the flexible column from being squeezed below 96 px by its fixed neighbours.
            why.minWidth = 96;
            ui.begin("why", why);
            // A dash stands in for an empty reason, so the cell is not left blank.
            ui.text("r", r.reason.empty() ? std::string("\u2014") : r.reason, 13, zui::kFontRegular, t.textMuted, 2)
                ->ellipsisOk = true;
            // showsJson decides whether the metadata gets a line of its own. The row's 60 px is
            // only a minimum, so the extra text can make it taller.
            if (showsJson(r.metadata)) {
                zui::Node* meta = ui.text("m", r.metadata, 11, zui::kFontRegular, t.textFaint, 2);
                meta->ellipsisOk = true;
                meta->rawIdOk = true;
            }
            ui.end();
            DeveloperTab::tableCell(ui, "at", shortDateTime(r.created_at), 130, t.textFaint, zui::kFontRegular, 13);
            if (pending) {
                // The 200 px less the 8 px gap leave 96 px for each of two equal buttons. A wider
                // pair needs a larger number both here and in the wideTable call.
                ui.begin("act", zui::Style{}.row().w(200).noShrink().spacing(8).justifyContent(zui::Justify::End)
                                    .alignItems(zui::Align::Center));
                zui::ButtonOptions reject;
                reject.variant = zui::ButtonVariant::Danger;
                reject.size = zui::ButtonSize::Small;
                // The id is copied, since r belongs to a list that reload() may replace. The label
                // adds the handle because the visible text is the same in each row.
                zui::button(ui, "reject", "Reject", [&tab, id = r.id] { openDecision(tab, id, "reject"); }, reject)
                    ->extras().label = "Reject score of @" + r.handle;
                zui::ButtonOptions approve;
                approve.variant = zui::ButtonVariant::Primary;
                approve.size = zui::ButtonSize::Small;
                zui::button(ui, "approve", "Approve", [&tab, id = r.id] { openDecision(tab, id, "approve"); }, approve)
                    ->extras().label = "Approve score of @" + r.handle;
                ui.end();
            }
            ui.end();
        }
    });
}

} // namespace

// The clamp comes first: the status texts and the pending test below read reviewStatus as a number
// from 0 to 2.
void DeveloperTab::buildReviews(zui::Ui& ui) {
    reviewStatus = std::clamp(reviewStatus, 0, 2);
    std::string subtitle = "submissions held by anomaly detection";
    // For a game named Chess this gives "Chess · submissions held by anomaly detection"; with no
    // game selected the general wording stands alone.
    if (Game const* game = selectedGame()) subtitle = game->name + " \u00b7 " + subtitle;
    pageHeader(ui, "Score reviews", subtitle, [&] { refreshButton(*this, ui); });
    zui::tabs(ui, "tabs", {kTabs[0].label, kTabs[1].label, kTabs[2].label}, &reviewStatus, [this](int index) {
        reviewStatus = std::clamp(index, 0, 2);
        reload();
    });
    StatusTab const& status = kTabs[static_cast<std::size_t>(reviewStatus)];
    // Loading outranks a held error, so a retry replaces the card with the loading row. The list
    // is drawn only when loaded is set and no request is running.
    if (scoreReviews.loading || !scoreReviews.loaded) {
        if (!scoreReviews.error.empty() && !scoreReviews.loading)
            errorCard(ui, "error", scoreReviews.error, [this] { reload(); });
        else
            loadingRow(ui, "loading", "Loading the review queue");
    } else if (scoreReviews.value.items.empty()) {
        zui::emptyState(ui, "empty", kShieldCheck, status.emptyTitle, status.emptyBody);
    } else {
        reviewsTable(*this, ui, reviewStatus == 0);
    }
}

// Sends what openDecision stored. The busy check makes a second press do nothing while a request
// is out.
void DeveloperTab::submitScoreReview() {
    if (dialogBusy) return;
    dialogError.clear();
    // Worked out now and captured, because dialogTargetDetail is shared with the account dialogs
    // and can hold something else when the reply comes.
    const bool approve = dialogTargetDetail == "approve";
    api.resolveScoreReview(selectedGameId, dialogTarget, dialogTargetDetail,
                           guard.guardedDialog<nlohmann::json>(InFlight{&dialogBusy, &dialogTicket},
                                                               [this, approve](Result<nlohmann::json> r, bool open) {
        if (!r) {
            if (open) dialogError = errorText(r.error());
            else toastError("Score decision not saved", r.error());
            return;
        }
        toast(approve ? "Score approved" : "Score rejected", "", zui::ToastKind::Success);
        if (open) closeDialog();
        reload();
        // The sub-navigation's badge counts the held scores.
        const std::string game = selectedGameId;
        // The metrics request has its own flag and ticket, apart from the dialog's. If it fails,
        // the earlier figures stay in metrics.value and the decision still stands.
        metrics.error.clear();
        api.metrics(game, guard.guardedInFlight<Metrics>(InFlight{&metrics.loading, &metrics.ticket},
                                                          [this](Result<Metrics> m) {
            if (!m) {
                metrics.error = errorText(m.error());
                return;
            }
            metrics.value = std::move(*m);
            metrics.loaded = true;
        }));
    }));
    requestRebuild();
}

// One dialog serves both decisions. It has no text field, so submitScoreReview has no editing to
// end first.
void DeveloperTab::buildReviewDialog(zui::Ui& ui) {
    const bool approve = dialogTargetDetail == "approve";
    zui::DialogOptions options;
    options.title = approve ? "Approve this score?" : "Reject this score?";
    options.body = approve ? "The submission is accepted and applied to the leaderboard."
                           : "The submission is rejected and never appears on the leaderboard.";
    options.width = 480;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "review", options, [&] { formError(ui, "err", dialogError); }, [&] {
        standardFooter(ui, approve ? "Approve" : "Reject",
                       approve ? zui::ButtonVariant::Primary : zui::ButtonVariant::Danger, approve ? kCheck : kX,
                       [this] { submitScoreReview(); });
    });
}

} // namespace zg::features::developer
