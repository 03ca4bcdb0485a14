// The game modes screen: the edited mode set's table, the mode editor with its derived
// mode id, and the save confirmation with its summary.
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
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

#include <algorithm>

namespace zg::features::developer {

namespace {

// Loads, shows, edits and saves the modes of the selected game. A load fills gameModes.value and
// then refreshes the working set in gameModeEdits, which the table draws. The editor works on
// gameModeForm, and applying it puts a checked record into the working set; saving validates that
// set, asks for confirmation and sends all of it. While a new mode is being entered, its ID
// follows the name until the user types an ID.
constexpr zui::Color kWarning = zui::Color::rgb(0xe0a93b);
constexpr int kGamepad = 0xE0E2;

// Accepting, removing, discarding and keeping saved rows all go through this pairing of the saved
// and the working set; a load refreshes the working set directly.
SetEditor<GameMode> modeSet(DeveloperTab& tab) { return {tab, tab.gameModes, tab.gameModeEdits}; }

// The mode ID is the key by which rowOfKey and keyTaken recognise a row.
std::string const& modeId(GameMode const& m) { return m.mode; }

// "code: text" shows only the text, with a capital first letter and a final full stop.
std::string readableError(Error const& error) {
    // When the split leaves no text, the full message is returned, so the user does not get a
    // blank error.
    std::string const text = splitErrorMessage(errorText(error)).text;
    return text.empty() ? errorText(error) : text;
}

// The click handlers carry the position `i` in the working set, not the mode itself, so they fit
// the list this build was made from.
void modeRow(DeveloperTab& tab, zui::Ui& ui, GameMode const& m, int i) {
    auto const& t = zui::theme();
    tableRow(ui, "m" + std::to_string(i), 60);
    zui::Node* main = ui.begin("main", zui::Style{}.row().wGrow(1).spacing(16).alignItems(zui::Align::Center));
    main->radius = 6;
    opensEditor(main, m.name, [&tab, i] { tab.openGameModeEditor(i); });
    iconBox(ui, m.icon, kGamepad);
    ui.begin("nd", zui::Style{}.column().wGrow(1).spacing(3));
    ui.text("n", m.name, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
    // Without a description the mode ID takes its place, and rawIdOk below is set under the same
    // condition. Keep the two tests in step.
    zui::Node* d = ui.text("d", m.description.empty() ? m.mode : m.description, 12, zui::kFontRegular, t.textMuted, 1);
    d->ellipsisOk = true;
    d->rawIdOk = m.description.empty();
    ui.end();
    ui.end();
    // The widths 120 and 90 of these cells also stand in the table header in buildModes.
    DeveloperTab::tableCell(ui, "pl", playersLabel(m.min_players, m.max_players), 120, t.textMuted, zui::kFontRegular,
                            13);
    ui.begin("type", zui::Style{}.row().w(90).noShrink().alignItems(zui::Align::Center));
    if (m.ranked)
        zui::badge(ui, "b", "Ranked", t.accent.withAlpha(0x2e), t.text);
    else
        ui.text("t", "Casual", 13, zui::kFontRegular, t.textFaint, 1);
    ui.end();
    rowActions(ui, m.name, [&tab, i] { tab.openGameModeEditor(i); }, [&tab, i] { tab.removeGameMode(i); });
    ui.end();
}

} // namespace

// Does nothing without a selected game. A failed load sets the error text alone: earlier modes,
// the loaded flag and the edits stay as they were.
void DeveloperTab::loadGameModes() {
    if (selectedGameId.empty()) return;
    // Cleared before the request so that a retry shows the loading row in place of the old error.
    gameModes.error.clear();
    api.modes(selectedGameId, guard.guardedInFlight<std::vector<GameMode>>(
                                  InFlight{&gameModes.loading, &gameModes.ticket},
                                  [this](Result<std::vector<GameMode>> result) {
                                      if (!result) {
                                          gameModes.error = errorText(result.error());
                                          return;
                                      }
                                      // The list is moved into gameModes first, because the
                                      // working set is then refreshed from that member; `result`
                                      // no longer holds the modes afterwards.
                                      gameModes.value = std::move(*result);
                                      gameModes.loaded = true;
                                      gameModeEdits.refreshFrom(gameModes.value);
                                  }));
    // Asks for a build right after the request is made, so the page can show the loading state.
    requestRebuild();
}

// The header is drawn in every state and counts the working set. Below it comes one of four
// things: an error with a retry, the loading row, the empty state or the table.
void DeveloperTab::buildModes(zui::Ui& ui) {
    Game const* game = selectedGame();
    std::string subtitle = game ? game->name + " · " : std::string();
    subtitle += plural(static_cast<long long>(gameModeEdits.items.size()), "mode", "modes");
    pageHeader(ui, "Modes", subtitle, [&] {
        // Discarding modes asks nothing first: the edits go at once.
        editActions(ui, gameModeEdits.dirty, "Add mode", [this] { openGameModeEditor(-1); },
                    [this] { discardGameModes(); }, [this] { confirmSaveGameModes(); });
    });
    if (!gameModes.loaded) {
        if (!gameModes.error.empty())
            errorCard(ui, "error", gameModes.error, [this] { loadGameModes(); });
        else
            loadingRow(ui, "loading", "Loading modes");
        return;
    }
    modeSet(*this).notices(ui, "Unsaved changes. Saving replaces all modes of this game.");
    if (gameModeEdits.items.empty()) {
        zui::emptyState(ui, "empty", kGamepad, "No modes yet",
                        "Modes tell players how your game can be played, for example Solo, Co-op or Ranked duel.",
                        "Add mode", [this] { openGameModeEditor(-1); });
        return;
    }
    wideTable(ui, "table", {{"Mode", 0}, {"Players", 120, 1}, {"Type", 90, 2}}, 88, [&] {
        for (std::size_t i = 0; i < gameModeEdits.items.size(); ++i)
            modeRow(*this, ui, gameModeEdits.items[i], static_cast<int>(i));
    });
}

// An index outside the list, such as -1, keeps the default form for a new mode; a valid one copies
// the row into the form.
void DeveloperTab::openGameModeEditor(int index) {
    GameModeForm form;
    if (index >= 0 && index < static_cast<int>(gameModeEdits.items.size())) {
        GameMode const& m = gameModeEdits.items[static_cast<std::size_t>(index)];
        form.index = index;
        form.mode = m.mode;
        form.name = m.name;
        form.description = m.description;
        form.icon = m.icon;
        // The player counts are held as text, since the form must be able to keep input that is
        // not a number yet.
        form.minPlayers = std::to_string(m.min_players);
        form.maxPlayers = std::to_string(m.max_players);
        form.ranked = m.ranked;
        // Treats the ID of an existing mode as typed by hand, so that renaming the mode does not
        // derive a new one.
        form.modeEdited = true;
    }
    gameModeForm = form;
    openConfigDialog(Dialog::GameModeEditor);
}

// Builds the record aside and hands it over at the very end, so a failed check leaves the working
// set as it was and puts its message into the form.
bool DeveloperTab::applyGameModeEditor() {
    GameModeForm& form = gameModeForm;
    std::vector<GameMode>& rows = gameModeEdits.items;
    int const at = rowOfKey(rows, form.index, form.mode, modeId);
    auto fail = [&](std::string message) {
        form.error = std::move(message);
        return false;
    };
    GameMode m;
    // An existing row is the starting point, so a field the form does not carry keeps its value.
    // The form's own fields are overwritten below.
    if (at >= 0) {
        m = rows[static_cast<std::size_t>(at)];
    } else {
        m.min_players = 1;
        m.max_players = 1;
    }
    m.mode = trimText(form.mode);
    m.name = trimText(form.name);
    m.description = trimText(form.description);
    m.icon = form.icon;
    m.ranked = form.ranked;
    std::optional<std::int64_t> const minPlayers = parseInteger(form.minPlayers);
    std::optional<std::int64_t> const maxPlayers = parseInteger(form.maxPlayers);
    // Both numbers are required. Unlike the limits of a leaderboard, blank text has no meaning of
    // its own here.
    if (!minPlayers || !maxPlayers) return fail("Enter the minimum and maximum number of players as whole numbers.");
    // Clamped before narrowing to 32 bits, where 4294967298 would turn into 2; here it becomes
    // 1000. The lower bound of -1 keeps a negative entry negative, so -7 reaches the validator as
    // -1 and not as 0.
    m.min_players = static_cast<std::int32_t>(std::clamp<std::int64_t>(*minPlayers, -1, 1000));
    m.max_players = static_cast<std::int32_t>(std::clamp<std::int64_t>(*maxPlayers, -1, 1000));
    if (!m.icon.empty() && zui::iconByName(m.icon) == 0) return fail("Choose an icon from the list.");
    // `at` excludes the row being edited from the search. The validator below gets a set of one
    // and could not see a duplicate.
    if (keyTaken(rows, at, m.mode, modeId)) return fail("Another mode already uses this mode ID.");
    if (std::string const message = validateGameModes({m}); !message.empty()) return fail(message);
    modeSet(*this).accept(at, std::move(m));
    return true;
}

void DeveloperTab::removeGameMode(int index) {
    modeSet(*this).remove(index, [](GameMode const& m) { return m.name; }, "Save to apply.");
}

void DeveloperTab::discardGameModes() { modeSet(*this).discard(); }

// Validates the whole working set, so loaded rows that did not pass through the editor are checked
// as well before the save is offered.
void DeveloperTab::confirmSaveGameModes() {
    modeSet(*this).confirm(validateGameModes(gameModeEdits.items), Dialog::SaveGameModes);
}

// The answer to the request, not the list sent, is handed on as the saved set. Errors are turned
// into text by readableError.
void DeveloperTab::saveGameModes() {
    modeSet(*this).save(
        &DevApi::putModes,
        [this](std::vector<GameMode> saved, bool current) {
            // Reads the size before the next statement moves the list.
            toast("Modes saved", plural(static_cast<long long>(saved.size()), "mode", "modes"),
                  zui::ToastKind::Success);
            modeSet(*this).keepSaved(std::move(saved), current);
        },
        &readableError);
}

// Draws the editor when that is the open dialog, and the save confirmation for any other value.
// Call it just for these two dialogs.
void DeveloperTab::buildModeDialogs(zui::Ui& ui) {
    auto const& t = zui::theme();
    if (dialog == Dialog::GameModeEditor) {
        GameModeForm& form = gameModeForm;
        bool const isNew = form.index < 0;
        zui::DialogOptions options;
        options.title = isNew ? "Add mode" : "Edit mode";
        options.width = 600;
        options.onDismiss = [this] { closeDialog(); };
        zui::dialog(ui, "gmode", options, [&] {
            zui::TextFieldOptions name;
            name.label = "Name";
            name.placeholder = "Ranked duel";
            // Derives the ID while the name is typed: "Co-op (4 players)" gives "co_op_4_players".
            // Both conditions are needed, so that neither an existing mode nor an ID typed by hand
            // is overwritten.
            name.onChange = [this] {
                if (gameModeForm.index < 0 && !gameModeForm.modeEdited)
                    gameModeForm.mode = modeIdFromName(gameModeForm.name);
                requestRebuild();
            };
            zui::textField(ui, "name", &form.name, name);
            if (isNew) {
                zui::TextFieldOptions key;
                key.label = "Mode ID (used by your game)";
                key.placeholder = "ranked_duel";
                key.onChange = [this] {
                    // Typing an ID stops the derivation, and clearing the field starts it again:
                    // with the ID emptied, the next change of the name fills it in anew.
                    gameModeForm.modeEdited = !gameModeForm.mode.empty();
                    requestRebuild();
                };
                zui::textField(ui, "key", &form.mode, key);
                ui.text("hint",
                        "Lowercase letters, digits and underscores. Your game and servers send this ID; it can't be "
                        "changed later.",
                        12, zui::kFontRegular, t.textFaint, 2);
            } else {
                // An existing ID is shown as plain text, in line with the hint that it cannot be
                // changed later.
                keyValueRow(ui, "key", "Mode ID", form.mode)->rawIdOk = true;
            }
            zui::TextFieldOptions desc;
            desc.label = "Description (optional)";
            desc.placeholder = "Two players, best of three rounds";
            zui::textField(ui, "desc", &form.description, desc);
            // Passes the address of a tab member, which stays valid while the icon picker takes
            // the place of this dialog.
            iconField(ui, "iconpick", &form.icon, kGamepad, "Icon");
            ui.begin("pl", zui::Style{}.row().spacing(16));
            zui::TextFieldOptions min;
            min.label = "Minimum players";
            min.placeholder = "1";
            formField(ui, "min", &form.minPlayers, min);
            zui::TextFieldOptions max;
            max.label = "Maximum players";
            max.placeholder = "4";
            formField(ui, "max", &form.maxPlayers, max);
            ui.end();
            zui::toggle(ui, "ranked", "Ranked", "Matches in this mode count towards player ratings", &form.ranked, {});
            formError(ui, "err", form.error);
            allowIdentifiers(ui, "err/t");
        }, [&] { editorFooter(ui, isNew, [this] { return applyGameModeEditor(); }); });
        return;
    }
    // Worked out from the saved and the working set on each build, so the lists below match what
    // Save would change.
    SetSummary const summary = summarizeGameModes(gameModes.value, gameModeEdits.items);
    SaveDialogText text;
    text.id = "savegm";
    text.title = "Save modes?";
    text.body = "Replaces all modes of " + dialogGameName() + " (" +
                plural(static_cast<long long>(gameModeEdits.items.size()), "mode", "modes") + ").";
    text.confirm = "Save modes";
    // The added and removed rows appear in every case; the notice about players appears when at
    // least one mode is removed.
    modeSet(*this).saveDialog(ui, text, [&] {
        keyValueRow(ui, "added", "Added", joinComma(summary.added));
        keyValueRow(ui, "removed", "Removed", joinComma(summary.removed));
        if (!summary.removed.empty())
            noticeRow(ui, "arch", zui::iconByName("info"), kWarning, "Removed modes are no longer shown to players.");
    }, [this] { saveGameModes(); });
}

} // namespace zg::features::developer
