// Presence and ping on the keep-alive thread, moved along by the manual clock.
#include "tests/realtime/realtime_fixture.h"

using namespace std::chrono_literals;
using zg::services::RealtimeStatus;

namespace zg::test {
namespace {

using RealtimeKeepAlive = RealtimeFixture;

constexpr const char* kPing = R"({"type":"ping"})";

// Parsing is told not to throw. A body that is not JSON becomes a discarded value and shows up as
// a mismatch in the comparison.
std::vector<nlohmann::json> bodies(const std::vector<RecordedRequest>& requests) {
    std::vector<nlohmann::json> out;
    for (const auto& r : requests) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
    return out;
}

// Two schedules run side by side: a ping every 25 s while the channel is open and a presence every
// 30 s. The deadline the thread sleeps on shows which of them comes next.
TEST_F(RealtimeKeepAlive, PresenceGoesOutAtStartEveryThirtySecondsAndOnChangeWithPingsWhileOpen) {
    signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(pumpUntil([&] { return transport->to("/v1/presence").size() == 1; }));
    const auto first = transport->to("/v1/presence")[0];
    EXPECT_EQ(first.method, "PUT");
    EXPECT_EQ(first.url, server->baseUrl() + "/v1/presence");
    EXPECT_EQ(first.authorization, "Bearer " + session->accessToken());
    EXPECT_EQ(first.timeoutMs, 10000);
    EXPECT_EQ(nlohmann::json::parse(first.body), nlohmann::json({{"state", "online"}}));
    // The transport's record shows what the client sent, and this count shows that it reached the
    // server.
    EXPECT_GE(server->requestCount("/v1/presence"), 1);

    // Asleep until the ping (25 s) or, had it not seen the channel yet, the presence (30 s).
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(25s) || clock->waitingUntil(30s); }));
    EXPECT_TRUE(probe->sentTexts().empty());
    // Thirty seconds pass both possible deadlines, so the test goes on the same way whichever one
    // the thread was sleeping on.
    clock->advance(30s);
    // Ping at 30 s (next at 55 s), then the regular presence (next at 60 s).
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(55s) && transport->to("/v1/presence").size() == 2; }));
    // A single ping, although the clock jumped past its 25 s mark: the next is due 25 s after it
    // was sent, at 30 + 25 = 55.
    EXPECT_EQ(probe->sentTexts(), std::vector<std::string>{kPing});
    EXPECT_EQ(std::string(kPing).size(), 15u);

    // An empty status text is left out of the body, as is an empty game id in the next call, so
    // the expected objects below have no such keys.
    realtime->setPresence("in_game", "g1", "");
    ASSERT_TRUE(pumpUntil([&] { return transport->to("/v1/presence").size() == 3; }));
    realtime->setPresence("online", "", "Browsing the store");
    ASSERT_TRUE(pumpUntil([&] { return transport->to("/v1/presence").size() == 4; }));
    EXPECT_EQ(bodies(transport->to("/v1/presence")),
              (std::vector<nlohmann::json>{{{"state", "online"}},
                                           {{"state", "online"}},
                                           {{"state", "in_game"}, {"game_id", "g1"}},
                                           {{"state", "online"}, {"rich", {{"status", "Browsing the store"}}}}}));
    EXPECT_EQ(probe->sentTexts().size(), 1u);  // a change sends no ping

    // A change does not move the regular tick: the ping at 55 s, the presence at 60 s.
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(55s); }));
    // From 30 s to 55 s, where only the ping is due. The presence count stays at 4.
    clock->advance(25s);
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(60s) && probe->sentTexts().size() == 2; }));
    EXPECT_EQ(probe->sentTexts()[1], kPing);
    EXPECT_EQ(transport->to("/v1/presence").size(), 4u);
    clock->advance(5s);
    // At 60 s the presence goes out. The next deadline is the ping at 55 + 25 = 80, ahead of the
    // presence at 90.
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(80s) && transport->to("/v1/presence").size() == 5; }));
    // The regular tick repeats the values last set, not the ones from the start.
    EXPECT_EQ(bodies(transport->to("/v1/presence")).back(),
              nlohmann::json({{"state", "online"}, {"rich", {{"status", "Browsing the store"}}}}));
    EXPECT_EQ(probe->sentTexts().size(), 2u);
}

TEST_F(RealtimeKeepAlive, FriendsSeeThePresenceTheServerWasGiven) {
    signIn();
    makeRealtime();
    // Set before start(), so the very first presence already carries these values.
    realtime->setPresence("in_game", "g1", "Level 3");
    realtime->start();
    auto friendTokens = server->signIn("nova@zenvar.test", server->demoPassword());
    ASSERT_TRUE(friendTokens);
    const std::string demo = server->demoUserId();
    nlohmann::json seen;
    ASSERT_TRUE(pumpUntil([&] {
        platform::HttpRequest request;
        request.url = server->baseUrl() + "/v1/friends";
        request.headers = {{"Authorization", "Bearer " + friendTokens->accessToken}};
        // Sent through the bare transport, so the friend's polling does not mix with the requests
        // recorded for the client.
        auto answer = httpTransport->send(request);
        if (!answer || answer->status != 200) return false;
        for (const auto& item : nlohmann::json::parse(answer->body, nullptr, false).value("items", nlohmann::json::array()))
            if (item["user"].value("id", "") == demo) seen = item["presence"];
        return seen.value("state", "") == "in_game";
    }));
    EXPECT_EQ(seen.value("game_id", ""), "g1");
    EXPECT_EQ(seen["rich"].value("status", ""), "Level 3");
}

TEST_F(RealtimeKeepAlive, SignedOutChangesAreKeptAndTheNextTickCarriesTheLatest) {
    makeRealtime();
    realtime->start();
    // Signed out: the first pass sends nothing and the clock's 30 s tick is next.
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(30s); }));
    // One second is too short for any tick, but it moves the clock so that the next deadline can
    // be told apart from the old one.
    clock->advance(1s);
    realtime->setPresence("in_game", "g2", "");
    // The change woke the thread at 1 s and it set a new tick at 1 + 30 = 31. Seeing that deadline
    // proves the change was handled while nobody was signed in.
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(31s); }));
    EXPECT_TRUE(transport->to("/v1/presence").empty());

    signIn();
    // Signing in does not send a presence by itself. The kept one waits for the tick.
    EXPECT_TRUE(transport->to("/v1/presence").empty());
    // From 1 s to 31 s, exactly the pending tick.
    clock->advance(30s);
    ASSERT_TRUE(pumpUntil([&] { return transport->to("/v1/presence").size() == 1; }));
    EXPECT_EQ(nlohmann::json::parse(transport->to("/v1/presence")[0].body),
              nlohmann::json({{"state", "in_game"}, {"game_id", "g2"}}));
}

TEST_F(RealtimeKeepAlive, RestartSendsThePresenceAgainAtOnceWithTheKeptValues) {
    signIn();
    makeRealtime();
    realtime->setPresence("in_game", "g3", "Level 2");
    realtime->start();
    // The first presence must be out before stop(), or the restart could send the only one and the
    // count would never reach 2.
    ASSERT_TRUE(pumpUntil([&] { return transport->to("/v1/presence").size() == 1; }));
    realtime->stop();
    realtime->start();
    // The clock has not moved, so the second presence comes from the restart and not from a
    // regular tick.
    ASSERT_TRUE(pumpUntil([&] { return transport->to("/v1/presence").size() == 2; }));
    const nlohmann::json expected = {{"state", "in_game"}, {"game_id", "g3"}, {"rich", {{"status", "Level 2"}}}};
    for (const auto& body : bodies(transport->to("/v1/presence"))) EXPECT_EQ(body, expected);
}

TEST_F(RealtimeKeepAlive, FailedPingClosesTheChannelAndTheConnectionThreadReconnects) {
    signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    // Lets the keep-alive thread finish its first pass and fall asleep before the server goes
    // away.
    ASSERT_TRUE(pumpUntil([&] { return clock->waitingUntil(25s) || clock->waitingUntil(30s); }));
    // The server is gone: the ping cannot be sent, the receive fails, reconnects wait.
    server->stop();
    ASSERT_TRUE(pumpUntil([&] { return realtime->status() == RealtimeStatus::Disconnected; }));
    ASSERT_TRUE(waitForConnectionWaits(1));
    // The channel had been up, so the first delay is the lowest base. The clock stands still, so
    // the thread remains in this wait.
    EXPECT_EQ(connectionWaits()[0], ManualClock::Ms(1000));
}

} // namespace
} // namespace zg::test
