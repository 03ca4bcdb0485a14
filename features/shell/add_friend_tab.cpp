// The Add friend tab: a request by handle, and a player search whose results take one.
#include "features/model/app_model.h"
#include "features/shell/friends_tabs.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "ui/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/text_field.h"

namespace zg::features {

namespace {

// Both ways of asking end here: the handle field is emptied whatever the outcome.
void sendRequest(Shell* s, std::string target, bool byHandle) {
    // With byHandle true the target is the text of the handle field; with false it is the id of a
    // player found by search. The reply's string tells two successes apart: "accepted" means the
    // two are friends already, and any other value is reported as a request sent.
    s->model.services.platformApi->sendFriendRequest(target, byHandle, sessionGuarded(s->alive, s->model, [s](Result<std::string> r) {
        if (!r) s->toast("Couldn't send request", r.error().message, zui::ToastKind::Error);
        else if (*r == "accepted") s->toast("You're now friends", "", zui::ToastKind::Success);
        else s->toast("Friend request sent", "", zui::ToastKind::Success);
        s->friendHandle.clear();
        // Runs after a refusal as well, so the friend lists are fetched again whichever way the
        // request ended.
        s->model.reloadFriendsAfterChange();
        s->redraw();
    }));
}

void sendByHandle(Shell* s) {
    // Enter in the field and the Send button both come through here, so this one check keeps an
    // empty handle from being sent by either.
    if (s->friendHandle.empty()) return;
    sendRequest(s, s->friendHandle, true);
}

void search(Shell* s) {
    s->model.services.platformApi->searchPlayers(s->playerQuery, sessionGuarded(s->alive, s->model, [s](Result<std::vector<model::Player>> r) {
        // A successful reply replaces the whole list, even with an empty one. After a failure the
        // earlier results stay on the page.
        if (r) s->playerResults = std::move(*r);
        else s->toast("Search failed", r.error().message, zui::ToastKind::Error);
        s->redraw();
    }));
}

} // namespace

// Draws from the Shell's friendHandle, playerQuery and playerResults. Searching only fills
// playerResults when the reply comes, and the redraw after it brings the rows onto the page.
void buildAddFriendTab(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    // The button goes under the field when the page is too narrow for both.
    ui.begin("add", zui::Style{}.row().wrapping().spacing(12).alignItems(zui::Align::End));
    zui::TextFieldOptions handle;
    handle.label = "Add by handle";
    handle.placeholder = "Their handle, e.g. alice";
    handle.icon = zui::iconByName("user-plus");
    handle.width = 360;
    handle.onSubmit = [s] { sendByHandle(s); };
    zui::textField(ui, "handle", &shell.friendHandle, handle);
    zui::ButtonOptions send;
    send.variant = zui::ButtonVariant::Primary;
    send.size = zui::ButtonSize::Medium;
    send.icon = zui::iconByName("send");
    zui::button(ui, "send", "Send request", [s] { sendByHandle(s); }, send);
    ui.end();

    ui.begin("find", zui::Style{}.row().spacing(12));
    zui::TextFieldOptions query;
    query.label = "Find players";
    query.placeholder = "Search players";
    query.icon = zui::iconByName("search");
    query.width = 360;
    // Submitting the field is what starts a search here; there is no button for it.
    query.onSubmit = [s] { search(s); };
    zui::textField(ui, "q", &shell.playerQuery, query);
    ui.end();

    ui.begin("results", zui::Style{}.column().spacing(6));
    for (std::size_t i = 0; i < shell.playerResults.size(); ++i) {
        const model::Player& p = shell.playerResults[i];
        // The callbacks take a copy of the id, because p refers into playerResults, which a later
        // search reply replaces.
        std::string id = p.id;
        // The index gives each row its own id, "p0", "p1" and so on, so the children can be called
        // "row" and "add" in every one of them.
        ui.begin("p" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.image = serverUrl(shell.hooks.apiBase, p.avatar_url);
        row.title = p.display_name;
        row.subtitle = "@" + p.handle;
        row.chevron = true;
        growing(zui::listRow(ui, "row", row, [s, id] { s->navigate(Shell::Page::Profile, id); }));
        zui::ButtonOptions add;
        add.variant = zui::ButtonVariant::Secondary;
        add.size = zui::ButtonSize::Small;
        add.icon = zui::iconByName("user-plus");
        zui::button(ui, "add", "Add", [s, id] {
            // A player without an id can't be asked, so the press does nothing.
            if (!id.empty()) sendRequest(s, id, false);
        }, add);
        ui.end();
    }
    ui.end();
}

} // namespace zg::features
