// The Profile page: the player's own profile with its editor and statistics, or
// another player's with friend, block and report actions.
#include "features/model/app_model.h"
#include "features/shell/profile_text.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

#include <algorithm>

namespace zg::features {

namespace {

zui::ButtonOptions buttonStyle(zui::ButtonVariant variant, zui::ButtonSize size, const char* icon) {
    zui::ButtonOptions o;
    o.variant = variant;
    o.size = size;
    o.icon = zui::iconByName(icon);
    return o;
}

// Copies the signed-in user's fields into the type used for other players, so that buildHeaderCard
// can draw both kinds of profile from one parameter.
model::Player fromUser(const model::User& u) {
    model::Player p;
    p.id = u.id;
    p.handle = u.handle;
    p.display_name = u.display_name;
    p.avatar_url = u.avatar_url;
    p.bio = u.bio;
    p.created_at = u.created_at;
    return p;
}

// Sets the dialog together with the player it is about. Id and name must change as a pair, or the
// dialog could name one player and act on another.
void openDialog(Shell* s, Shell::Dialog dialog, const std::string& id, const std::string& name) {
    s->dialog = dialog;
    s->dialogTarget = id;
    s->dialogTargetName = name;
    s->redraw();
}

// Sends the drafts as they stand in the shell. The editor closes only on success, so after a
// failed save the typed text is still there for another try.
void saveProfile(Shell* s) {
    s->model.services.platformApi->updateProfile(s->profileDraftName, s->profileDraftBio, sessionGuarded(s->alive, s->model, [s](Result<model::Player> r) {
        if (!r) {
            s->toast("Couldn't save profile", r.error().message, zui::ToastKind::Error);
            return;
        }
        s->profileEditing = false;
        s->toast("Profile saved", "", zui::ToastKind::Success);
        // The page draws the player's own profile from model.user(), not from the drafts or from
        // this answer. The user is therefore fetched again, and the redraw follows whether or not
        // that fetch succeeds.
        if (s->model.services.authSession)
            s->model.services.authSession->refreshMe(sessionGuarded(s->alive, s->model, [s](Result<model::User>) { s->redraw(); }));
    }));
}

// Sends the request at once, without a dialog. The answer's text picks the message: "accepted"
// means the two are friends already, and other successful answers are told as a request sent.
void addFriend(Shell* s, std::string playerId) {
    s->model.services.platformApi->sendFriendRequest(playerId, false, sessionGuarded(s->alive, s->model, [s](Result<std::string> r) {
        if (!r) s->toast("Couldn't send request", r.error().message, zui::ToastKind::Error);
        else s->toast(*r == "accepted" ? "You're now friends" : "Friend request sent", "", zui::ToastKind::Success);
        // Runs after a failure too, so the friend list behind the Add or Remove button is brought
        // up to date whichever way the request went.
        s->model.reloadFriendsAfterChange();
    }));
}

// Draws picture, name and actions for either kind of profile. The own flag decides first: isFriend
// only matters for another player, where it swaps Add friend for Remove friend.
void buildHeaderCard(Shell& shell, zui::Ui& ui, const model::Player& p, bool own, bool isFriend) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    // The actions move under the name when the card is too narrow for both.
    zui::Node* head = ui.begin("head", zui::Style{}.row().wrapping().pad(32).spacing(28).alignItems(zui::Align::Center));
    head->background = t.surface;
    head->radius = t.radiusXLarge;
    zui::avatar(ui, "av", serverUrl(shell.hooks.apiBase, p.avatar_url), p.display_name, 104, zui::Color{});
    ui.begin("id", zui::Style{}.column().wGrow().minSize(240, 0).spacing(6));
    ui.text("name", p.display_name, 30, zui::kFontBold, t.text, 1);
    ui.text("handle", "@" + p.handle + memberSinceSuffix(p.created_at), 14, zui::kFontRegular, t.textMuted, 1);
    // A profile without a bio gets no bio node at all, so the column leaves no gap for it.
    if (!p.bio.empty()) ui.text("bio", p.bio, 14, zui::kFontRegular, t.textMuted, 4);
    ui.end();

    ui.begin("actions", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center).noShrink());
    // The callbacks run after this build is over, while p refers to a local of buildProfile. They
    // must capture these copies, never p itself.
    std::string id = p.id, name = p.display_name;
    if (own) {
        // Opening and closing both reset the drafts to the profile as shown. Closing the editor
        // thus drops unsaved text, and opening it again starts from the current name and bio.
        zui::button(ui, "edit", shell.profileEditing ? "Close editor" : "Edit profile", [s, name, bio = p.bio] {
            s->profileEditing = !s->profileEditing;
            s->profileDraftName = name;
            s->profileDraftBio = bio;
            s->redraw();
        }, buttonStyle(zui::ButtonVariant::Secondary, zui::ButtonSize::Medium, "pencil"));
        // Only opens the sign-out dialog. It has no target player, so it sets the dialog directly
        // and leaves dialogTarget as it was.
        zui::button(ui, "signout", "Sign out", [s] {
            s->dialog = Shell::Dialog::SignOut;
            s->redraw();
        }, buttonStyle(zui::ButtonVariant::Ghost, zui::ButtonSize::Medium, "log-out"));
    } else {
        // Removing a friend goes through a dialog first, as blocking and reporting do, while
        // adding one is sent straight away.
        if (isFriend)
            zui::button(ui, "remove", "Remove friend", [s, id, name] { openDialog(s, Shell::Dialog::RemoveFriend, id, name); },
                        buttonStyle(zui::ButtonVariant::Secondary, zui::ButtonSize::Medium, "user-minus"));
        else
            zui::button(ui, "add", "Add friend", [s, id] { addFriend(s, id); },
                        buttonStyle(zui::ButtonVariant::Primary, zui::ButtonSize::Medium, "user-plus"));
        ui.begin("more", zui::Style{}.row().spacing(4));
        zui::iconButton(ui, "block", zui::iconByName("ban"), "Block", [s, id, name] { openDialog(s, Shell::Dialog::Block, id, name); });
        zui::iconButton(ui, "report", zui::iconByName("flag"), "Report", [s, id, name] { openDialog(s, Shell::Dialog::Report, id, name); });
        ui.end();
    }
    ui.end();
    ui.end();
}

// Both fields are bound to drafts held by the shell, so typed text survives the rebuild of the
// page and is exactly what saveProfile later reads.
void buildEditor(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    // Its own width where the page has it, never wider than the page.
    zui::Style editor = zui::Style{}.column().wPct(100).spacing(14);
    editor.maxWidth = 560;
    ui.begin("editor", editor);
    zui::TextFieldOptions name;
    name.label = "Display name";
    name.placeholder = "Display name";
    zui::textField(ui, "name", &shell.profileDraftName, name);
    zui::TextFieldOptions bio;
    bio.label = "Bio";
    bio.placeholder = "A few words about you";
    zui::textField(ui, "bio", &shell.profileDraftBio, bio);
    zui::button(ui, "save", "Save profile", [s] { saveProfile(s); },
                buttonStyle(zui::ButtonVariant::Primary, zui::ButtonSize::Medium, "check"));
    ui.end();
}

void statTile(zui::Ui& ui, const char* id, const char* label, const std::string& value) {
    const zui::Theme& t = zui::theme();
    zui::Node* tile = ui.begin(id, zui::Style{}.column().wGrow().minSize(180, 0).pad(22).spacing(4));
    tile->background = t.surface;
    tile->radius = t.radiusLarge;
    ui.text("v", value, 26, zui::kFontBold, t.text, 1);
    ui.text("l", label, 13, zui::kFontMedium, t.textMuted, 1);
    ui.end();
}

// Adds up the totals from the library on each build, so there is no cached sum to keep in step. An
// empty library gives zeros, with playtime shown as "0 min".
void buildStats(Shell& shell, zui::Ui& ui) {
    const auto& library = shell.model.library.value;
    std::int64_t playtime = 0, unlocked = 0;
    for (const auto& item : library) {
        playtime += item.playtime_seconds;
        unlocked += item.achievements_unlocked;
    }
    // Two tiles a line when the page is too narrow for four.
    ui.begin("stats", zui::Style{}.row().wrapping().spacing(16));
    statTile(ui, "games", "Games", std::to_string(library.size()));
    statTile(ui, "installed", "Installed", std::to_string(shell.model.installedGames().size()));
    // The seconds are summed before they are rounded. Two games of 3000 s each make 6000 s and
    // show "1 h", whereas rounding each game to hours first would lose both.
    statTile(ui, "playtime", "Playtime", playtimeTotal(playtime));
    statTile(ui, "ach", "Achievements", std::to_string(unlocked));
    ui.end();
}

// Ranks the played games by time, longest first. The list holds pointers into the library instead
// of copies, so the library must not change before this function returns; the callbacks keep only
// a game id.
void buildMostPlayed(Shell& shell, zui::Ui& ui) {
    std::vector<const model::LibraryItem*> played;
    for (const auto& item : shell.model.library.value)
        if (item.playtime_seconds > 0) played.push_back(&item);
    // With nothing played the section is left out whole, heading included.
    if (played.empty()) return;
    // Equal playtimes keep the library's order.
    std::stable_sort(played.begin(), played.end(),
                     [](const auto* a, const auto* b) { return a->playtime_seconds > b->playtime_seconds; });
    Shell* s = &shell;
    ui.begin("games", zui::Style{}.column().spacing(6));
    zui::sectionHeader(ui, "h", "Most played");
    // Shows at most eight rows. Row ids come from the rank and not from the game, so "g0" is
    // whichever game leads at the moment.
    for (std::size_t i = 0; i < played.size() && i < 8; ++i) {
        const model::LibraryItem& item = *played[i];
        std::string gameId = item.game.id;
        zui::ListRowOptions row;
        // The logo is preferred and the cover stands in when there is none. If serverUrl returns
        // nothing for the chosen address, the gamepad icon takes the picture's place.
        row.image = serverUrl(shell.hooks.apiBase, item.game.logo_url.empty() ? item.game.cover_url : item.game.logo_url);
        if (row.image.empty()) row.icon = zui::iconByName("gamepad-2");
        row.squareArt = true;
        row.title = item.game.name;
        row.subtitle = std::to_string(item.achievements_unlocked) + " / " + std::to_string(item.achievements_total) + " achievements";
        row.trailing = zg::formatPlaytime(item.playtime_seconds);
        row.chevron = true;
        zui::listRow(ui, "g" + std::to_string(i), row, [s, gameId] { s->navigate(Shell::Page::Game, gameId); });
    }
    ui.end();
}

// Lists achievements in the order given. An empty list can't tell hidden achievements from missing
// ones, so for another player the message names both cases, while the player's own page simply
// omits the section.
void buildAchievements(Shell& shell, zui::Ui& ui, const std::vector<model::RecentAchievement>& list, bool own) {
    if (list.empty()) {
        if (!own)
            ui.text("private", "Achievements are private or none have been unlocked yet.", 13, zui::kFontRegular,
                    zui::theme().textFaint, 3);
        return;
    }
    Shell* s = &shell;
    // One clock reading serves all rows, so their relative times are measured from the same
    // moment.
    std::int64_t now = zg::unixNow();
    ui.begin("ach", zui::Style{}.column().spacing(6));
    zui::sectionHeader(ui, "h", "Recent achievements");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const model::RecentAchievement& a = list[i];
        std::string gameId = a.game_id;
        zui::ListRowOptions row;
        // Zero stands for "no icon" here, so an achievement without an icon name and one whose
        // name isn't found both end up with the trophy.
        int icon = a.icon.empty() ? 0 : zui::iconByName(a.icon);
        row.icon = icon != 0 ? icon : zui::iconByName("trophy");
        row.title = a.name;
        row.subtitle = a.game_name;
        row.trailing = zg::formatTimeAgo(a.unlocked_at, now);
        zui::listRow(ui, "a" + std::to_string(i), row, [s, gameId] { s->navigate(Shell::Page::Game, gameId); });
    }
    ui.end();
}

} // namespace

// Chooses whose profile to draw and then stacks its sections. An empty playerId means the
// signed-in player, and so does that player's own id, so both lead to the page with the editor and
// statistics.
void Shell::buildProfile(zui::Ui& ui, std::string const& playerId) {
    std::optional<model::User> me = model.user();
    // Only the page without an id needs a signed-in user. With an id given, the code goes on, and
    // own stays false when nobody is signed in.
    if (playerId.empty() && !me) {
        zui::emptyState(ui, "signed-out", zui::iconByName("user"), "Not signed in", "Sign in to see your profile.");
        return;
    }
    bool own = me && (playerId.empty() || playerId == me->id);
    model::Player shown;
    if (own) {
        shown = fromUser(*me);
    } else {
        // Indexing adds an entry when this id has none yet. This function only reads the load's
        // state and does not start a load itself.
        Loadable<model::Player>& entry = model.players[playerId];
        if (!entry.ready) {
            // The error shows only while no load is running. During a retry the spinner replaces
            // the old error.
            if (entry.error && !entry.loading) {
                Shell* s = this;
                zui::emptyState(ui, "err", zui::iconByName("user"), "Profile unavailable", entry.error->message, "Back",
                                [s] { s->back(); });
            } else {
                zui::spinner(ui, "load", 16);
            }
            return;
        }
        shown = entry.value;
    }
    // Looked up by id in the current friend list on each build, so the header's button follows a
    // reload of that list. The player's own page skips the search.
    bool isFriend = !own && std::any_of(model.friends.value.begin(), model.friends.value.end(),
                                        [&](const model::Friend& f) { return f.user.id == shown.id; });
    if (!own) {
        Shell* s = this;
        zui::button(ui, "back", "Back", [s] { s->back(); }, buttonStyle(zui::ButtonVariant::Ghost, zui::ButtonSize::Small, "arrow-left"));
    }
    buildHeaderCard(*this, ui, shown, own, isFriend);
    // Statistics and most played games come from the signed-in player's library, so they appear
    // only on the own page. Another player's page gets just the achievements kept under that id.
    if (own) {
        if (profileEditing) buildEditor(*this, ui);
        buildStats(*this, ui);
        buildMostPlayed(*this, ui);
        buildAchievements(*this, ui, model.recentAchievements.value, true);
    } else {
        buildAchievements(*this, ui, model.playerAchievements[playerId].value, false);
    }
}

} // namespace zg::features
