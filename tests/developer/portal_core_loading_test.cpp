// Loading the portal's data through the real developer API: answers held back on the
// wire and let go in every order, so superseded, stale and late replies are seen to be
// dropped; and what the unlock and screen answers do with the saved selection.
#include "features/developer/portal/saved_selection.h"
#include "tests/developer/portal_core_fixture.h"

#include <algorithm>

using namespace zg;
using namespace zg::test;
using namespace zg::features::developer;

namespace {

class PortalCoreLoading : public PortalCoreFixture {
protected:
    // Waits until `count` requests of `route` are held on the wire.
    void held(const std::string& route, int count) {
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting(route) == count; })) << route;
    }
    // Lets one held answer go and waits until it has reached the main thread (and was
    // applied or dropped there).
    void deliver(const std::string& route, int index) {
        // Every answer not held lands first, so the one let go is the next to end a request.
        ASSERT_TRUE(pumpUntil([&] { return tab->session.busy() == gate->waitingAll(); })) << route;
        const int busy = tab->session.busy();
        gate->release(route, index);
        ASSERT_TRUE(pumpUntil([&] { return tab->session.busy() < busy; })) << route;
        frame();
    }
    std::vector<Achievement> serverAchievements(const std::string& game) {
        std::optional<Result<std::vector<Achievement>>> got;
        tab->api.achievements(game, [&](Result<std::vector<Achievement>> r) { got = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
        return got && *got ? **got : std::vector<Achievement>{};
    }
    std::vector<Achievement> replaceAchievements(const std::string& game, std::vector<Achievement> list) {
        std::optional<Result<std::vector<Achievement>>> got;
        tab->api.putAchievements(game, list, [&](Result<std::vector<Achievement>> r) { got = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
        EXPECT_TRUE(got && *got) << (got && !*got ? got->error().message : "");
        return got && *got ? **got : std::vector<Achievement>{};
    }
    static std::string route(const std::string& game) { return "GET /dev/games/" + game + "/achievements"; }
};

// Which held answer goes first: 0 the oldest, 1 the newest.
struct Order {
    const char* name;
    int first;
};
constexpr Order kOrders[] = {{"oldest first", 0}, {"newest first", 1}};

} // namespace

TEST_F(PortalCoreLoading, AnAnswerForTheGameLeftBehindNeverShows) {
    unlocked(kDeveloper);
    std::vector<Achievement> first = serverAchievements("g_skyforge");
    std::vector<Achievement> second = serverAchievements("g_skyforge2");
    if (first == second) {
        Achievement extra;
        extra.key = "portal_test_only";
        extra.name = "Only on the second game";
        second.push_back(extra);
        second = replaceAchievements("g_skyforge2", second);
    }
    ASSERT_NE(first, second);

    for (Order order : kOrders) {
        SCOPED_TRACE(order.name);
        tab->selectGame("g_skyforge", Screen::Games);
        settle();
        gate->hold(route("g_skyforge"));
        gate->hold(route("g_skyforge2"));
        tab->selectGame("g_skyforge", Screen::Achievements);
        held(route("g_skyforge"), 1);
        tab->selectGame("g_skyforge2", Screen::Achievements);
        held(route("g_skyforge2"), 1);
        ASSERT_TRUE(tab->achievements.loading);

        const std::string firstOut = order.first == 0 ? route("g_skyforge") : route("g_skyforge2");
        const std::string secondOut = order.first == 0 ? route("g_skyforge2") : route("g_skyforge");
        deliver(firstOut, 0);
        if (order.first == 0) {
            // The old game's answer is dropped: nothing loaded, still waiting for the new one.
            EXPECT_FALSE(tab->achievements.loaded);
            EXPECT_TRUE(tab->achievements.loading);
            EXPECT_TRUE(tab->achievementEdits.items.empty());
        }
        deliver(secondOut, 0);
        EXPECT_TRUE(tab->achievements.loaded);
        EXPECT_FALSE(tab->achievements.loading);
        EXPECT_EQ(tab->achievements.value, second);
        EXPECT_EQ(tab->achievementEdits.items, second);
        gate->openAll();
        settle();
    }
}

TEST_F(PortalCoreLoading, ASupersededReplyOfOneSetIsDropped) {
    unlocked(kDeveloper);
    tab->openRoute("achievements:g_skyforge");
    settle();
    const std::vector<Achievement> before = tab->achievements.value;

    for (Order order : kOrders) {
        SCOPED_TRACE(order.name);
        gate->hold(route("g_skyforge"));
        tab->reload();
        held(route("g_skyforge"), 1);
        // The server's set changes between the two requests.
        std::vector<Achievement> changed = before;
        Achievement extra;
        extra.key = std::string("extra_") + order.name[0];
        extra.name = "Added meanwhile";
        changed.push_back(extra);
        changed = replaceAchievements("g_skyforge", changed);
        tab->reload();
        held(route("g_skyforge"), 2);

        deliver(route("g_skyforge"), order.first);
        if (order.first == 0) {
            EXPECT_TRUE(tab->achievements.loading) << "the newer request still owns the set";
            EXPECT_NE(tab->achievements.value, changed);
        } else {
            EXPECT_FALSE(tab->achievements.loading);
            EXPECT_EQ(tab->achievements.value, changed);
        }
        deliver(route("g_skyforge"), 0);
        EXPECT_FALSE(tab->achievements.loading);
        EXPECT_EQ(tab->achievements.value, changed) << "the older reply never lands over the newer one";
        EXPECT_EQ(tab->achievementEdits.items, changed);
        gate->openAll();
        replaceAchievements("g_skyforge", before);
        tab->reload();
        settle();
    }
}

TEST_F(PortalCoreLoading, UnsavedEditsSurviveAReload) {
    unlocked(kDeveloper);
    tab->openRoute("achievements:g_skyforge");
    settle();
    std::vector<Achievement> edited = tab->achievements.value;
    Achievement mine;
    mine.key = "mine";
    mine.name = "Typed here";
    edited.push_back(mine);
    tab->achievementEdits.items = edited;
    tab->achievementEdits.dirty = true;
    tab->reload();
    settle();
    EXPECT_TRUE(tab->achievements.loaded);
    EXPECT_EQ(tab->achievementEdits.items, edited);

    // Discarding takes the server's set again.
    tab->dialog = Dialog::DiscardChanges;
    frame();
    ASSERT_TRUE(has("overlay/discard/panel/actions/ok"));
    EXPECT_EQ(node("overlay/discard/panel/actions/cancel/label")->text, "Keep editing");
    node("overlay/discard/panel/actions/ok")->extrasOrEmpty().onClick();
    settle();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_FALSE(tab->achievementEdits.dirty);
    EXPECT_EQ(tab->achievementEdits.items, tab->achievements.value);
}

TEST_F(PortalCoreLoading, AnswersAfterALockOrUnlockAreDropped) {
    unlocked(kDeveloper);
    tab->openRoute("achievements:g_skyforge");
    settle();
    gate->hold(route("g_skyforge"));
    tab->reload();
    held(route("g_skyforge"), 1);
    tab->dialog = Dialog::Lock;
    tab->confirmLock();
    const std::size_t toastsAfterLock = toasts.size();
    deliver(route("g_skyforge"), 0);
    EXPECT_FALSE(tab->achievements.loaded);
    EXPECT_FALSE(tab->achievements.loading);
    EXPECT_EQ(toasts.size(), toastsAfterLock);

    // Unlocking again moves the epoch: a request sent before it cannot land after it.
    gate->openAll();
    unlock(server->demoPassword());
    ASSERT_TRUE(tab->isUnlocked());
    gate->hold("GET /dev/games");
    tab->setScreen(Screen::Games);
    held("GET /dev/games", 1);
    tab->onUnlocked();
    // The unlock asks once; its screen does not ask again.
    held("GET /dev/games", 2);
    // The pre-unlock answer first: dropped, and the unlock's own request keeps the set.
    deliver("GET /dev/games", 0);
    EXPECT_TRUE(tab->games.loading);
    deliver("GET /dev/games", 0);
    EXPECT_FALSE(tab->games.loading);
    EXPECT_TRUE(tab->games.loaded);
    gate->openAll();
    settle();
}

// A route to another game while the games list is on its way drops that answer with the
// last game's; the game screen asks again, so the switcher still names the game.
TEST_F(PortalCoreLoading, AGameRoutedToWhileTheGamesListIsOnItsWayIsStillNamed) {
    unlocked(kDeveloper);
    settle();
    tab->games = {};
    gate->hold("GET /dev/games");
    tab->setScreen(Screen::Games);
    held("GET /dev/games", 1);
    tab->openRoute("credentials:g_skyforge2");
    gate->openAll();
    settle();
    ASSERT_TRUE(pumpUntil([&] { return tab->games.loaded; }));
    ASSERT_NE(tab->selectedGame(), nullptr);
    EXPECT_EQ(tab->selectedGame()->name, "Skyforge: Tides");
    EXPECT_EQ(tab->screen, Screen::Credentials);
}

TEST_F(PortalCoreLoading, UnlockAnswersRepairTheSavedSelection) {
    struct Start {
        const char* what;
        const char* savedGame;
        const char* route;
        const char* wantGame;
        Screen wantScreen;
    };
    const Start starts[] = {
        {"a saved slug becomes the game's id", "skyforge", "achievements", "g_skyforge", Screen::Achievements},
        {"a game no longer there is dropped", "g_gone", "metrics", "", Screen::Games},
        {"no game on a game screen falls back", "", "builds", "", Screen::Games},
    };
    signInLauncher(kDeveloper);
    for (Start const& s : starts) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(saveSelection(dir / "developer", SavedSelection{s.savedGame, "org_gone"}));
        makeTab();
        EXPECT_EQ(tab->selectedGameId, s.savedGame);
        tab->openRoute(s.route);
        frame();
        settle();
        unlock(server->demoPassword());
        ASSERT_TRUE(tab->isUnlocked());
        EXPECT_EQ(tab->selectedGameId, s.wantGame);
        EXPECT_EQ(tab->screen, s.wantScreen);
        EXPECT_EQ(tab->selectedOrgId, "org_zenvar_demo") << "the first studio is adopted";
        if (s.wantScreen == Screen::Achievements) {
            EXPECT_TRUE(tab->achievements.loaded);
        }
        EXPECT_FALSE(tab->metrics.loaded) << "a dropped game requests nothing of its own";
        // Lock so the next start has no stored developer session to restore.
        tab->confirmLock();
        settle();
        tab->reset();
    }
}

TEST_F(PortalCoreLoading, TheStudiosScreenAdoptsAStudioWithoutSavingIt) {
    unlocked(kDeveloper);
    tab->selectedOrgId = "org_gone";
    tab->saveSelection();
    tab->setScreen(Screen::Studios);
    settle();
    EXPECT_EQ(tab->selectedOrgId, "org_zenvar_demo");
    SavedSelection saved;
    loadSelection(dir / "developer", saved);
    EXPECT_EQ(saved.orgId, "org_gone") << "the screen's adoption is not written";

    // A route to a studio by its slug selects it and always writes the file.
    const std::string slug = tab->studios.value.at(0).slug;
    tab->openRoute("studios:" + slug);
    settle();
    EXPECT_EQ(tab->selectedOrgId, "org_zenvar_demo");
    loadSelection(dir / "developer", saved);
    EXPECT_EQ(saved.orgId, "org_zenvar_demo");
}
