// The rating modes section of the leaderboards page: the edited set's table, its
// editor, the check before saving and the save.
#include "features/developer/portal/config/config_kit.h"
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/config/save_summaries.h"
#include "features/developer/portal/config/set_editor.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/developer/validation/set_validators.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/text_field.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace zg::features::developer {

namespace {

// Lets a developer edit the Elo rating modes of a game as one set, which is checked and sent as a
// whole. The table draws ratingModeEdits.items, the dialog works on ratingModeForm, and
// applyRatingModeEditor is the step that parses the form and passes the result to the set. The
// tab's loaded leaderboards supply the mirror choices and the keys for validation, and its game
// modes supply suggestions for new entries. After a save the returned set is handed to keepSaved,
// without a reload from here.
constexpr zui::Color kWarning = zui::Color::rgb(0xe0a93b);

// Ties the loaded list to its working copy. It is built anew at each use, even inside the save
// callback, so no caller has to keep one alive.
SetEditor<RatingMode> ratingModeSet(DeveloperTab& tab) { return {tab, tab.ratingModes, tab.ratingModeEdits}; }

// Serves both the row lookup and the duplicate check, so the two agree on what identifies a mode.
std::string const& modeKey(RatingMode const& m) { return m.mode; }

// Takes the keys from the loaded boards and not from unsaved board edits, so validation measures a
// mode's link against the boards the server has returned.
std::vector<std::string> savedBoardKeys(DeveloperTab const& tab) {
    std::vector<std::string> keys;
    for (Leaderboard const& b : tab.leaderboards.value) keys.push_back(b.key);
    return keys;
}

// The whole text read as a floating-point number, as strtod reads it.
std::optional<double> parseNumber(std::string const& text) {
    std::string const trimmed = trimText(text);
    // Needed because strtod reads nothing from an empty text and leaves end at its start. That is
    // also the text's end, so the check below would accept it as 0.
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    double const value = std::strtod(trimmed.c_str(), &end);
    // Reading must stop exactly at the end of the text: "32" and "1e3" pass, while "32px" stops
    // after two characters and is refused. end points into trimmed, so that string has to stay
    // alive until here.
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    return value;
}

// An empty name from gameModeName makes the mode ID the row's title. Otherwise the name is the
// title and the ID goes on a smaller line below it. As with products, the callbacks capture the
// index and not the row.
void ratingModeRow(DeveloperTab& tab, zui::Ui& ui, RatingMode const& m, int i) {
    auto const& t = zui::theme();
    std::string const name = tab.gameModeName(m.mode);
    tableRow(ui, "m" + std::to_string(i));
    zui::Node* main = ui.begin("main", zui::Style{}.row().wGrow(1).spacing(16).alignItems(zui::Align::Center));
    opensEditor(main, name.empty() ? m.mode : name, [&tab, i] { tab.openRatingModeEditor(i); });
    zui::Style column = zui::Style{}.column().wGrow(1).spacing(2);
    // The other columns take a fixed 440 (90 + 90 + 90 + 170), so without this floor a narrow
    // table could squeeze the name away.
    column.minWidth = 96;
    ui.begin("mode", column);
    zui::Node* n = ui.text("n", name.empty() ? m.mode : name, 14, zui::kFontSemiBold, t.text, 1);
    n->ellipsisOk = true;
    // Set only when the title is the bare ID, so the exception does not cover a proper name.
    n->rawIdOk = name.empty();
    if (!name.empty()) {
        zui::Node* k = ui.text("k", m.mode, 12, zui::kFontRegular, t.textFaint, 1);
        k->ellipsisOk = true;
        k->rawIdOk = true;
    }
    ui.end();
    ui.end();
    DeveloperTab::tableCell(ui, "k", formatRating(m.k_factor), 90, t.textMuted, zui::kFontRegular, 13);
    DeveloperTab::tableCell(ui, "init", formatRating(m.initial_rating), 90, t.textMuted, zui::kFontRegular, 13);
    // Limits of 2 and 4 read as "2–4". Equal limits are still written as a pair, such as "4–4".
    DeveloperTab::tableCell(ui, "pl", std::to_string(m.min_players) + "\u2013" + std::to_string(m.max_players), 90,
                            t.textMuted, zui::kFontRegular, 13);
    // No key shows a dash, and the key of a loaded board is replaced by that board's name. A key
    // that matches no loaded board stays visible as it is.
    std::string board = m.leaderboard_key.empty() ? std::string("\u2014") : m.leaderboard_key;
    for (Leaderboard const& b : tab.leaderboards.value)
        if (b.key == m.leaderboard_key) board = b.name;
    DeveloperTab::tableCell(ui, "lb", board, 170, t.textMuted, zui::kFontRegular, 13)->rawIdOk = true;
    // The word "mode" is put before a bare ID, so the action's label still reads as a phrase when
    // there is no name.
    rowActions(ui, name.empty() ? "mode " + m.mode : name, [&tab, i] { tab.openRatingModeEditor(i); },
               [&tab, i] { tab.removeRatingMode(i); });
    ui.end();
}

} // namespace

// Heading, buttons and notices are drawn in each load state. Only the part below them switches
// between table, empty text, error and loading row.
void DeveloperTab::buildRatingModes(zui::Ui& ui) {
    auto const& t = zui::theme();
    // The buttons move under the heading when the page is too narrow for both.
    ui.begin("modes-h", zui::Style{}.row().wrapping().spacing(10).alignItems(zui::Align::Center));
    ui.begin("t", zui::Style{}.column().wGrow(1).minSize(260, 0).spacing(3));
    ui.text("t", "Rating modes", 18, zui::kFontSemiBold, t.text, 1);
    ui.text("d",
            "Elo ratings your game server updates after each match (POST /v1/server/matches); optionally mirrored to "
            "a leaderboard.",
            13, zui::kFontRegular, t.textMuted, 0);
    ui.end();
    ui.begin("acts", zui::Style{}.row().wrapping().spacing(10).alignItems(zui::Align::Center));
    zui::ButtonOptions add;
    add.size = zui::ButtonSize::Small;
    add.icon = 0xE141;
    zui::button(ui, "addmode", "Add mode", [this] { openRatingModeEditor(-1); }, add);
    zui::ButtonOptions save;
    save.variant = zui::ButtonVariant::Primary;
    save.size = zui::ButtonSize::Small;
    save.icon = 0xE151;
    // Without edits there is nothing to send, so the button is enabled only once the set is dirty.
    save.disabled = !ratingModeEdits.dirty;
    zui::button(ui, "savemodes", "Save rating modes", [this] { confirmSaveRatingModes(); }, save);
    ui.end();
    ui.end();
    ratingModeSet(*this).notices(ui, "Unsaved rating-mode changes (PUT /v1/dev/games/{id}/rating-modes, full set).", "m");
    // loaded is tested before error, so a loaded set is drawn even if error holds a text. The
    // error card is for the case where there are no rows to show.
    if (ratingModes.loaded) {
        if (ratingModeEdits.items.empty()) {
            ui.text("nomodes", "No rating modes. Add one for each ranked mode your dedicated servers report.", 13,
                    zui::kFontRegular, t.textMuted, 0);
            return;
        }
        // The fixed widths must match those of the cells in ratingModeRow. The mode column has 0
        // because its cell grows into the space that is left.
        wideTable(ui, "modes",
                  {{"Mode", 0}, {"K-factor", 90, 2}, {"Initial", 90, 1}, {"Players", 90, 3}, {"Leaderboard", 170, 4}}, 88,
                  [&] {
                      for (std::size_t i = 0; i < ratingModeEdits.items.size(); ++i)
                          ratingModeRow(*this, ui, ratingModeEdits.items[i], static_cast<int>(i));
                  });
    } else if (!ratingModes.error.empty()) {
        errorCard(ui, "merror", ratingModes.error, [this] { reload(); });
    } else {
        loadingRow(ui, "mloading", "Loading rating modes");
    }
}

// An index outside the rows, such as the -1 of "Add mode", keeps the defaults of a fresh form. For
// an existing mode the numbers become text, which applyRatingModeEditor parses again.
void DeveloperTab::openRatingModeEditor(int index) {
    RatingModeForm form;
    if (index >= 0 && index < static_cast<int>(ratingModeEdits.items.size())) {
        RatingMode const& m = ratingModeEdits.items[static_cast<std::size_t>(index)];
        form.index = index;
        form.mode = m.mode;
        form.kFactor = formatRating(m.k_factor);
        form.initialRating = formatRating(m.initial_rating);
        form.minPlayers = std::to_string(m.min_players);
        form.maxPlayers = std::to_string(m.max_players);
        // Entry 0 of the dropdown is "None", so each board sits one place further on: a link to
        // the second board, at i = 1, gives 2. Without a match the field keeps its default.
        for (std::size_t i = 0; i < leaderboards.value.size(); ++i)
            if (leaderboards.value[i].key == m.leaderboard_key) {
                form.leaderboard = static_cast<int>(i) + 1;
                break;
            }
    }
    ratingModeForm = form;
    openConfigDialog(Dialog::RatingModeEditor);
}

// Fills a local mode and stops at the first failed check, leaving its message in form.error. The
// rows are not touched before accept, so a refused form changes nothing in the set.
bool DeveloperTab::applyRatingModeEditor() {
    RatingModeForm& form = ratingModeForm;
    std::vector<RatingMode>& rows = ratingModeEdits.items;
    // The mode ID can be the lookup key because the dialog gives an existing mode no field to
    // change it. If it became editable, the form would need a separate copy of the old ID, as the
    // product form has with openedSku.
    int const at = rowOfKey(rows, form.index, form.mode, modeKey);
    auto fail = [&](std::string message) {
        form.error = std::move(message);
        return false;
    };
    RatingMode m;
    m.mode = trimText(form.mode);
    // Only the syntax is checked here. This method tests no range of its own for the K-factor or
    // the initial rating before it calls validateRatingModes.
    std::optional<double> const k = parseNumber(form.kFactor);
    if (!k) return fail("The K-factor must be a number.");
    m.k_factor = *k;
    std::optional<double> const initial = parseNumber(form.initialRating);
    if (!initial) return fail("The initial rating must be a number.");
    m.initial_rating = *initial;
    std::optional<std::int64_t> const minPlayers = parseInteger(form.minPlayers);
    std::optional<std::int64_t> const maxPlayers = parseInteger(form.maxPlayers);
    if (!minPlayers || !maxPlayers) return fail("Players must be whole numbers.");
    // Clamped in 64 bits before the cast. Otherwise 4294967300 would wrap round to a believable 4,
    // whereas now it becomes 1000. Values below -1 become -1.
    m.min_players = static_cast<std::int32_t>(std::clamp<std::int64_t>(*minPlayers, -1, 1000));
    m.max_players = static_cast<std::int32_t>(std::clamp<std::int64_t>(*maxPlayers, -1, 1000));
    int const boards = static_cast<int>(leaderboards.value.size());
    // Undoes the shift by one: choice 2 reads the board at position 1, and choice 0 leaves the key
    // unset. The upper bound matters if the list of boards became shorter after the choice was
    // made.
    if (form.leaderboard >= 1 && form.leaderboard <= boards)
        m.leaderboard_key = leaderboards.value[static_cast<std::size_t>(form.leaderboard - 1)].key;
    // Passing the row's own position keeps an edited mode from being reported as its own
    // duplicate.
    if (keyTaken(rows, at, m.mode, modeKey)) return fail("Another rating mode already uses \"" + m.mode + "\".");
    if (std::string const message = validateRatingModes({m}, savedBoardKeys(*this)); !message.empty())
        return fail(message);
    ratingModeSet(*this).accept(at, std::move(m));
    return true;
}

// Works on the edited set, and the hint tells the user that a save is still needed. The label
// comes from gameModeLabel, as in the save summary, so a mode is named alike in both places.
void DeveloperTab::removeRatingMode(int index) {
    ratingModeSet(*this).remove(index, [this](RatingMode const& m) { return gameModeLabel(m.mode); },
                                "Save to apply. Removed modes are archived; ratings are kept.");
}

// Validates the full set against the boards loaded now. A mode that passed in the editor is thus
// checked again in case its board has gone since.
void DeveloperTab::confirmSaveRatingModes() {
    ratingModeSet(*this).confirm(validateRatingModes(ratingModeEdits.items, savedBoardKeys(*this)),
                                 Dialog::SaveRatingModes);
}

void DeveloperTab::saveModes() {
    ratingModeSet(*this).save(&DevApi::putRatingModes, [this](std::vector<RatingMode> saved, bool current) {
        // The toast has to come first, because it reads the size of saved and the call below moves
        // the contents away.
        toast("Rating modes saved", plural(static_cast<long long>(saved.size()), "mode", "modes"),
              zui::ToastKind::Success);
        ratingModeSet(*this).keepSaved(std::move(saved), current);
    });
}

// A new mode gets an ID field and suggestions, while an existing one shows its ID as plain text.
// The remaining fields are the same for both and write straight into ratingModeForm.
void DeveloperTab::buildRatingModeDialog(zui::Ui& ui) {
    RatingModeForm& form = ratingModeForm;
    bool const isNew = form.index < 0;
    auto const& t = zui::theme();
    // Built every frame from the saved boards: "None", then "name (key)".
    std::vector<std::string> boards = {"None"};
    for (Leaderboard const& b : leaderboards.value) boards.push_back(b.name + " (" + b.key + ")");
    // The list may have changed since the last frame. With "None" and three boards, a stale choice
    // of 5 becomes 3. "None" is always present, so the upper bound is never below 0.
    form.leaderboard = std::clamp(form.leaderboard, 0, static_cast<int>(boards.size()) - 1);
    zui::DialogOptions options;
    options.title = isNew ? "Add rating mode" : "Edit rating mode";
    options.width = 600;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "mode", options, [&] {
        if (isNew) {
            zui::TextFieldOptions mode;
            mode.label = "Mode ID (a-z, 0-9, _; sent by your servers)";
            mode.placeholder = "ranked_4p";
            zui::textField(ui, "mode", &form.mode, mode);
            std::vector<GameMode const*> free;
            for (GameMode const& g : gameModes.value) {
                // A mode already in the set is not suggested, since it would fail the duplicate
                // check on apply. The comparison uses the edited rows, so a mode removed but not
                // yet saved is offered again.
                bool const used = std::any_of(ratingModeEdits.items.begin(), ratingModeEdits.items.end(),
                                              [&](RatingMode const& r) { return r.mode == g.mode; });
                // At most eight suggestions are kept, in the order of the game modes. The pointers
                // refer into gameModes.value and are used only during this build.
                if (!used && free.size() < 8) free.push_back(&g);
            }
            if (!free.empty()) {
                ui.begin("suggest", zui::Style{}.row().wrapping().spacing(8).alignItems(zui::Align::Center));
                ui.text("l", "Use a game mode:", 12, zui::kFontMedium, t.textFaint, 1);
                for (std::size_t i = 0; i < free.size(); ++i) {
                    // Copied because the callback runs after this build, when the list may have
                    // been replaced and a pointer into it would dangle.
                    GameMode const g = *free[i];
                    zui::ButtonOptions pick;
                    pick.size = zui::ButtonSize::Small;
                    int const glyph = zui::iconByName(g.icon);
                    pick.icon = glyph ? glyph : 0xE0E2;
                    zui::button(ui, "s" + std::to_string(i), g.name, [this, g] {
                        ratingModeForm.mode = g.mode;
                        // Elo compares players with each other, so both limits are raised to at
                        // least 2: a solo mode of 1 and 1 becomes 2 and 2, while 2 and 8 stay as
                        // they are.
                        ratingModeForm.minPlayers = std::to_string(std::max(2, g.min_players));
                        ratingModeForm.maxPlayers = std::to_string(std::max(2, g.max_players));
                        // The click changes the form directly and not through its text fields, so
                        // a rebuild is requested to bring the new values on screen.
                        requestRebuild();
                    }, pick);
                }
                ui.end();
            }
        } else {
            std::string const name = gameModeName(form.mode);
            ui.begin("mode", zui::Style{}.row().spacing(12).alignItems(zui::Align::Start));
            ui.text("k", "Mode", 13, zui::kFontMedium, t.textFaint, 1)->style.w(92).noShrink();
            zui::Node* v = ui.text("v", name.empty() ? form.mode : name, 13, zui::kFontRegular, t.text, 1);
            v->rawIdOk = name.empty();
            if (!name.empty()) ui.text("id", form.mode, 12, zui::kFontRegular, t.textFaint, 1)->rawIdOk = true;
            ui.end();
        }
        ui.begin("r1", zui::Style{}.row().spacing(16));
        zui::TextFieldOptions k;
        k.label = "K-factor (0-400]";
        k.placeholder = "32";
        formField(ui, "k", &form.kFactor, k);
        zui::TextFieldOptions init;
        init.label = "Initial rating";
        init.placeholder = "1500";
        formField(ui, "init", &form.initialRating, init);
        ui.end();
        ui.begin("r2", zui::Style{}.row().spacing(16));
        zui::TextFieldOptions min;
        min.label = "Min players";
        min.placeholder = "2";
        formField(ui, "min", &form.minPlayers, min);
        zui::TextFieldOptions max;
        max.label = "Max players";
        max.placeholder = "4";
        formField(ui, "max", &form.maxPlayers, max);
        ui.end();
        ui.begin("lb", zui::Style{}.column().spacing(8));
        ui.text("l", "Mirror to leaderboard (saved boards only)", 13, zui::kFontMedium, t.textMuted, 1);
        // The dropdown stores a position and not a key. boards must therefore keep the order of
        // leaderboards.value after "None", because applyRatingModeEditor turns the position back
        // into a key.
        zui::dropdown(ui, "dd", "Leaderboard", boards, &form.leaderboard, {});
        // Each board is offered by its name and key.
        allowIdentifiersInChoices(ui, "dd");
        ui.end();
        formError(ui, "err", form.error);
        // Messages can quote the mode ID, as the duplicate check does, so the error text may hold
        // identifiers.
        allowIdentifiers(ui, "err/t");
    }, [&] { editorFooter(ui, isNew, [this] { return applyRatingModeEditor(); }); });
}

// Compares the loaded set with the edited one, so the user sees by label what the save adds and
// removes. The body gives the size of the full set that will be sent.
void DeveloperTab::buildSaveRatingModesDialog(zui::Ui& ui) {
    SetSummary const summary = summarizeRatingModes(ratingModes.value, ratingModeEdits.items,
                                                    [this](std::string const& mode) { return gameModeLabel(mode); });
    SaveDialogText text;
    text.id = "savemodes";
    text.title = "Save rating modes?";
    text.body = "Replaces the full rating-mode set of " + dialogGameName() + " (" +
                plural(static_cast<long long>(ratingModeEdits.items.size()), "mode", "modes") + ").";
    text.confirm = "Save rating modes";
    ratingModeSet(*this).saveDialog(ui, text, [&] {
        keyValueRow(ui, "added", "Added", joinComma(summary.added))->rawIdOk = true;
        keyValueRow(ui, "removed", "Removed", joinComma(summary.removed))->rawIdOk = true;
        // Shown only when the save would remove a mode, since archiving concerns no other change.
        if (!summary.removed.empty())
            noticeRow(ui, "arch", zui::iconByName("info"), kWarning,
                      "Removed modes are archived: existing player ratings are kept.");
    }, [this] { saveModes(); });
}

} // namespace zg::features::developer
