// The Requests tab: received requests to accept or decline, sent ones to cancel.
#include "features/model/app_model.h"
#include "features/shell/friends_tabs.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

namespace zg::features {

namespace {

// Sends one answer for a request. The action serves as the API value and as the verb in the error
// toast, "Couldn't decline the request", so a new action has to work as both.
void respond(Shell* s, std::string requestId, std::string action) {
    s->model.services.platformApi->respondFriendRequest(requestId, action, sessionGuarded(s->alive, s->model, [s, action](Result<bool> r) {
        // Only a failure or an accepted request shows a toast; a successful decline or cancel
        // stays silent.
        if (!r) s->toast("Couldn't " + action + " the request", r.error().message, zui::ToastKind::Error);
        else if (action == "accept") s->toast("You're now friends", "", zui::ToastKind::Success);
        // Runs after a failure as well, so the lists are asked for again whatever the answer was.
        s->model.reloadFriendsAfterChange();
    }));
}

zui::ButtonOptions small(zui::ButtonVariant variant) {
    zui::ButtonOptions o;
    o.variant = variant;
    o.size = zui::ButtonSize::Small;
    return o;
}

} // namespace

void buildFriendRequestsTab(Shell& shell, zui::Ui& ui) {
    const model::FriendRequests& requests = shell.model.friendRequests.value;
    // The empty notice needs both lists to be empty. With only one filled, the other's section is
    // left out together with its header.
    if (requests.incoming.empty() && requests.outgoing.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("user-plus"), "No pending requests");
        return;
    }
    Shell* s = &shell;
    // One reading of the clock for all received rows, so their ages are comparable.
    std::int64_t now = zg::unixNow();
    if (!requests.incoming.empty()) {
        zui::sectionHeader(ui, "in-h", "Received");
        ui.begin("in", zui::Style{}.column().spacing(6));
        for (std::size_t j = 0; j < requests.incoming.size(); ++j) {
            const model::FriendRequest& r = requests.incoming[j];
            // Copied because r refers into the model's list, which a reload may replace before a
            // button is clicked.
            std::string requestId = r.id, senderId = r.user.id;
            ui.begin("r" + std::to_string(j), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
            zui::ListRowOptions row;
            row.image = serverUrl(shell.hooks.apiBase, r.user.avatar_url);
            row.title = r.user.display_name;
            row.subtitle = "@" + r.user.handle + " · " + zg::formatTimeAgo(r.created_at, now);
            // A click on the row opens the sender's profile; the two answers have buttons of their
            // own.
            growing(zui::listRow(ui, "row", row, [s, senderId] { s->navigate(Shell::Page::Profile, senderId); }));
            zui::button(ui, "accept", "Accept", [s, requestId] { respond(s, requestId, "accept"); }, small(zui::ButtonVariant::Primary));
            zui::button(ui, "decline", "Decline", [s, requestId] { respond(s, requestId, "decline"); },
                        small(zui::ButtonVariant::Secondary));
            ui.end();
        }
        ui.end();
    }
    if (!requests.outgoing.empty()) {
        zui::sectionHeader(ui, "out-h", "Sent");
        ui.begin("out", zui::Style{}.column().spacing(6));
        for (std::size_t i = 0; i < requests.outgoing.size(); ++i) {
            const model::FriendRequest& r = requests.outgoing[i];
            std::string requestId = r.id;
            // These row ids start again at "r0", as the received ones do, but sit inside "out"
            // instead of "in".
            ui.begin("r" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
            zui::ListRowOptions row;
            row.image = serverUrl(shell.hooks.apiBase, r.user.avatar_url);
            row.title = r.user.display_name;
            row.subtitle = "Pending";
            // Sent rows get no click action, unlike the received ones, so Cancel is the only thing
            // to press.
            growing(zui::listRow(ui, "row", row));
            // Withdrawing a request takes the same path as answering one, including the reload at
            // the end.
            zui::button(ui, "cancel", "Cancel", [s, requestId] { respond(s, requestId, "cancel"); }, small(zui::ButtonVariant::Ghost));
            ui.end();
        }
        ui.end();
    }
}

} // namespace zg::features
