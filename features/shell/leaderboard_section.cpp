// The game page's Leaderboards tab: the board choice, the scope, the ranking table and the
// player's own rank.
#include "features/model/app_model.h"
#include "features/shell/browse_text.h"
#include "features/shell/browse_widgets.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tabs.h"

namespace zg::features {

// Draws in order: board definitions, board choice, scope and refresh controls, then the table of
// one ranking page. Each stage returns early while its data is missing, and the controls come
// before the page check, so the player can still change board or scope while a page loads or has
// failed.
void Shell::leaderboardSection(zui::Ui& ui, std::string const& gameId) {
    zui::Theme const& th = zui::theme();
    auto const& defs = model.leaderboards[gameId];
    // An error shows only while no definitions are ready, and its retry is the only request for
    // them made here; with neither value nor error there is just the spinner.
    if (!defs.ready) {
        if (defs.error) errorState(ui, "lb-err", *defs.error, [this, gameId] { model.refreshLeaderboards(gameId); });
        else zui::spinner(ui, "lb-load", 16);
        return;
    }
    // A copy, so `board` below stays a valid reference for the whole call even if the model's list
    // changes meanwhile.
    std::vector<model::LeaderboardDef> const boards = defs.value;
    if (boards.empty()) {
        zui::emptyState(ui, "lb-none", zui::iconByName("award"), "No leaderboards", "This game doesn't publish leaderboards.");
        return;
    }

    // The stored key, not an index, decides the board. With keys a, b, c a stored "c" selects 2; a
    // key this game doesn't have selects 0 and stays stored; an empty key selects 0 and becomes
    // "a".
    std::size_t selected = 0;
    for (std::size_t i = 0; i < boards.size(); ++i)
        if (boards[i].key == leaderboardKey) selected = i;
    if (leaderboardKey.empty()) leaderboardKey = boards[selected].key;
    model::LeaderboardDef const& board = boards[selected];
    // The number is the index of the scope tab drawn below: 1 is Friends, anything else Global.
    // Reordering those labels means changing this test too.
    std::string const scope = leaderboardScope == 1 ? "friends" : "global";
    std::string const pageKey = AppModel::leaderboardKey(gameId, board.key, scope);
    // Has to run before the [] lookup further down: on a standard map that lookup adds the missing
    // entry, and this test would then never ask for the page.
    if (!model.leaderboardPages.contains(pageKey)) model.refreshLeaderboard(gameId, board.key, scope);

    // Up to 6 boards are chips; from 7 on the dropdown in the control row takes their place, so
    // one chooser is drawn, not both.
    if (boards.size() <= 6) {
        ui.begin("boards", zui::Style{}.row().wrapping().spacing(8));
        for (std::size_t i = 0; i < boards.size(); ++i) {
            int icon = zui::iconByName(boards[i].icon);
            // An icon number of 0 counts as not found and falls back to the award icon.
            zui::chip(ui, "b" + std::to_string(i), icon != 0 ? icon : zui::iconByName("award"), boards[i].name, i == selected,
                      [this, key = boards[i].key] {
                          leaderboardKey = key;
                          redraw();
                      });
        }
        ui.end();
    }
    ui.begin("lbctl", zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
    if (boards.size() > 6) {
        ui.begin("dd", zui::Style{}.column().w(320));
        // Set again from the key on each build, so the index can't drift from leaderboardKey. The
        // dropdown gets the address of this member, which outlives the call, unlike `selected`.
        leaderboardPick = static_cast<int>(selected);
        std::vector<std::string> names;
        std::vector<std::string> keys;
        for (model::LeaderboardDef const& b : boards) {
            names.push_back(b.name);
            keys.push_back(b.key);
        }
        // The callback owns its copy of the keys, so the picked index is read against the list
        // that was drawn, with its range checked first.
        zui::dropdown(ui, "board", "Leaderboard", names, &leaderboardPick, [this, keys](int i) {
            if (i < 0 || static_cast<std::size_t>(i) >= keys.size()) return;
            leaderboardKey = keys[static_cast<std::size_t>(i)];
            redraw();
        });
        ui.end();
    }
    zui::tabs(ui, "scope", {"Global", "Friends"}, &leaderboardScope, {});
    ui.box("f", zui::Style{}.wGrow());
    // Game, key and scope are captured by value because `board` and `scope` are locals, gone by
    // the time of the click.
    zui::iconButton(ui, "refresh", zui::iconByName("refresh-cw"), "Refresh",
                    [this, gameId, key = board.key, scope] { model.refreshLeaderboard(gameId, key, scope); });
    ui.end();

    auto const& page = model.leaderboardPages[pageKey];
    if (!page.ready) {
        if (page.error)
            errorState(ui, "lbp-err", *page.error, [this, gameId, key = board.key, scope] { model.refreshLeaderboard(gameId, key, scope); });
        else zui::spinner(ui, "lbp", 16);
        return;
    }
    auto const& rows = page.value.items;
    if (rows.empty()) {
        zui::emptyState(ui, "lbp-empty", zui::iconByName("award"), "No scores yet",
                        scope == "friends" ? "None of your friends has a score here yet." : "Be the first on the board.");
        return;
    }
    std::optional<model::User> const me = model.user();
    bool ownListed = false;
    ui.begin("table", zui::Style{}.column().spacing(2));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        model::LeaderboardEntry const& e = rows[i];
        // Without a signed-in user no row counts as the player's own.
        bool own = me && e.user.id == me->id;
        ownListed = ownListed || own;
        zui::Node* row = ui.begin("e" + std::to_string(i), zui::Style{}.row().h(52).pad(16, 0).spacing(16).alignItems(zui::Align::Center));
        row->radius = 10;
        // The player's own row keeps its raised colour whatever its position; the others
        // alternate, with index 0, 2, 4 on the surface colour and odd ones on a default Color.
        row->background = own ? th.surfaceRaised : i % 2 == 0 ? th.surface : zui::Color{};
        row->hoverBackground = th.surfaceHover;
        row->focusable = row->clickable = true;
        row->role = zui::Role::ListRow;
        row->extras().label = "#" + std::to_string(e.rank) + " " + e.user.display_name;
        row->extras().onClick = [this, id = e.user.id] { navigate(Page::Profile, id); };
        // The fixed, unshrinking width lines the names up under each other. The accent follows the
        // entry's rank and not the row index, so several rows sharing rank 3 all get it.
        ui.text("rank", "#" + std::to_string(e.rank), 14, 3, e.rank <= 3 ? th.accent : th.textMuted, 1)->style.w(56).noShrink();
        zui::avatar(ui, "av", serverUrl(hooks.apiBase, e.user.avatar_url), e.user.display_name, 30, {});
        ui.text("name", own ? e.user.display_name + "  (you)" : e.user.display_name, 14, own ? 2 : 1, th.text, 1)->style.wGrow();
        ui.text("val", formatScore(e.value, board.format), 14, 2, th.text, 1)->style.shrink = false;
        ui.end();
    }
    // Adds the player's rank only when the rows above don't hold it: with ranks 1 to 50 listed and
    // the player at 120, the line starts "Your rank: #120". It must stay before the end() that
    // closes the table.
    if (page.value.me && !ownListed)
        ui.text("me", "Your rank: #" + std::to_string(page.value.me->rank) + " · " + formatScore(page.value.me->value, board.format),
                13, 1, th.textMuted, 1);
    ui.end();
}

} // namespace zg::features
