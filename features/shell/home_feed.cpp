// The home page's feed: friends online, recent achievements and platform news. Each is a
// virtual grid whose builder owns a copy of what it shows.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "platform/system.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

#include <memory>

namespace zg::features {

namespace {

// Turns three lists of the model into sections of the home page. Each builder returns before it
// opens a node when it has nothing to show, so an empty section leaves no header behind. Otherwise
// it fills a shared vector, opens a column, adds a header and hands the grid a callback that
// builds item i from that vector. The callback holds the shared pointer, so the items stay valid
// and in step with the count given to the grid even if the model's list changes meanwhile. Click
// handlers copy the id or address they need and do not refer back to the item.
struct FriendCard {
    std::string userId;
    std::string avatarUrl;
    std::string displayName;
    std::string statusText;
    bool away = false;
};

// Neither a column count nor an aspect is given, so the two sizes passed in decide the cell: at
// least 260 wide with a height of 64 for friends and achievements, 360 and 156 for news.
zui::GridSpec feedGrid(float minWidth, float height, float gap) {
    zui::GridSpec spec;
    spec.columns = 0;
    spec.minColumnWidth = minWidth;
    spec.itemAspect = 0;
    spec.extraHeight = height;
    spec.gap = gap;
    return spec;
}

} // namespace

// Shows up to eight friends in the order the model lists them; nothing is sorted here.
void Shell::buildHomeFriends(zui::Ui& ui) {
    auto cards = std::make_shared<std::vector<FriendCard>>();
    for (model::Friend const& f : model.friends.value) {
        std::string const& state = f.presence.state;
        // Skipped before the limit is checked, so hidden friends take up no place: of ten friends
        // with three offline, seven cards remain. An invisible friend is treated exactly like an
        // offline one.
        if (state == "offline" || state == "invisible") continue;
        if (cards->size() == 8) break;
        // Away is kept apart from the text because a friend's own status replaces the word "Away":
        // with the status "Lunch" the card reads "Lunch" and still gets the away colour.
        FriendCard card{f.user.id, serverUrl(hooks.apiBase, f.user.avatar_url), f.user.display_name, {}, state == "away"};
        // The first match wins: a running game hides the friend's own status, and that status
        // hides the plain "Away" or "Online". An unknown state without a status reads "Online".
        if (state == "in_game") card.statusText = "Playing " + model.gameTitle(f.presence.game_id);
        else if (!f.presence.status.empty()) card.statusText = f.presence.status;
        else if (card.away) card.statusText = "Away";
        else card.statusText = "Online";
        cards->push_back(std::move(card));
    }
    if (cards->empty()) return;
    ui.begin("friends", zui::Style{}.column().spacing(16));
    zui::sectionHeader(ui, "h", "Friends online", "All friends", [this] { navigate(Page::Friends, {}); });
    // The callback keeps this and a reference to the caller's Ui, so both must outlive the grid's
    // use of it; only the cards are shared.
    zui::Node* grid = ui.virtualGrid("grid", zui::Style{}.column(), feedGrid(260, 64, 12), static_cast<int>(cards->size()),
                                     [this, &ui = ui, cards](int i) {
                                         zui::Theme const& th = zui::theme();
                                         FriendCard const& c = (*cards)[static_cast<std::size_t>(i)];
                                         zui::ListRowOptions row;
                                         row.image = c.avatarUrl;
                                         row.title = c.displayName;
                                         row.subtitle = c.statusText;
                                         row.presence = c.away ? th.presenceAway : th.presenceOnline;
                                         // The id is copied into the handler, which may run long
                                         // after c has gone out of scope.
                                         zui::listRow(ui, "f", row, [this, id = c.userId] { navigate(Page::Profile, id); })
                                             ->background = th.surface;
                                     });
    grid->focusScope = true;
    ui.end();
}

void Shell::buildHomeAchievements(zui::Ui& ui) {
    auto const& all = model.recentAchievements.value;
    if (all.empty()) return;
    // The end is clamped to the list's size, so the copy never reads past it: nine entries give
    // six, four give four. The entries taken are the first ones in the model's order.
    auto shown = std::make_shared<std::vector<model::RecentAchievement>>(all.begin(),
                                                                        all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(6, all.size())));
    ui.begin("ach", zui::Style{}.column().spacing(16));
    zui::sectionHeader(ui, "h", "Recent achievements");
    zui::Node* grid = ui.virtualGrid("grid", zui::Style{}.column(), feedGrid(260, 64, 12), static_cast<int>(shown->size()),
                                     [this, &ui = ui, shown](int i) {
                                         zui::Theme const& th = zui::theme();
                                         model::RecentAchievement const& a = (*shown)[static_cast<std::size_t>(i)];
                                         zui::ListRowOptions row;
                                         if (!a.icon.empty()) {
                                             // A lookup result of 0 counts as an unknown name and
                                             // falls back to the trophy. A named icon takes
                                             // precedence over icon_url, which is used only when
                                             // the name is empty.
                                             int icon = zui::iconByName(a.icon);
                                             row.icon = icon != 0 ? icon : zui::iconByName("trophy");
                                         } else if (!a.icon_url.empty()) {
                                             row.image = serverUrl(hooks.apiBase, a.icon_url);
                                         } else {
                                             row.icon = zui::iconByName("trophy");
                                         }
                                         row.title = a.name;
                                         // An entry without a game name has it looked up by id.
                                         // The age is worked out when the row is built, so a row
                                         // built later shows a later age.
                                         row.subtitle = (a.game_name.empty() ? model.gameTitle(a.game_id) : a.game_name) + " · " +
                                                        formatTimeAgo(a.unlocked_at, unixNow());
                                         zui::listRow(ui, "a", row, [this, id = a.game_id] { navigate(Page::Game, id); })
                                             ->background = th.surface;
                                     });
    grid->focusScope = true;
    ui.end();
}

void Shell::buildHomeNews(zui::Ui& ui) {
    auto const& all = model.announcements.value;
    if (all.empty()) return;
    // Every announcement is copied, with no limit like the eight friends or six achievements.
    auto news = std::make_shared<std::vector<model::Announcement>>(all);
    ui.begin("news", zui::Style{}.column().spacing(16));
    zui::sectionHeader(ui, "h", "News");
    ui.virtualGrid("grid", zui::Style{}.column(), feedGrid(360, 156, 20), static_cast<int>(news->size()),
                   [this, &ui = ui, news](int i) {
                       zui::Theme const& th = zui::theme();
                       model::Announcement const& n = (*news)[static_cast<std::size_t>(i)];
                       zui::Node* card = ui.begin("card", zui::Style{}.column().fill().pad(24).spacing(8));
                       card->background = th.surface;
                       card->hoverBackground = th.surfaceRaised;
                       card->radius = 14;
                       // A game takes precedence over a link: with both set, the card opens the
                       // game page and the link is not used. With neither, no handler is set.
                       if (!n.game_id.empty()) {
                           card->extras().onClick = [this, id = n.game_id] { navigate(Page::Game, id); };
                       } else if (!n.url.empty()) {
                           card->extras().onClick = [this, url = serverUrl(hooks.apiBase, n.url)] {
                               // Only web links are handed to the browser; failing to open one is
                               // not worth a notice.
                               if (!url.empty() && model.services.system) (void)model.services.system->openUrl(url);
                           };
                       }
                       // Only a card with a handler becomes clickable and focusable, so keyboard
                       // and pad focus does not stop on plain news. As a button it also needs a
                       // label, and the title serves as one.
                       if (card->extrasOrEmpty().onClick) {
                           card->clickable = card->focusable = true;
                           card->cursor = 1;
                           card->role = zui::Role::Button;
                           card->extras().label = n.title;
                       }
                       ui.text("date", formatTimeAgo(n.published_at, unixNow()), 12, 1, th.textFaint, 1);
                       ui.text("title", n.title, 17, 2, th.text, 2);
                       ui.text("body", n.body, 13, 0, th.textMuted, 3);
                       ui.end();
                   });
    ui.end();
}

} // namespace zg::features
