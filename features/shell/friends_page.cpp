// The Friends page: its header, the tab strip and the friends list.
#include "features/model/app_model.h"
#include "features/shell/friend_presence.h"
#include "features/shell/friends_tabs.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "services/game_runner.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tabs.h"

#include <algorithm>

namespace zg::features {

namespace {

// A count of 0 leaves the label bare: "Requests" with 0 stays "Requests", and with 3 it becomes
// "Requests (3)".
std::string withCount(const char* label, std::size_t n) {
    return n == 0 ? std::string(label) : std::string(label) + " (" + std::to_string(n) + ")";
}

void buildFriendRow(Shell& shell, zui::Ui& ui, int index, const model::Friend& f,
                    const std::vector<services::RunningGame>& running) {
    const std::string& state = f.presence.state;
    // The callbacks below outlive this build, so they capture these copies and not the reference
    // to the friend.
    std::string id = f.user.id, name = f.user.display_name;
    ui.begin("f" + std::to_string(index), zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
    zui::ListRowOptions row;
    row.image = serverUrl(shell.hooks.apiBase, f.user.avatar_url);
    row.title = name;
    // Rank 0 is handled here because the text needs the game's title, which presenceWords does not
    // have.
    row.subtitle = presenceRank(state) == 0 ? "Playing " + shell.model.gameTitle(f.presence.game_id) : presenceWords(state);
    // The friend's own status follows the state, as in "Away · back soon".
    if (!f.presence.status.empty()) row.subtitle += " · " + f.presence.status;
    row.presence = presenceColor(state);
    row.chevron = true;
    Shell* s = &shell;
    growing(zui::listRow(ui, "row", row, [s, id] { s->navigate(Shell::Page::Profile, id); }));

    // The invite button needs a game running on this side, since the invite names that game.
    if (!running.empty() && state != "offline") {
        // With several games running, the invite is for the first in the list. The id is fixed
        // when the row is built, so the click sends the same game that the button's label names.
        std::string gameId = running.front().gameId;
        zui::iconButton(ui, "invite", zui::iconByName("send"), "Invite to " + shell.model.gameTitle(gameId),
                        [s, id, name, gameId] {
                            s->model.services.platformApi->sendInvite(id, gameId, "", sessionGuarded(s->alive, s->model, [s, name](Result<bool> r) {
                                if (r) s->toast("Invite sent", name, zui::ToastKind::Success);
                                else s->toast("Couldn't send invite", r.error().message, zui::ToastKind::Error);
                            }));
                        });
    }
    // Remove and Block only open a dialog. Both fill the same three fields, so the kind, the id
    // and the name have to be set together before the redraw.
    zui::iconButton(ui, "remove", zui::iconByName("user-minus"), "Remove friend", [s, id, name] {
        s->dialog = Shell::Dialog::RemoveFriend;
        s->dialogTarget = id;
        s->dialogTargetName = name;
        s->redraw();
    });
    zui::iconButton(ui, "block", zui::iconByName("ban"), "Block", [s, id, name] {
        s->dialog = Shell::Dialog::Block;
        s->dialogTarget = id;
        s->dialogTargetName = name;
        s->redraw();
    });
    ui.end();
}

void buildFriendsList(Shell& shell, zui::Ui& ui) {
    const auto& friends = shell.model.friends;
    Shell* s = &shell;
    // Ready is tested first, so a list that is ready stays on screen even if an error or a running
    // load is recorded beside it.
    if (friends.ready) {
        if (friends.value.empty()) {
            zui::emptyState(ui, "empty", zui::iconByName("user-plus"), "No friends yet",
                            "Add friends by their handle to see what they're playing.", "Add a friend", [s] {
                                // 2 is the position of "Add friend" in the tab strip of
                                // buildFriends.
                                s->friendsTab = 2;
                                s->redraw();
                            });
            return;
        }
        // Pointers into the model's list, used only within this build and not kept.
        std::vector<const model::Friend*> order = friendsInPresenceOrder(friends.value);
        // Fetched once for all rows. Without a game runner it stays empty, and no row gets an
        // invite button.
        std::vector<services::RunningGame> running;
        if (shell.model.services.gameRunner) running = shell.model.services.gameRunner->running();
        ui.begin("list", zui::Style{}.column().spacing(6));
        for (std::size_t i = 0; i < order.size(); ++i) buildFriendRow(shell, ui, static_cast<int>(i), *order[i], running);
        ui.end();
        return;
    }
    // An error shows only when no load is running, so pressing "Try again" can give way to the
    // spinner. The spinner also covers the time before a first result.
    if (friends.error && !friends.loading) {
        zui::emptyState(ui, "err", zui::iconByName("cloud-off"), "Couldn't load friends", friends.error->message, "Try again",
                        [s] { s->model.refreshFriends(); });
        return;
    }
    zui::spinner(ui, "load", 16);
}

} // namespace

void Shell::buildFriends(zui::Ui& ui) {
    const auto& list = model.friends.value;
    // The online count uses countsAsOnline and not the rank, so friends who are away or do not
    // want to be disturbed are included.
    std::size_t online = std::count_if(list.begin(), list.end(), [](const model::Friend& f) { return countsAsOnline(f.presence.state); });
    buildHeader(ui, "Friends",
                std::to_string(list.size()) + (list.size() == 1 ? " friend · " : " friends · ") + std::to_string(online) + " online");

    // A read time of 0 marks a notification as unread.
    std::size_t unread = std::count_if(model.notifications.value.begin(), model.notifications.value.end(),
                                       [](const model::Notification& n) { return n.read_at == 0; });
    // The order of the labels fixes the numbers in the switch below and in the "Add a friend"
    // button. The strip gets a pointer to friendsTab, so the switch comes after it and reads the
    // current value.
    zui::tabs(ui, "tabs",
              {"Friends", withCount("Requests", model.friendRequests.value.incoming.size()), "Add friend",
               withCount("Notifications", unread), "Blocked"},
              &friendsTab, {});
    switch (friendsTab) {
    case 1: buildFriendRequestsTab(*this, ui); break;
    case 2: buildAddFriendTab(*this, ui); break;
    case 3:
        // The approval card is built first so that it sits above the feed in the same tab.
        buildDeviceApprovalCard(*this, ui);
        buildNotificationsFeed(*this, ui);
        break;
    case 4: buildBlockedTab(*this, ui); break;
    // Tab 0 and any number outside 1 to 4 show the friends list.
    default: buildFriendsList(*this, ui); break;
    }
}

} // namespace zg::features
