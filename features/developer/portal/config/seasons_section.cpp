// The seasons of the saved season boards on the leaderboards page, and the dialog that
// schedules a new one. Seasons are created one at a time; this page never edits them.
#include "features/developer/portal/config/config_kit.h"
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/text_helpers.h"
#include "core/format.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {

namespace {

constexpr int kCalendar = 0xE067;

// Decides which boards get a card and which may load seasons. The leaderboards answer in reload()
// tests the same string on its own, so both places must change together.
bool isSeasonBoard(Leaderboard const& b) { return b.period == "season"; }

// Draws one board's card in one of four states, tested in this order: loading, error, empty, list
// of seasons. `i` serves just to give the card a distinct id, and `now` is passed in so that all
// cards of a frame judge their seasons against the same moment.
void seasonCard(DeveloperTab& tab, zui::Ui& ui, Leaderboard const& board, int i, std::int64_t now) {
    auto const& t = zui::theme();
    DeveloperTab::card(ui, "season" + std::to_string(i), [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("t", board.name, 15, zui::kFontSemiBold, t.text, 2)->style.wGrow(1);
        zui::ButtonOptions options;
        options.size = zui::ButtonSize::Small;
        options.icon = kCalendar;
        // The click handler gets its own copy of the key, because `board` refers into the
        // leaderboards list and dies when that list is replaced.
        std::string const key = board.key;
        zui::Node* button = zui::button(ui, "new", "New season", [&tab, key] { tab.openSeasonDialog(key); }, options);
        button->extras().label = "Schedule season for " + key;
        ui.end();
        // A find instead of operator[], so drawing does not create an entry for a board that has
        // not been requested.
        auto const entry = tab.seasons.find(board.key);
        // `loading` is not consulted: a board loaded once keeps showing its seasons while a reload
        // runs. After a failed first load, a retry clears the error and this text appears again.
        if (entry == tab.seasons.end() || (!entry->second.loaded && entry->second.error.empty())) {
            ui.text("ld", "Loading seasons…", 13, zui::kFontRegular, t.textFaint, 1);
            return;
        }
        Load<std::vector<Season>> const& slot = entry->second;
        // Tested before the list, so a failed reload shows its error even though the slot still
        // holds the earlier seasons.
        if (!slot.error.empty()) {
            ui.text("err", slot.error, 13, zui::kFontRegular, t.accent, 1)->ellipsisOk = true;
            return;
        }
        if (slot.value.empty()) {
            ui.text("none", "No seasons yet: scores are only accepted while a season is running.", 13,
                    zui::kFontRegular, t.textMuted, 2);
            return;
        }
        for (std::size_t j = 0; j < slot.value.size(); ++j) {
            Season const& s = slot.value[j];
            // A card too narrow for the whole line puts the dates under the name.
            zui::Style line = zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Center);
            line.minHeight = 40;
            ui.begin("s" + std::to_string(j), line);
            DeveloperTab::tableCell(ui, "n", s.name, 0, t.text, zui::kFontMedium, 14);
            zui::Node* range = ui.text("r", seasonRange(s), 13, zui::kFontRegular, t.textMuted, 2);
            range->style.wGrow(1);
            range->style.minWidth = 160;
            range->style.maxWidth = 300;
            // The fixed width that does not shrink gives every chip the same room, whatever its
            // text.
            ui.begin("st", zui::Style{}.row().w(90).noShrink().alignItems(zui::Align::Center));
            // The state is worked out from `now` at each build, so a chip can change without the
            // seasons being loaded again.
            DeveloperTab::statusChip(ui, "b", seasonState(s, now));
            ui.end();
            ui.end();
        }
    }, 18, 8);
}

} // namespace

// Works from the loaded boards, not the working copy, so a season board that has not been saved
// yet gets no card. The collected pointers are good for this call alone, as they point into
// `leaderboards.value`.
void DeveloperTab::buildSeasons(zui::Ui& ui, std::int64_t now) {
    std::vector<Leaderboard const*> boards;
    for (Leaderboard const& b : leaderboards.value)
        if (isSeasonBoard(b)) boards.push_back(&b);
    // Without a season board the section header is left out as well.
    if (boards.empty()) return;
    zui::sectionHeader(ui, "seasons-h", "Seasons");
    for (std::size_t i = 0; i < boards.size(); ++i) seasonCard(*this, ui, *boards[i], static_cast<int>(i), now);
}

// Requests the seasons of one board. A key that is not a season board in the loaded set, or a
// missing game selection, ends the call before any slot is touched.
void DeveloperTab::loadSeasons(std::string const& key) {
    bool seasonBoard = false;
    for (Leaderboard const& b : leaderboards.value)
        if (b.key == key && isSeasonBoard(b)) seasonBoard = true;
    if (!seasonBoard || selectedGameId.empty()) return;
    // The first request for a board creates its entry here. Clearing the error leaves the old
    // seasons in place, to be shown until the answer lands.
    Load<std::vector<Season>>& slot = seasons[key];
    slot.loading = true;
    slot.error.clear();
    // The ticket is stored before the request goes out, because the answer compares against it. If
    // two loads of one board take tickets 7 and 8, the slot holds 8: answer 7 is dropped and
    // `loading` stays set until answer 8 arrives.
    std::uint64_t const ticket = guard.nextTicket();
    slot.ticket = ticket;
    // The answer looks its entry up again by key: the map is emptied when the game
    // changes, so it never holds on to an entry.
    api.seasons(selectedGameId, key,
                guard.guarded<std::vector<Season>>([this, key, ticket](Result<std::vector<Season>> result) {
                    auto const entry = seasons.find(key);
                    if (entry == seasons.end() || entry->second.ticket != ticket) return;
                    Load<std::vector<Season>>& current = entry->second;
                    current.loading = false;
                    if (!result) {
                        // A failure leaves `value` and `loaded` as they were.
                        current.error = errorText(result.error());
                        return;
                    }
                    current.value = std::move(*result);
                    current.loaded = true;
                }));
    requestRebuild();
}

void DeveloperTab::loadAllSeasons() {
    for (Leaderboard const& b : leaderboards.value)
        if (isSeasonBoard(b)) loadSeasons(b.key);
}

// Refills the form on every opening, so text from an earlier visit does not carry over. The
// board's key goes into `dialogTarget`, where the dialog's title and submitSeason read it back.
void DeveloperTab::openSeasonDialog(std::string const& key) {
    std::int64_t const now = zg::unixNow();
    seasonForm.name.clear();
    seasonForm.start = zg::formatIsoTime(now);
    // The proposed end is 30 days after the start: 30 × 86400 = 2592000 seconds.
    seasonForm.end = zg::formatIsoTime(now + 2592000);
    openConfigDialog(Dialog::NewSeason);
    dialogTarget = key;
}

// Sends the form for the board in `dialogTarget`. Key and name are copied first because the answer
// may arrive after the dialog was closed and reopened for another board, which overwrites both
// members.
void DeveloperTab::submitSeason() {
    std::string const key = dialogTarget;
    std::string const name = seasonForm.name;
    dialogError.clear();
    api.createSeason(selectedGameId, key, seasonForm.name, seasonForm.start, seasonForm.end,
                     guard.guardedDialog<nlohmann::json>(InFlight{&dialogBusy, &dialogTicket},
                                                        [this, key, name](Result<nlohmann::json> result, bool open) {
                                                              if (!result) {
                                                                  // With the dialog still open the error goes to its
                                                                  // error line; otherwise a toast carries it, so the
                                                                  // failure is not lost.
                                                                  if (open) dialogError = errorText(result.error());
                                                                  else toastError("Season not created", result.error());
                                                                  return;
                                                              }
                                                              if (open) closeDialog();
                                                              // The toast names the board by its display name and
                                                              // falls back to the key when that name is empty or
                                                              // the board is no longer in the list.
                                                              std::string board = key;
                                                              for (Leaderboard const& b : leaderboards.value)
                                                                  if (b.key == key && !b.name.empty()) board = b.name;
                                                              toast("Season created", trimText(name) + " on " + board,
                                                                    zui::ToastKind::Success);
                                                              // The JSON in the answer is not read, so the new
                                                              // season reaches the cards through this reload,
                                                              // which covers every season board.
                                                              loadAllSeasons();
                                                          }));
    requestRebuild();
}

// Builds the dialog from `seasonForm`, `dialogTarget` and `dialogError`. The fields get pointers
// into `seasonForm`, which is how typed text reaches submitSeason without a separate copying step.
void DeveloperTab::buildSeasonDialog(zui::Ui& ui) {
    zui::DialogOptions options;
    options.title = "New season for " + dialogTarget;
    options.body = "Seasons must not overlap. Times are RFC 3339 (UTC), e.g. 2026-12-01T00:00:00Z.";
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "season", options, [&] {
        zui::TextFieldOptions name;
        name.label = "Name";
        name.placeholder = "Season 1";
        zui::textField(ui, "name", &seasonForm.name, name);
        ui.begin("dates", zui::Style{}.row().spacing(16));
        zui::TextFieldOptions start;
        start.label = "Starts at";
        start.placeholder = "2026-12-01T00:00:00Z";
        formField(ui, "start", &seasonForm.start, start);
        zui::TextFieldOptions end;
        end.label = "Ends at";
        end.placeholder = "2027-01-01T00:00:00Z";
        formField(ui, "end", &seasonForm.end, end);
        ui.end();
        formError(ui, "err", dialogError);
        // An error text can quote a board's key, so identifiers are permitted in that one text
        // node.
        allowIdentifiers(ui, "err/t");
    }, [&] {
        standardFooter(ui, "Create season", zui::ButtonVariant::Primary, kCalendar, [this] { submitSeason(); });
    });
    // The title names the board by its key and the body shows the time format.
    for (const char* path : {"overlay/season/panel/title", "overlay/season/panel/content/body"})
        if (zui::Node* n = ui.find(path)) n->rawIdOk = true;
}

} // namespace zg::features::developer
