// The unlocked portal's frame: the sub-navigation by role, selection and width, the
// routes, the screen rules, the back step, and what locking and a game change empty.
#include "features/developer/portal/saved_selection.h"
#include "tests/developer/portal_core_fixture.h"
#include "ui/theme.h"
#include "ui/widgets/dialog.h"

#include <functional>

using namespace zg;
using namespace zg::test;
using namespace zg::features::developer;

namespace {

// Drives a signed-in developer tab through its own calls, then reads back the tab's fields and the
// drawn node tree to pin navigation, dialogs and footers. Tests move with openRoute, selectGame,
// setScreen or a click on a node, and call settle() before checking what a request loads. Checks
// placed ahead of settle() are deliberate: they show that the change happened inside the call
// itself. Steps within a test build on each other, so moving one changes the starting state of
// those after it. The saved selection is a second shared state, kept in a file under `dir`.
class PortalCoreNav : public PortalCoreFixture {
protected:
    // Ids are given relative to this prefix, so "games" is looked up as root/dev/sections/games.
    // Dialogs hang under "overlay/" and cannot be found through it.
    static constexpr const char* kNav = "root/dev/sections/";
    bool navHas(const std::string& id) { return has(kNav + id); }
    zui::Node* nav(const std::string& id) { return node(kNav + id); }
    // Reads the file anew on each call, so a check on the result shows that the selection was
    // written out and not merely held by the tab.
    SavedSelection saved() {
        SavedSelection s;
        loadSelection(dir / "developer", s);
        return s;
    }
};

} // namespace

// One walk through the states in order: no game, a game chosen by route, its metrics, the
// switcher, a refused route, an empty id and routes that match nothing.
TEST_F(PortalCoreNav, GroupsFollowTheRoleAndTheSelectedGame) {
    unlocked(kDeveloper);
    EXPECT_TRUE(navHas("games"));
    EXPECT_TRUE(navHas("studios"));
    EXPECT_TRUE(navHas("g-studio"));
    EXPECT_TRUE(navHas("announcements"));
    EXPECT_FALSE(navHas("g-game")) << "no game selected yet";
    EXPECT_FALSE(navHas("achievements"));
    EXPECT_FALSE(navHas("g-admin")) << "a developer is no platform admin";
    EXPECT_EQ(nav("game/t/name")->text, "No game selected");
    EXPECT_EQ(nav("game/t/org")->text, "Choose one in Games");
    EXPECT_EQ(nav("game/ib")->background, zui::theme().surfaceRaised);
    EXPECT_EQ(nav("game")->extrasOrEmpty().label, "Select a game");
    // Only the active entry is drawn raised.
    EXPECT_EQ(nav("games")->background, zui::theme().surfaceRaised);
    EXPECT_NE(nav("studios")->background, zui::theme().surfaceRaised);

    // A slug route selects the game by its Store URL and opens the screen.
    tab->openRoute("achievements:skyforge");
    settle();
    EXPECT_EQ(tab->selectedGameId, "g_skyforge");
    EXPECT_EQ(tab->screen, Screen::Achievements);
    // The file gets the resolved id, not the "skyforge" slug from the route, so it agrees with
    // selectedGameId.
    EXPECT_EQ(saved().gameId, "g_skyforge");
    EXPECT_TRUE(tab->achievements.loaded);
    for (const char* id : {"g-game", "listing", "achievements", "leaderboards", "modes", "products", "builds",
                           "credentials", "metrics", "reviews"})
        EXPECT_TRUE(navHas(id)) << id;
    EXPECT_EQ(nav("achievements")->background, zui::theme().surfaceRaised);
    EXPECT_EQ(nav("game/t/name")->text, tab->selectedGame()->name);
    EXPECT_EQ(nav("game/t/org")->text, tab->orgName("org_zenvar_demo"));
    EXPECT_EQ(nav("game")->extrasOrEmpty().label, "Switch game (" + tab->selectedGame()->name + ")");

    // The score reviews badge counts held scores once the metrics are in.
    EXPECT_FALSE(navHas("reviews/badge"));
    // The badge depends on the metrics set, which has not been loaded up to here. Opening this
    // screen is what requests it.
    tab->setScreen(Screen::Metrics);
    settle();
    ASSERT_TRUE(tab->metrics.loaded);
    // Compared with the loaded number instead of a fixed true, so the check holds for whatever the
    // server's data contains: 0 pending reviews means no badge node, 1 or more means there is one.
    EXPECT_EQ(navHas("reviews/badge"), tab->metrics.value.pending_score_reviews > 0);

    // The switcher leads back to the Games screen.
    nav("game")->extrasOrEmpty().onClick();
    settle();
    EXPECT_EQ(tab->screen, Screen::Games);
    // Going to the list is not a deselection: the game stays chosen until another one, or an empty
    // id, replaces it.
    EXPECT_EQ(tab->selectedGameId, "g_skyforge");

    // The admin screens stay closed to a developer.
    tab->openRoute("admin-users");
    // Read without settle(), because the refusal happens inside openRoute. The screen is still the
    // one the switcher led to.
    EXPECT_EQ(tab->screen, Screen::Games);

    // An empty id selects no game and falls back to Games.
    tab->openRoute("listing:");
    settle();
    // Nothing follows the colon, so there is no game, and a game screen cannot stand without one:
    // the Listing asked for gives way to Games. The empty id is also saved, replacing g_skyforge
    // in the file.
    EXPECT_TRUE(tab->selectedGameId.empty());
    EXPECT_EQ(tab->screen, Screen::Games);
    EXPECT_EQ(saved().gameId, "");
    EXPECT_FALSE(navHas("g-game"));

    // Unknown and wrongly cased routes change nothing.
    for (const char* route : {"Games", "create-studio:x", "", "nowhere:g_skyforge"}) {
        tab->openRoute(route);
        EXPECT_EQ(tab->screen, Screen::Games) << route;
        // Plain "create-studio" does open that page, as the Back test shows. With an argument
        // after the colon it no longer matches, so the flag must stay false.
        EXPECT_FALSE(tab->creatingStudio) << route;
    }
}

// The counterpart of the developer case above: "admin-users" leaves a developer where they were,
// while an admin's route opens the screen it names.
TEST_F(PortalCoreNav, AdminsSeeThePlatformGroup) {
    unlocked(kAdmin);
    ASSERT_TRUE(tab->isAdmin());
    for (const char* id : {"g-admin", "admin-users", "admin-reports", "admin-audit"}) EXPECT_TRUE(navHas(id)) << id;
    tab->openRoute("admin-audit");
    EXPECT_EQ(tab->screen, Screen::AdminAudit);
}

TEST_F(PortalCoreNav, CompactBelow1180LogicalPixels) {
    unlocked(kDeveloper);
    // A game has to be selected first, or the game group and the "builds" entry measured below
    // would not exist at any width.
    tab->openRoute("builds:g_skyforge");
    settle();
    struct Width {
        int pixels;
        bool compact;
    };
    // 1179 and 1180 sit on either side of the limit, so 1180 itself is already wide. The order
    // alternates between compact and wide, which makes the navigation switch both ways and not
    // just shrink once.
    for (Width w : {Width{1179, true}, Width{1180, false}, Width{1024, true}, Width{1440, false}}) {
        SCOPED_TRACE(w.pixels);
        resize(w.pixels, 800);
        app.ui->layout();
        EXPECT_EQ(DeveloperTab::compactNav(*app.ui), w.compact);
        zui::Node* sections = node("root/dev/sections");
        ASSERT_NE(sections, nullptr);
        EXPECT_EQ(sections->style.width, w.compact ? 56 : 232);
        EXPECT_EQ(navHas("game/t"), !w.compact);
        EXPECT_EQ(navHas("game/chev"), !w.compact);
        EXPECT_EQ(nav("game")->style.height, w.compact ? 56 : 60);
        // The compact switcher has no text, so the game's name moves into the tooltip. The wide
        // one already shows the name, and its tooltip is empty.
        EXPECT_EQ(nav("game")->extrasOrEmpty().tooltip, w.compact ? tab->selectedGame()->name + " \u00b7 switch game" : "");
        EXPECT_EQ(navHas("builds/label"), !w.compact) << "compact entries are icons only";
        EXPECT_EQ(navHas("g-game/t"), !w.compact);
        // Together with the line above: a group heading has either its "t" node or its "d" node,
        // never both and never neither.
        EXPECT_EQ(navHas("g-game/d"), w.compact);
        EXPECT_EQ(navHas("lock/label"), !w.compact) << "the compact lock is an icon button";
        EXPECT_TRUE(navHas("lock"));
    }
}

// back() returns true when it has dealt with the step, even if nothing closed, and false once
// there is nothing left to undo. The layers go in order: picker, dialog, create-studio page.
TEST_F(PortalCoreNav, BackUndoesOneStepAtATime) {
    unlocked(kDeveloper);
    // The icon picker returns to the editor it was opened from.
    std::string icon;
    tab->dialog = Dialog::IconPicker;
    tab->iconPickerReturn = Dialog::AchievementEditor;
    tab->iconPickerTarget = &icon;
    tab->dialogError = "kept";
    EXPECT_TRUE(tab->back());
    EXPECT_EQ(tab->dialog, Dialog::AchievementEditor);
    // The target is a raw pointer to a string owned elsewhere, here a local of this test. Clearing
    // it when the picker ends means no pointer to that string is kept.
    EXPECT_EQ(tab->iconPickerTarget, nullptr);
    // Returning to the editor is not a close, so its error text stays. The next Back is a real
    // close and empties it.
    EXPECT_EQ(tab->dialogError, "kept");
    // Any other dialog closes.
    tab->dialogBusy = true;
    EXPECT_TRUE(tab->back());
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_FALSE(tab->dialogBusy);
    EXPECT_TRUE(tab->dialogError.empty());

    // The one-time secret survives Back; only its own button ends it, and wipes it.
    tab->newCredential.client_id = "cli_1";
    tab->newCredential.client_secret = "sek_0123456789abcdef0123456789abcdef";
    tab->dialog = Dialog::CredentialCreated;
    // True although the dialog stays: the step counts as used up, so it does not fall through to
    // whatever lies below the dialog.
    EXPECT_TRUE(tab->back());
    EXPECT_EQ(tab->dialog, Dialog::CredentialCreated);
    EXPECT_EQ(tab->newCredential.client_secret, "sek_0123456789abcdef0123456789abcdef");
    // Called directly here in place of the button. The footer test below presses the real one and
    // expects the same wipe.
    tab->closeDialog();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
    EXPECT_TRUE(tab->newCredential.client_id.empty());

    // Then the create-studio page, then nothing.
    tab->openRoute("create-studio");
    EXPECT_TRUE(tab->creatingStudio);
    EXPECT_TRUE(tab->back());
    EXPECT_FALSE(tab->creatingStudio);
    EXPECT_FALSE(tab->back());

    // An unknown kind draws no dialog and Back still clears it.
    tab->dialog = static_cast<Dialog>(29);
    frame();
    EXPECT_FALSE(has("overlay/lock"));
    // Any value other than None counts as an open dialog, drawn or not. Otherwise an undrawn kind
    // would stay set with nothing on screen to close it.
    EXPECT_TRUE(tab->back());
    EXPECT_EQ(tab->dialog, Dialog::None);
}

// The epoch is the number that lets late answers be told from current ones. It must rise when the
// game changes or the session ends, and stay put when the same game is picked again.
TEST_F(PortalCoreNav, LockAndGameChangesEmptyWhatBelongsToThem) {
    unlocked(kDeveloper);
    tab->openRoute("achievements:g_skyforge");
    settle();
    ASSERT_TRUE(tab->achievements.loaded);
    tab->achievementEdits.items = tab->achievements.value;
    tab->achievementEdits.dirty = true;
    // Marks are planted by hand in two kinds of set: seasons belong to the selected game,
    // categories to the whole portal. The game change below must treat them differently.
    tab->seasons["weekly"].loaded = true;
    tab->categories.loading = true;
    const std::uint64_t epoch = tab->guard.epoch();

    // Re-selecting the same game keeps its data.
    tab->selectGame("g_skyforge", Screen::Achievements);
    settle();
    EXPECT_TRUE(tab->achievementEdits.dirty);
    // If the epoch moved here, answers still on their way for this very game would be dropped for
    // no reason.
    EXPECT_EQ(tab->guard.epoch(), epoch);

    // Another game: the first game's sets and edits are gone, the portal sets stay.
    tab->selectGame("g_skyforge2", Screen::Metrics);
    EXPECT_GT(tab->guard.epoch(), epoch);
    EXPECT_FALSE(tab->achievements.loaded);
    EXPECT_TRUE(tab->achievementEdits.items.empty());
    EXPECT_FALSE(tab->achievementEdits.dirty);
    EXPECT_TRUE(tab->seasons.empty());
    // The portal's sets keep their data but not their loading flag. A request sent under the old
    // epoch has its answer dropped, so a flag left true would never be cleared and the set would
    // look busy for good.
    EXPECT_FALSE(tab->categories.loading);
    EXPECT_TRUE(tab->categories.loaded);
    EXPECT_TRUE(tab->studios.loaded);
    EXPECT_TRUE(tab->games.loaded);
    EXPECT_EQ(tab->gameDetail.value, Game{});
    settle();

    // The session ending closes the dialog but keeps its error text.
    tab->dialog = Dialog::RollBack;
    tab->dialogBusy = true;
    tab->dialogError = "Rollback failed.";
    const std::uint64_t before = tab->guard.epoch();
    bool out = false;
    tab->session.signOut([&] { out = true; });
    // Checked before the sign-out callback is waited for: the dialog goes at once, not when the
    // server has answered.
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_FALSE(tab->dialogBusy);
    // Back and Cancel empty this text; the end of the session leaves it.
    EXPECT_EQ(tab->dialogError, "Rollback failed.");
    EXPECT_GT(tab->guard.epoch(), before);
    // The callback writes to the local `out`, so the test waits for it before leaving the scope.
    ASSERT_TRUE(pumpUntil([&] { return out; }));
}

// A dialog opened over one game never stays over the next: its Save, Apply or confirm
// would act on the game that is gone. The one-time secret holds its own copy and acts on
// no game, so it stays until its own button, and a lock still wipes it.
TEST_F(PortalCoreNav, AGameChangeClosesTheDialogOpenedOverTheGameBefore) {
    unlocked(kDeveloper);
    struct OpenDialog {
        const char* name;
        const char* route;
        std::function<void(Tab&)> open;
    };
    // For dialogs set up here field by field: target, a fresh ticket, then the kind. Both
    // arguments are captured by value because the returned function runs long after this call has
    // ended.
    auto plain = [](Dialog kind, const char* target) {
        return [kind, target](Tab& t) {
            t.dialogTarget = target;
            t.dialogTicket = t.guard.nextTicket();
            t.dialog = kind;
        };
    };
    const OpenDialog cases[] = {
        {"achievement editor", "achievements:g_skyforge", [](Tab& t) { t.openAchievementEditor(-1); }},
        {"discard changes", "achievements:g_skyforge", [](Tab& t) { t.openConfigDialog(Dialog::DiscardChanges); }},
        {"new season", "leaderboards:g_skyforge", [](Tab& t) { t.openSeasonDialog("weekly"); }},
        {"revoke credential", "credentials:g_skyforge", plain(Dialog::RevokeCredential, "zgc_seed_matchmaker")},
        {"roll back", "builds:g_skyforge", plain(Dialog::RollBack, "stable")},
    };
    auto overlayShown = [&] { return app.ui->overlay && !app.ui->overlay->children.empty(); };
    for (OpenDialog const& c : cases) {
        SCOPED_TRACE(c.name);
        tab->openRoute(c.route);
        settle();
        c.open(*tab);
        tab->dialogBusy = true;  // as while its request runs
        frame();
        // Shows that the dialog really was drawn, so its absence later means it was closed and not
        // that it never appeared.
        ASSERT_TRUE(overlayShown());
        const Screen screen = tab->screen;
        // Picks whichever game is not selected, since re-selecting the same one changes nothing.
        // Here that is g_skyforge2, as every route above names g_skyforge. Passing the current
        // screen leaves the game as the only difference.
        tab->selectGame(tab->selectedGameId == "g_skyforge" ? "g_skyforge2" : "g_skyforge", screen);
        frame();
        EXPECT_EQ(tab->dialog, Dialog::None);
        EXPECT_FALSE(tab->dialogBusy);
        EXPECT_FALSE(overlayShown()) << "a dialog is drawn over the new game";
        settle();
        // Puts the first game back so that each case starts from the same selection.
        tab->selectGame("g_skyforge", Screen::Games);
        settle();
    }

    const std::string secret = "sek_0123456789abcdef0123456789abcdef";
    tab->openRoute("credentials:g_skyforge");
    settle();
    tab->newCredential.client_id = "cli_1";
    tab->newCredential.client_secret = secret;
    tab->dialog = Dialog::CredentialCreated;
    tab->selectGame("g_skyforge2", Screen::Credentials);
    frame();
    EXPECT_EQ(tab->dialog, Dialog::CredentialCreated);
    EXPECT_EQ(tab->newCredential.client_secret, secret) << "the only showing of the secret was lost";
    tab->lock();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
}

// The footers are drawn in a bare dialog "d" by a build hook, without unlocking the portal. What
// is drawn and tab->dialog are therefore independent, and the test sets the tab's fields by hand.
TEST_F(PortalCoreNav, DialogFootersFollowTheDialogsState) {
    signInLauncher(kDeveloper);
    makeTab();
    // The hook holds this by reference, so assigning a new footer changes what the next frame
    // draws. It must be set before the first frame(), because calling an empty std::function
    // throws.
    std::function<void(zui::Ui&)> footer;
    app.ui->buildHook = [&](zui::Ui& ui) {
        zui::DialogOptions options;
        options.title = "A dialog";
        zui::dialog(ui, "d", options, {}, [&] { footer(ui); });
    };
    const std::string actions = "overlay/d/panel/actions/";
    auto label = [&](const std::string& id) {
        zui::Node* n = node(actions + id + "/label");
        return n ? n->text : std::string("<none>");
    };
    int pressed = 0;

    struct FooterCase {
        const char* what;
        bool busy;
        bool twoActions;
        std::vector<std::string> present, absent;
    };
    // While busy, the action buttons give way to a single "busy" node, even when there were two,
    // so a request cannot be started a second time. Cancel is there in all four cases.
    const FooterCase cases[] = {
        {"idle, one action", false, false, {"cancel", "ok"}, {"busy", "dismiss"}},
        {"busy, one action", true, false, {"cancel", "busy", "busy/s"}, {"ok"}},
        {"idle, two actions", false, true, {"cancel", "dismiss", "ok"}, {"busy"}},
        {"busy, two actions", true, true, {"cancel", "busy"}, {"dismiss", "ok"}},
    };
    for (FooterCase const& c : cases) {
        SCOPED_TRACE(c.what);
        tab->dialogBusy = c.busy;
        footer = [&](zui::Ui& ui) {
            if (c.twoActions) {
                std::vector<Tab::FooterAction> list;
                list.push_back({"dismiss", "Dismiss", zui::ButtonVariant::Secondary, 0, [&] { ++pressed; }});
                list.push_back({"ok", "Resolve", zui::ButtonVariant::Primary, 0, [&] { ++pressed; }});
                tab->standardFooter(ui, std::move(list));
            } else {
                // The short form takes no id; its one action gets "ok", the same id the list form
                // spells out above.
                tab->standardFooter(ui, "Revoke", zui::ButtonVariant::Danger, 0, [&] { ++pressed; });
            }
        };
        frame();
        for (std::string const& id : c.present) EXPECT_TRUE(has(actions + id)) << id;
        for (std::string const& id : c.absent) EXPECT_FALSE(has(actions + id)) << id;
        EXPECT_EQ(label("cancel"), "Cancel");
        if (!c.busy) {
            EXPECT_EQ(label("ok"), c.twoActions ? "Resolve" : "Revoke");
        }
    }
    // Cancel is the close step, busy or not.
    tab->dialog = Dialog::RevokeCredential;
    tab->dialogBusy = true;
    tab->dialogError = "Not now.";
    // This button comes from the last case's frame. No new frame is needed, because the click acts
    // on the tab's fields as they are now.
    node(actions + "cancel")->extrasOrEmpty().onClick();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_FALSE(tab->dialogBusy);
    EXPECT_TRUE(tab->dialogError.empty());

    // The editor footer: "Add" for a new record, "Apply" otherwise; it closes only when
    // the edit was taken.
    bool take = false;
    for (bool isNew : {true, false}) {
        // `take` is read at the click, so the test can change the answer without redrawing. The
        // loop's isNew is held by reference as well, so `footer` has to be replaced before any
        // frame that follows the loop.
        footer = [&](zui::Ui& ui) { tab->editorFooter(ui, isNew, [&] { return take; }); };
        frame();
        EXPECT_EQ(label("ok"), isNew ? "Add" : "Apply");
    }
    tab->dialog = Dialog::AchievementEditor;
    take = false;
    // The action returns false, meaning the edit was refused, so the editor stays open. The same
    // button is pressed again below with true and closes it.
    node(actions + "ok")->extrasOrEmpty().onClick();
    EXPECT_EQ(tab->dialog, Dialog::AchievementEditor);
    take = true;
    node(actions + "ok")->extrasOrEmpty().onClick();
    EXPECT_EQ(tab->dialog, Dialog::None);

    // The secret footer has no Cancel; its button wipes the secret.
    tab->dialog = Dialog::CredentialCreated;
    tab->newCredential.client_secret = "sek_0123456789abcdef0123456789abcdef";
    footer = [&](zui::Ui& ui) { tab->secretFooter(ui); };
    frame();
    EXPECT_FALSE(has(actions + "cancel"));
    EXPECT_EQ(label("done"), "I've stored the secret");
    node(actions + "done")->extrasOrEmpty().onClick();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
    // None of the clicks on Cancel, the editor's button or the secret's button ran one of the
    // standard footer's actions.
    EXPECT_EQ(pressed, 0);
}
