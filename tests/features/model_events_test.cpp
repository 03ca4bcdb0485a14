// Realtime events: each type's change to the model, the refreshes it starts and its
// toast with the notification settings that gate it; one event end to end over the
// server's realtime channel.
#include "tests/features/model_fixture.h"

#include <functional>

namespace {

using nlohmann::json;
using zg::tools::LocalPlatformServer;

// Most tests here pass events straight to handleEvent, with hand-made friends and one game in
// place of the server's data, so names and states are known exactly.
class ModelEventsTest : public zg::test::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        buildModel();
        ASSERT_TRUE(restore());
        ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
        ASSERT_TRUE(settled());
        // This must follow settled(): an answer arriving later would overwrite the hand-made
        // friends and catalogue.
        reset();
    }
    // Known friends and a known game; every notification setting on; no toasts yet.
    void reset() {
        model->settings.notify_friend_online = model->settings.notify_invites = true;
        model->settings.notify_achievements = true;
        // With the library empty, titles can come from the catalogue entry below or from the
        // "Game" fallback.
        model->library.value.clear();
        model->catalog.value.clear();
        zg::model::GameSummary game;
        game.id = "g_known";
        game.name = "Known Game";
        model->catalog.value.push_back(game);
        zg::model::Friend nova;
        nova.user.id = "u_nova";
        nova.user.display_name = "Nova Reyes";
        nova.presence.user_id = "u_nova";
        nova.presence.state = "offline";
        // Kestrel starts as a copy of Nova, so each field that should differ has to be set again,
        // including the user id kept in both user and presence.
        zg::model::Friend kestrel = nova;
        kestrel.user.id = "u_kestrel";
        kestrel.user.display_name = "Kestrel";
        kestrel.presence.user_id = "u_kestrel";
        kestrel.presence.state = "online";
        model->friends.value = {nova, kestrel};
        toasts.clear();
    }
    // An unknown id gives "?", which matches no state used in the tests, so a friend lost from the
    // list fails the comparison.
    std::string state(const std::string& id) {
        for (const auto& f : model->friends.value)
            if (f.user.id == id) return f.presence.state;
        return "?";
    }
};

TEST_F(ModelEventsTest, EveryTypeWithItsToastRule) {
    using Toast = ModelFixture::Toast;
    // One row of the table: the settings change runs after reset(), toasts is the complete
    // expected list, and effect looks at the model straight after the event, while the refreshes
    // it started are still loading.
    struct Case {
        const char* name;
        std::function<void(zg::features::LauncherSettings&)> settings;
        std::string type;
        json data;
        std::vector<Toast> toasts;
        std::function<bool(zg::features::AppModel&)> effect;
    };
    const auto none = [](zg::features::LauncherSettings&) {};
    // Rows using this either expect no toast, because a setting gates it, or still expect one.
    // Friend requests and acceptances are of the second kind: their toasts appear with these four
    // settings off.
    const auto allOff = [](zg::features::LauncherSettings& s) {
        s.notify_friend_online = s.notify_invites = s.notify_achievements = s.notify_downloads = false;
    };
    const auto friendsLoading = [](zg::features::AppModel& m) {
        return m.friends.loading && m.friendRequests.loading && m.blocked.loading;
    };
    // Each row starts with Nova offline and Kestrel online. The online toast marks a change from
    // offline to a visible state, so Nova going online or in game gives one, while Nova going
    // invisible, or Kestrel going from online to in game, gives none.
    const std::vector<Case> cases = {
        {"offline to online", none, "presence.updated", {{"user_id", "u_nova"}, {"state", "online"}},
         {{"Nova Reyes is online", "", 0}}, [&](auto&) { return state("u_nova") == "online"; }},
        {"offline to a known game", none, "presence.updated",
         {{"user_id", "u_nova"}, {"state", "in_game"}, {"game_id", "g_known"}},
         {{"Nova Reyes is online", "Playing Known Game", 0}}, [&](auto&) { return state("u_nova") == "in_game"; }},
        {"offline to invisible", none, "presence.updated", {{"user_id", "u_nova"}, {"state", "invisible"}}, {},
         [&](auto&) { return state("u_nova") == "invisible"; }},
        {"online to in game", none, "presence.updated", {{"user_id", "u_kestrel"}, {"state", "in_game"}}, {},
         [&](auto&) { return state("u_kestrel") == "in_game"; }},
        {"no state reads as offline", none, "presence.updated", {{"user_id", "u_kestrel"}}, {},
         [&](auto&) { return state("u_kestrel") == "offline"; }},
        {"friend online toasts switched off", allOff, "presence.updated",
         {{"user_id", "u_nova"}, {"state", "online"}}, {}, [&](auto&) { return state("u_nova") == "online"; }},
        {"stranger", none, "presence.updated", {{"user_id", "u_nobody"}, {"state", "online"}}, {},
         [&](auto&) { return state("u_nova") == "offline" && state("u_kestrel") == "online"; }},
        {"friend request", allOff, "friend.request", {{"display_name", "Orbit Lane"}},
         {{"New friend request", "Orbit Lane", 0}}, friendsLoading},
        {"friend accepted", allOff, "friend.accepted", {{"display_name", "Moss"}},
         {{"Friend request accepted", "Moss", 1}}, friendsLoading},
        {"friend removed", none, "friend.removed", json::object(), {}, friendsLoading},
        {"notification", none, "notification", json::object(), {},
         [](auto& m) { return m.notifications.loading && !m.friends.loading; }},
        {"achievement with a game", none, "achievement.unlocked",
         {{"game_id", "g_skyforge"}, {"name", "First Forge"}, {"key", "first_forge"}},
         {{"Achievement unlocked", "First Forge", 1}},
         [](auto& m) {
             // The parameter is not const and operator[] would create the slot, so count() has to
             // prove first that the event made it.
             return m.announcements.loading && m.recentAchievements.loading &&
                    m.achievements.count("g_skyforge") && m.achievements["g_skyforge"].loading;
         }},
        {"achievement without a game or name", none, "achievement.unlocked", {{"key", "first_forge"}},
         {{"Achievement unlocked", "first_forge", 1}},
         [](auto& m) { return m.recentAchievements.loading && m.achievements.count("") == 0; }},
        {"achievement toasts switched off", allOff, "achievement.unlocked", {{"name", "First Forge"}}, {},
         [](auto& m) { return m.recentAchievements.loading; }},
        {"invite for an unknown game", none, "invite.received",
         {{"game_id", "g_mystery"}, {"from_display_name", "Nova Reyes"}},
         {{"Game invite", "Nova Reyes invited you to play Game", 0}}, [](auto& m) { return m.notifications.loading; }},
        {"invite toasts switched off", allOff, "invite.received", {{"from_display_name", "Nova Reyes"}}, {},
         [](auto& m) { return m.notifications.loading; }},
        {"entitlements", none, "entitlement.changed", json::object(), {},
         [](auto& m) { return m.library.loading && !m.notifications.loading && !m.friends.loading; }},
        {"type in another case", none, "Presence.Updated", {{"user_id", "u_nova"}, {"state", "online"}}, {},
         [&](auto&) { return state("u_nova") == "offline"; }},
        {"payload not an object", none, "friend.request", json::array({1, 2}), {{"New friend request", "", 0}},
         friendsLoading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have refreshed friends from the server and so replaced the
        // hand-made ones; each row needs them back, along with the settings and an empty toast
        // list.
        reset();
        c.settings(model->settings);
        const int redrawsBefore = redraws;
        model->handleEvent(c.type, c.data);
        // Toasts and effect are checked before the main queue is pumped. After pumping, answers
        // could clear the loading flags that the effect functions read.
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_TRUE(c.effect(*model));
        // The comparison is exact, so the row with "Presence.Updated" is not held to this. The
        // stranger row is: a redraw is expected there although no friend changes.
        if (c.type == "presence.updated") {
            EXPECT_GT(redraws, redrawsBefore);
        }
        // Loads must end before the next row, since some rows also check that a slot is not
        // loading, such as friends after a plain notification.
        ASSERT_TRUE(settled());
    }
}

TEST_F(ModelEventsTest, WithoutAToastSinkTheEventsStillTakeEffect) {
    // Calling an empty std::function throws, so the event code has to test the sink before use.
    // State changes and refreshes must not depend on it.
    model->toastSink = nullptr;
    model->handleEvent("presence.updated", {{"user_id", "u_nova"}, {"state", "online"}});
    model->handleEvent("friend.request", {{"display_name", "Orbit Lane"}});
    EXPECT_EQ(state("u_nova"), "online");
    EXPECT_TRUE(model->friends.loading);
    EXPECT_TRUE(toasts.empty());
    ASSERT_TRUE(settled());
}

TEST_F(ModelEventsTest, FramesOverTheRealtimeChannelReachTheModel) {
    // The channel connects in the background after sign-in, so the frame is pushed once the server
    // counts a connection for this user.
    ASSERT_TRUE(zg::test::pumpUntil([&] { return server->realtimeConnections(server->demoUserId()) == 1; }));
    server->pushFrame(server->demoUserId(), "friend.accepted", {{"display_name", "Kestrel"}});
    // This event takes the whole route: server, socket, then the listener set in buildModel(),
    // which calls handleEvent. It arrives while the main loop is pumped, hence a second wait.
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts.front(), (Toast{"Friend request accepted", "Kestrel", 1}));
    ASSERT_TRUE(settled());
}

// The channel of an earlier session says it was revoked after this one began (its event
// reaches the model later, on the main thread): this session stays.
TEST_F(ModelEventsTest, TheRevocationOfAnotherSessionLeavesThisOneSignedIn) {
    const int logoutsBefore = server->requestCount("/v1/auth/logout");
    // The event carries the generation of the session it speaks of. One less than the current
    // number means an earlier session, so the model must ignore it.
    model->handleEvent("session.revoked", {{"session_generation", session->sessionGeneration() - 1}});
    // A logout started by mistake would run in the background. Finishing that work first makes the
    // unchanged request count below meaningful.
    finishBackgroundWork();
    EXPECT_EQ(session->state(), zg::services::AuthState::SignedIn);
    EXPECT_EQ(server->requestCount("/v1/auth/logout"), logoutsBefore) << "the current session was logged out";
    EXPECT_TRUE(model->library.ready);
}

TEST_F(ModelEventsTest, RevokedSessionSignsOutThroughTheSession) {
    // With no session_generation in the payload, the event is taken to mean the current session.
    model->handleEvent("session.revoked", json::object());
    EXPECT_TRUE(model->library.ready) << "the event itself resets nothing";
    ASSERT_TRUE(zg::test::pumpUntil([&] { return session->state() == zg::services::AuthState::SignedOut; }));
    // The library is cleared in a later step than the session's own change: the fixture's listener
    // passes the new state to the model, which then drops its data. Hence two waits.
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->library.ready; }));
    EXPECT_TRUE(model->friends.value.empty());
}

} // namespace
