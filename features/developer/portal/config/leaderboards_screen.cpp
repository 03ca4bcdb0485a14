// The leaderboards screen: the edited board set's table, its editor and its save. The
// seasons and rating-mode sections of the same page live beside it.
#include "features/developer/portal/config/config_kit.h"
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/config/save_summaries.h"
#include "features/developer/portal/config/set_editor.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/developer/validation/set_validators.h"
#include "core/format.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

#include <algorithm>

namespace zg::features::developer {

namespace {

// Shows the edited leaderboards as a table, edits one row at a time and saves the whole set at
// once. Two lists matter: leaderboards.value is the saved set and leaderboardEdits.items the
// working set that the table draws. Opening the editor copies a row into leaderboardForm as text
// and option positions; applying turns the form back into a record, checks it and passes it to the
// set editor. Saving first validates the full working set, then asks in a dialog with a summary,
// then sends it and loads the seasons again.
constexpr zui::Color kWarning = zui::Color::rgb(0xe0a93b);
constexpr zui::Color kSuccess = zui::Color::rgb(0x3dbe7a);

// Pairs the tab with the saved and the working set. It is made anew at each use, also inside
// callbacks, so none of them has to keep one alive.
SetEditor<Leaderboard> boardSet(DeveloperTab& tab) { return {tab, tab.leaderboards, tab.leaderboardEdits}; }

// Tells the generic row helpers which field identifies a board; rowOfKey and keyTaken both take
// it.
std::string const& boardKey(Leaderboard const& b) { return b.key; }

// Looks in the saved set, not in the edits. A board just added is therefore unsaved until a save
// brings its key into that set, while a saved board with changed fields still counts as saved.
bool isSaved(DeveloperTab const& tab, std::string const& key) {
    auto const& saved = tab.leaderboards.value;
    return std::any_of(saved.begin(), saved.end(), [&](Leaderboard const& b) { return b.key == key; });
}

// `i` is the row's position in the working set during this build. The handlers carry that number
// and not the board, so the table has to be rebuilt whenever rows are added or removed.
void boardRow(DeveloperTab& tab, zui::Ui& ui, Leaderboard const& b, int i) {
    auto const& t = zui::theme();
    tableRow(ui, "b" + std::to_string(i));
    zui::Node* main = ui.begin("main", zui::Style{}.row().wGrow(1).spacing(16).alignItems(zui::Align::Center));
    opensEditor(main, b.name, [&tab, i] { tab.openLeaderboardEditor(i); });
    iconBox(ui, b.icon, 0xE1D1);
    ui.begin("name", zui::Style{}.column().wGrow(1).spacing(3));
    ui.begin("n", zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
    ui.text("t", b.name, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
    // Marks a row whose key is missing from the saved set, so a local addition can be told from an
    // edited board.
    if (!isSaved(tab, b.key)) zui::badge(ui, "new", "New", kSuccess.withAlpha(40), kSuccess);
    ui.end();
    zui::Node* detail = ui.text("b", boardDetailLine(b), 12, zui::kFontRegular, t.textFaint, 1);
    detail->ellipsisOk = true;
    detail->rawIdOk = true;
    ui.end();
    ui.end();
    // Each cell a child of the row, in the header's order, so the table can fit its columns.
    DeveloperTab::tableCell(ui, "rank", boardRankText(b), 150, t.textMuted, zui::kFontRegular, 13);
    DeveloperTab::tableCell(ui, "period", boardPeriodText(b), 70, t.textMuted, zui::kFontRegular, 13);
    // The exact wire value "server" gets the warning colour; any other value stays muted.
    DeveloperTab::tableCell(ui, "trust", boardTrustText(b), 60, b.trust == "server" ? t.warning : t.textMuted,
                            zui::kFontRegular, 13);
    DeveloperTab::tableCell(ui, "fmt", boardFormatText(b), 70, t.textMuted, zui::kFontRegular, 13);
    // The 144 here and the cell widths above repeat the numbers buildLeaderboards gives to
    // wideTable; change them in both places or the header and the rows drift apart.
    ui.begin("tools", zui::Style{}.row().w(144).noShrink().spacing(16).justifyContent(zui::Justify::End)
                          .alignItems(zui::Align::Center));
    // Only where there is a season to start: the other buttons end the row either way, and
    // an empty slot would only take room from the name where the table is narrow.
    if (b.period == "season" && isSaved(tab, b.key)) {
        ui.begin("season", zui::Style{}.row().w(40).noShrink().alignItems(zui::Align::Center));
        // The handler needs its own copy of the key, since it runs on a later click and the row it
        // came from may have changed by then.
        std::string const key = b.key;
        zui::iconButton(ui, "s", 0xE067, "New season for " + key, [&tab, key] { tab.openSeasonDialog(key); }, 36);
        ui.end();
    }
    rowActions(ui, b.key, [&tab, i] { tab.openLeaderboardEditor(i); }, [&tab, i] { tab.removeLeaderboard(i); });
    ui.end();
    ui.end();
}

} // namespace

// The header comes before the loading check, so it is present in every state. Its count is that of
// the working set, including unsaved additions.
void DeveloperTab::buildLeaderboards(zui::Ui& ui) {
    Game const* game = selectedGame();
    std::string subtitle = game ? game->name + " · " : std::string();
    subtitle += plural(static_cast<long long>(leaderboardEdits.items.size()), "leaderboard", "leaderboards");
    pageHeader(ui, "Leaderboards", subtitle, [&] {
        editActions(ui, leaderboardEdits.dirty, "Add leaderboard", [this] { openLeaderboardEditor(-1); },
                    [this] { openConfigDialog(Dialog::DiscardChanges); }, [this] { confirmSaveBoards(); });
    });
    // An error takes over the page just while nothing is loaded. Once `loaded` is set, this branch
    // is skipped and the table stays, whatever the error text holds.
    if (!leaderboards.loaded) {
        if (!leaderboards.error.empty())
            errorCard(ui, "error", leaderboards.error, [this] { reload(); });
        else
            loadingRow(ui, "loading", "Loading leaderboards");
        return;
    }
    boardSet(*this).notices(ui, "Unsaved changes. Saving replaces the full set (PUT /v1/dev/games/{id}/leaderboards).");
    if (leaderboardEdits.items.empty()) {
        zui::emptyState(ui, "empty", 0xE373, "No leaderboards yet", "Add boards your game submits scores to.",
                        "Add leaderboard", [this] { openLeaderboardEditor(-1); });
    } else {
        wideTable(ui, "table",
                  {{"Leaderboard", 0}, {"Ranking", 150, 3}, {"Period", 70, 2}, {"Trust", 60, 1}, {"Format", 70, 4}}, 144,
                  [&] {
                      for (std::size_t i = 0; i < leaderboardEdits.items.size(); ++i)
                          boardRow(*this, ui, leaderboardEdits.items[i], static_cast<int>(i));
                  });
    }
    // Reached for an empty board set as well, but not while the boards are loading. The time is
    // read once and handed down, so the seasons section gets a single "now" for the whole build.
    buildSeasons(ui, zg::unixNow());
    buildRatingModes(ui);
}

// An index outside the list, such as the -1 of the add buttons, leaves the form at its defaults
// and so starts a new board.
void DeveloperTab::openLeaderboardEditor(int index) {
    LeaderboardForm form;
    if (index >= 0 && index < static_cast<int>(leaderboardEdits.items.size())) {
        Leaderboard const& b = leaderboardEdits.items[static_cast<std::size_t>(index)];
        form.index = index;
        form.key = b.key;
        form.name = b.name;
        form.metric = b.metric;
        form.icon = b.icon;
        // A missing limit becomes empty text and a limit of 0 becomes "0", so the two stay
        // distinct. Applying the form reverses this.
        form.minValue = b.min_value ? std::to_string(*b.min_value) : std::string();
        form.maxValue = b.max_value ? std::to_string(*b.max_value) : std::string();
        form.maxPerMinute = std::to_string(b.max_per_minute);
        // The dropdowns work with positions in the option tables. A value the table lacks gets
        // position 0, so an unknown order shows as the first entry, "desc", and applying the form
        // stores that.
        form.order = indexOf(boardOrders, b.order);
        form.aggregation = indexOf(boardAggregations, b.aggregation);
        form.period = indexOf(boardPeriods, b.period);
        form.trust = indexOf(boardTrusts, b.trust);
        form.format = indexOf(boardFormats, b.format);
        form.anomalyDetection = b.anomaly_detection;
        form.saved = isSaved(*this, b.key);
    }
    // Filled before the dialog opens, because the dialog draws from leaderboardForm.
    leaderboardForm = form;
    openConfigDialog(Dialog::LeaderboardEditor);
}

// The working set stays untouched until every check has passed. On failure the message goes into
// the form and false is returned; accept comes last.
bool DeveloperTab::applyLeaderboardEditor() {
    LeaderboardForm& form = leaderboardForm;
    std::vector<Leaderboard>& rows = leaderboardEdits.items;
    int const at = rowOfKey(rows, form.index, form.key, boardKey);
    auto fail = [&](std::string message) {
        form.error = std::move(message);
        return false;
    };
    // Starts from a blank record and fills it from the form. A field added to Leaderboard must
    // also travel through the form, or editing a board would reset it.
    Leaderboard b;
    b.key = trimText(form.key);
    b.name = trimText(form.name);
    b.metric = trimText(form.metric);
    // A blank metric is stored as "score", the same word the field shows as its placeholder.
    if (b.metric.empty()) b.metric = "score";
    b.order = optionAt(boardOrders, form.order);
    b.aggregation = optionAt(boardAggregations, form.aggregation);
    b.period = optionAt(boardPeriods, form.period);
    b.trust = optionAt(boardTrusts, form.trust);
    b.format = optionAt(boardFormats, form.format);
    b.anomaly_detection = form.anomalyDetection;
    b.icon = form.icon;
    // An empty icon is allowed and means the default; a name the icon table does not know is
    // refused.
    if (!b.icon.empty() && zui::iconByName(b.icon) == 0) return fail("Choose an icon from the list.");
    // Blank text is tested before parsing, because blank means "no limit" here while text that
    // cannot be parsed is an error.
    if (!trimText(form.minValue).empty()) {
        b.min_value = parseInteger(form.minValue);
        if (!b.min_value) return fail("The minimum must be a whole number or empty.");
    }
    if (!trimText(form.maxValue).empty()) {
        b.max_value = parseInteger(form.maxValue);
        if (!b.max_value) return fail("The maximum must be a whole number or empty.");
    }
    std::optional<std::int64_t> const rate = parseInteger(form.maxPerMinute);
    if (!rate) return fail("Submissions per minute must be a whole number (1-600).");
    // Clamped before narrowing, as a huge number could otherwise wrap into a valid one: 4294967297
    // would become 1, but is held at 100000. The bounds are wider than 1-600 on purpose of the
    // check below: 700 stays 700 and -5 becomes 0, so validateLeaderboards still sees a value
    // outside that range.
    b.max_per_minute = static_cast<std::int32_t>(std::clamp<std::int64_t>(*rate, 0, 100000));
    // `at` names the row being edited, so a board does not clash with its own key.
    if (keyTaken(rows, at, b.key, boardKey)) return fail("Another leaderboard already uses the key \"" + b.key + "\".");
    // Runs the validator of the full save on a set of one. Such a set cannot reveal a duplicate
    // key, hence the separate test above.
    if (std::string const message = validateLeaderboards({b}); !message.empty()) return fail(message);
    boardSet(*this).accept(at, std::move(b));
    return true;
}

// The row is named to the user by its name, or by its key when the name is empty.
void DeveloperTab::removeLeaderboard(int index) {
    boardSet(*this).remove(
        index, [](Leaderboard const& b) { return b.name.empty() ? b.key : b.name; },
        "Save to apply. Removed boards are archived with their entries.");
}

// Checks the rows together, including those that were loaded and not opened in the editor since.
// The message, empty when all is well, goes to the set editor along with the dialog to open.
void DeveloperTab::confirmSaveBoards() {
    boardSet(*this).confirm(validateLeaderboards(leaderboardEdits.items), Dialog::SaveLeaderboards);
}

void DeveloperTab::saveBoards() {
    boardSet(*this).save(&DevApi::putLeaderboards, [this](std::vector<Leaderboard> saved, bool current) {
        // The count has to be read before the list is moved away in the next statement.
        toast("Leaderboards saved", plural(static_cast<long long>(saved.size()), "leaderboard", "leaderboards"),
              zui::ToastKind::Success);
        boardSet(*this).keepSaved(std::move(saved), current);
        // A board saved with the season period may now take seasons.
        loadAllSeasons();
    });
}

// The fields write straight into leaderboardForm, which belongs to the tab, so typed text survives
// a rebuild of the dialog.
void DeveloperTab::buildLeaderboardDialog(zui::Ui& ui) {
    LeaderboardForm& form = leaderboardForm;
    bool const isNew = form.index < 0;
    zui::DialogOptions options;
    options.title = isNew ? "Add leaderboard" : "Edit leaderboard";
    options.width = 640;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "board", options, [&] {
        auto const& t = zui::theme();
        ui.begin("r1", zui::Style{}.row().spacing(16));
        // The key can be typed for a new board alone. Saved and edited boards are matched by key,
        // so a changed key would look like one board removed and another added.
        if (isNew) {
            zui::TextFieldOptions key;
            key.label = "Key";
            key.placeholder = "best_time";
            formField(ui, "key", &form.key, key);
        } else {
            ui.begin("key", zui::Style{}.column().wGrow(1).spacing(8));
            ui.text("l", "Key", 13, zui::kFontMedium, t.textMuted, 1);
            ui.begin("v", zui::Style{}.row().h(46).alignItems(zui::Align::Center));
            zui::Node* k = ui.text("t", form.key, 15, zui::kFontSemiBold, t.text, 1);
            k->rawIdOk = true;
            k->ellipsisOk = true;
            ui.end();
            ui.end();
        }
        zui::TextFieldOptions name;
        name.label = "Name";
        name.placeholder = "Best time";
        formField(ui, "name", &form.name, name);
        zui::TextFieldOptions metric;
        metric.label = "Metric";
        metric.placeholder = "score";
        formField(ui, "metric", &form.metric, metric);
        ui.end();
        ui.begin("r2", zui::Style{}.row().wrapping().spacing(16));
        // The order and trust labels are the long ones: their columns take a double share.
        auto widen = [&ui](std::string_view id) {
            // Finds the column by its path, so each call must follow the field it widens. When no
            // such node exists, nothing happens.
            if (zui::Node* column = ui.find(ui.childPath(id))) {
                column->style.wGrow(2);
                column->style.minWidth = 240;
            }
        };
        // Labels and wire values share their positions, so the number stored here is later read
        // back from boardOrders by optionAt.
        selectField(ui, "order", "Order", boardOrderLabels(), &form.order);
        widen("order");
        selectField(ui, "agg", "Aggregation", boardAggregationLabels(), &form.aggregation);
        selectField(ui, "period", "Period", boardPeriodLabels(), &form.period);
        ui.end();
        ui.begin("r3", zui::Style{}.row().wrapping().spacing(16));
        selectField(ui, "trust", "Trust", boardTrustLabels(), &form.trust);
        widen("trust");
        selectField(ui, "format", "Format", boardFormatLabels(), &form.format);
        ui.end();
        ui.begin("r4", zui::Style{}.row().spacing(16));
        zui::TextFieldOptions min;
        min.label = "Minimum value";
        min.placeholder = "none";
        formField(ui, "min", &form.minValue, min);
        zui::TextFieldOptions max;
        max.label = "Maximum value";
        max.placeholder = "none";
        formField(ui, "max", &form.maxValue, max);
        zui::TextFieldOptions rate;
        rate.label = "Submissions / minute";
        rate.placeholder = "30";
        formField(ui, "rate", &form.maxPerMinute, rate);
        ui.end();
        // The picker keeps the address of form.icon while it replaces this dialog; that works
        // because the form is a member of the tab and not a local.
        iconField(ui, "iconpick", &form.icon, zui::iconByName("award"), "Icon");
        zui::toggle(ui, "anomaly", "Anomaly detection", "Suspicious scores go to the review queue instead of the board",
                    &form.anomalyDetection, {});
        // A notice and not a lock: the dropdowns stay usable, since this form does not record
        // whether the board has entries.
        if (form.saved)
            noticeRow(ui, "lock", zui::iconByName("info"), t.textMuted,
                      "Order, aggregation and period cannot change once a board has entries (the server answers 409); "
                      "create a new key instead.");
        formError(ui, "err", form.error);
        // Comes after formError because it refers to a node inside that row. The message can quote
        // a raw key.
        allowIdentifiers(ui, "err/t");
    }, [&] { editorFooter(ui, isNew, [this] { return applyLeaderboardEditor(); }); });
}

// The summary compares the saved set with the working set on each build, while the count in the
// text is the size of the set to be sent.
void DeveloperTab::buildSaveBoardsDialog(zui::Ui& ui) {
    SetSummary const summary = summarizeLeaderboards(leaderboards.value, leaderboardEdits.items);
    SaveDialogText text;
    text.id = "saveboards";
    text.title = "Save leaderboards?";
    text.body = "Replaces the full leaderboard set of " + dialogGameName() + " (" +
                plural(static_cast<long long>(leaderboardEdits.items.size()), "leaderboard", "leaderboards") + ").";
    text.confirm = "Save leaderboards";
    boardSet(*this).saveDialog(ui, text, [&] {
        keyValueRow(ui, "added", "Added", joinComma(summary.added))->rawIdOk = true;
        keyValueRow(ui, "removed", "Removed", joinComma(summary.removed))->rawIdOk = true;
        if (!summary.removed.empty())
            noticeRow(ui, "arch", zui::iconByName("info"), kWarning,
                      "Removed leaderboards are archived, never deleted: their entries are kept.");
    }, [this] { saveBoards(); });
}

} // namespace zg::features::developer
