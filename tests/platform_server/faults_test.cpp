/*
 * Arms faults on the local server, by direct calls or through its control paths, and checks what a
 * client then sees: error statuses, cut bodies, late answers and realtime frames. Tests that hold
 * a request run it on a second thread, wait on a server counter until it has got far enough, and
 * only then look at its future. Releasing the hold or stopping the server lets that thread finish.
 * Other tests check which Host headers and control tokens are accepted.
 */
#include "tests/platform_server/server_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace zg::test {
namespace {

class Faults : public ServerTest {};

TEST_F(Faults, FailNextAnswersTheErrorBodyThenRecovers) {
    std::string token = demoToken();
    // Two failures are armed, so the two requests in the loop get 503 and the third one passes.
    server->failNext("/v1/me", 2, 503, "maintenance", "Back soon.");
    for (int i = 0; i < 2; ++i) {
        auto r = http->get("/v1/me", token);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.errorCode(), "maintenance");
        EXPECT_EQ(r.json()["error"]["message"], "Back soon.");
    }
    EXPECT_EQ(http->get("/v1/me", token).status, 200);

    // With no code or message the answer is a bare status with an empty body. The trailing * makes
    // the pattern match /v1/me.
    server->failNext("/v1/*", 1, 429);
    auto bare = http->get("/v1/me", token);
    EXPECT_EQ(bare.status, 429);
    EXPECT_TRUE(bare.body.empty());
    EXPECT_EQ(http->get("/v1/me", token).status, 200);
}

TEST_F(Faults, RequestsAreCountedByPathForKnownRoutesOnly) {
    zg::tools::ServerOptions options = quickOptions();
    options.countedPathsLimit = 4;
    // Restarts with the small limit before the fault is planted, because the fault belongs to the
    // server it was armed on.
    startServer(options);
    server->failNext("/v1/planted", 1, 503);
    struct Request {
        std::string path;
        int count;  // what requestCount(path) says afterwards
    } const requests[] = {
        {"/v1/catalog/games", 1},
        {"/v1/catalog/games", 2},
        {"/v1/no-such-route/1", 0},
        {"/v1/no-such-route/" + std::string(2000, 'x'), 0},
        {"/v1/planted", 1},                  // no route, but a fault names it
        {"/v1/catalog/games/g_one", 1},      // the fourth path counted on its own
        {"/v1/catalog/games/g_two", 0},      // past the limit of distinct paths
    };
    // Counts build up from row to row, so the order of the table matters: the second request for
    // the game list expects 2.
    for (const Request& r : requests) {
        http->get(r.path);
        // Cuts the path to 40 characters to keep the 2000-character row out of the failure
        // message.
        EXPECT_EQ(server->requestCount(r.path), r.count) << r.path.substr(0, 40);
    }
    // The two unknown routes and g_two, which came after the limit was reached, share this one
    // counter: 2 + 1 = 3.
    EXPECT_EQ(server->requestCount(zg::tools::LocalPlatformServer::kOtherPaths), 3);
}

TEST_F(Faults, DropCutsTheConnectionMidBody) {
    std::string token = demoToken();
    server->dropNext("/v1/me");
    auto r = http->get("/v1/me", token);
    EXPECT_EQ(r.status, 200);
    // The status line arrives before the cut, so 200 alone does not mean success; the complete
    // flag tells the two apart.
    EXPECT_FALSE(r.complete);
    auto after = http->get("/v1/me", token);
    EXPECT_TRUE(after.complete);
}

TEST_F(Faults, DelayHoldsTheAnswer) {
    server->delay("/v1/auth/passkeys/login/begin", 300, 1);
    auto started = std::chrono::steady_clock::now();
    http->post("/v1/auth/passkeys/login/begin", nlohmann::json::object());
    // The delay is 300 ms and the bound 250, which leaves room for coarse timing. There is no
    // upper bound, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    EXPECT_EQ(server->requestCount("/v1/auth/passkeys/*"), 1);
}

TEST_F(Faults, StallHoldsAnswersUntilReleased) {
    server->stall("/v1/catalog/series*");
    // The launch policy is needed: a deferred task would not run until get(), and the wait below
    // would find no request.
    auto held = std::async(std::launch::async, [&] { return http->get("/v1/catalog/series"); });
    auto alsoHeld = std::async(std::launch::async, [&] { return http->get("/v1/catalog/series/orbit"); });
    // Both requests arrived; neither is answered while the stall stays armed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A request is counted when it arrives, even if it is stalled, which makes the counter a sign
    // that both are being held.
    while (server->requestCount("/v1/catalog/series*") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server->requestCount("/v1/catalog/series*"), 2);
    // A wait of zero seconds only asks whether the answer is there yet.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(http->get("/v1/catalog/categories").status, 200);  // other paths go through
    server->releaseStalls();
    EXPECT_EQ(held.get().status, 200);
    EXPECT_EQ(alsoHeld.get().status, 200);
    EXPECT_EQ(http->get("/v1/catalog/series").status, 200);  // disarmed

    // Through the control paths, and a stopping server lets a held request go.
    ASSERT_EQ(http->control("/_control/stall", {{"path", "/v1/catalog/announcements"}}, server->controlToken()).status, 200);
    auto stopped = std::async(std::launch::async, [&] { return http->get("/v1/catalog/announcements"); });
    while (server->requestCount("/v1/catalog/announcements") < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(http->control("/_control/release", nlohmann::json::object(), server->controlToken()).status, 200);
    EXPECT_EQ(stopped.get().status, 200);
    server->stall("/v1/catalog/announcements");
    auto cut = std::async(std::launch::async, [&] { return http->get("/v1/catalog/announcements"); });
    // The count carries on from the request released above, so the second arrival is the one to
    // wait for.
    while (server->requestCount("/v1/catalog/announcements") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->stop();
    cut.get();  // answered or cut, but not held forever
}

// Unlike a stall, this holds the finished answer and not the request: the handler has done its
// work and only the reply waits.
TEST_F(Faults, HoldAnswerKeepsAnAnswerMadeBeforeALaterChange) {
    std::string token = demoToken();
    // A count of 1 is spent on the PUT, which lets the GET of the same path further down be
    // answered at once.
    ASSERT_EQ(http->control("/_control/hold-answer", {{"path", "/v1/me/privacy"}, {"count", 1}}, server->controlToken()).status,
              200);
    auto held = std::async(std::launch::async, [&] {
        return http->put("/v1/me/privacy", {{"profile_visibility", "private"}}, token);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits on heldAnswers and not requestCount, because a request is counted before it is
    // answered and so would not show that the handler had run.
    while (server->heldAnswers() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server->heldAnswers(), 1);
    // The handler ran: the change is on the server while its answer still waits.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(http->get("/v1/me/privacy", token).json().value("profile_visibility", ""), "private");
    EXPECT_EQ(http->control("/_control/held-answers", nlohmann::json::object(), server->controlToken()).json()["held"], 1);
    ASSERT_EQ(http->control("/_control/release-answers", nlohmann::json::object(), server->controlToken()).status, 200);
    auto answer = held.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("profile_visibility", ""), "private");

    // Counted out: the next answer goes straight through; a stopping server lets a held one go.
    EXPECT_EQ(http->put("/v1/me/privacy", {{"profile_visibility", "public"}}, token).status, 200);
    server->holdAnswer("/v1/me/privacy");
    auto cut = std::async(std::launch::async, [&] { return http->get("/v1/me/privacy", token); });
    // Waits for a total of two, with the answer released earlier taken as the first.
    while (server->heldAnswers() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->stop();
    cut.get();
}

TEST_F(Faults, ControlPathsArmTheSameFaults) {
    std::string token = demoToken();
    // No count is given and one failure is armed: the next request for the same path gets
    // token_expired and not "boom".
    ASSERT_EQ(http->control("/_control/fail", {{"path", "/v1/me"}, {"status", 500}, {"code", "boom"}}, server->controlToken()).status, 200);
    EXPECT_EQ(http->get("/v1/me", token).errorCode(), "boom");
    ASSERT_EQ(http->control("/_control/expire-tokens", {{"kind", "access"}}, server->controlToken()).status, 200);
    EXPECT_EQ(http->get("/v1/me", token).errorCode(), "token_expired");

    // The earlier token was expired just above, so the realtime channel needs a new one.
    std::string fresh = demoToken();
    TestEvents events(server->port(), fresh);
    ASSERT_TRUE(events.connected());
    ASSERT_EQ(http->control("/_control/push", {{"login", "demo"}, {"type", "notification"}, {"data", {{"x", 1}}}}, server->controlToken()).status, 200);
    auto frame = events.waitFor("notification");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["data"]["x"], 1);

    server->pushFrame(server->demoUserId(), "friend.request", {{"display_name", "Orbit Lane"}});
    auto pushed = events.waitFor("friend.request");
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["data"]["display_name"], "Orbit Lane");

    ASSERT_EQ(http->control("/_control/revoke", {{"login", "demo"}}, server->controlToken()).status, 200);
    EXPECT_TRUE(events.waitFor("session.revoked"));
}

TEST_F(Faults, ControlPathsRefuseWhatAWebPageOrAnotherUserCanSend) {
    const std::string own = "127.0.0.1:" + std::to_string(server->port());
    const std::string token = server->controlToken();
    ASSERT_GE(token.size(), 32u);
    struct Case {
        const char* what;
        std::map<std::string, std::string> headers;
        int status;
    };
    // The rows show an order of checks. A foreign Host gives 421 even with the right token, and a
    // text/plain body gives 415 even with the right Host and token. The guessed token has the real
    // one's length, so matching the length is not enough.
    const Case cases[] = {
        // A foreign Host is not answered at all (421), control path or not.
        {"a form post from a web page", {{"Content-Type", "text/plain"}, {"Origin", "http://evil.example"}, {"Host", "evil.example"}}, 421},
        {"a page through a rebinding name", {{"Host", "evil.example:" + std::to_string(server->port())}, {"X-Control-Token", token}}, 421},
        {"a simple request with the token", {{"Content-Type", "text/plain"}, {"Host", own}, {"X-Control-Token", token}}, 415},
        {"another user without the token", {{"Host", own}}, 403},
        {"a guessed token", {{"Host", own}, {"X-Control-Token", std::string(token.size(), 'a')}}, 403},
        {"the owner", {{"Host", "localhost:" + std::to_string(server->port())}, {"X-Control-Token", token}}, 200},
    };
    for (const auto& c : cases) {
        // Clears any fault left by an earlier row, which would otherwise show up as "boom" in this
        // one.
        server->clearFaults();
        auto answer = http->send("POST", "/_control/fail", R"({"path":"/v1/me","status":500,"code":"boom"})", c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        // Compares two booleans: the fault must be armed when the call was accepted and must not
        // be when it was refused. The status alone would not show that a refused call had no
        // effect.
        EXPECT_EQ(http->get("/v1/me", demoToken()).errorCode() == "boom", c.status == 200) << c.what;
    }
}

TEST_F(Faults, OnlyRequestsAddressedToThisComputerAreAnswered) {
    const std::string port = std::to_string(server->port());
    struct Case {
        std::string host;
        int status;
    } const cases[] = {
        {"127.0.0.1:" + port, 200},
        {"127.0.0.1", 200},
        {"localhost:" + port, 200},
        {"LocalHost", 200},
        {"[::1]:" + port, 200},
        {"evil.example:" + port, 421},
        {"127.0.0.2:" + port, 421},
        {"127.0.0.1.evil.example", 421},
        {"localhost:80x", 421},
        {"[::1]x", 421},
        {"", 421},
    };
    for (const Case& c : cases) {
        // Every row connects to the same server; only the Host header differs.
        auto answer = http->send("GET", "/v1/catalog/games", "", {{"Host", c.host}});
        EXPECT_EQ(answer.status, c.status) << "Host: " << c.host;
        if (c.status == 421) {
            EXPECT_EQ(answer.errorCode(), "misdirected_request") << c.host;
        }
    }
    // The realtime channel's handshake too.
    auto upgrade = http->send("GET", "/v1/events", "",
                              {{"Host", "evil.example:" + port}, {"Upgrade", "websocket"}, {"Connection", "Upgrade"},
                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"Sec-WebSocket-Version", "13"}});
    // The handshake is refused with an ordinary HTTP answer and the protocol is not switched.
    EXPECT_EQ(upgrade.status, 421);
}

TEST_F(Faults, RealtimeChannelFaults) {
    std::string token = demoToken();
    // The fault applies to the handshake, so the first channel fails to connect and the second,
    // with the same token, succeeds.
    server->failNext("/v1/events", 1, 503, "maintenance", "Back soon.");
    {
        TestEvents refused(server->port(), token);
        EXPECT_FALSE(refused.connected());
    }
    TestEvents events(server->port(), token);
    ASSERT_TRUE(events.connected());
    // Sent ahead of the valid frame on purpose: the notification arriving afterwards shows that
    // the channel outlived it.
    server->pushRawFrame(server->demoUserId(), "this is not JSON");
    server->pushFrame(server->demoUserId(), "notification");
    // A malformed frame goes out as it is and the channel stays usable.
    EXPECT_TRUE(events.waitFor("notification"));
    server->disconnectRealtime(server->demoUserId());
    EXPECT_TRUE(events.waitClosed());
    // A dropped connection is not a revoked session. The short limit is there because a check for
    // absence has to wait its full time.
    EXPECT_FALSE(events.waitFor("session.revoked", 0.2));
}

TEST_F(Faults, AFriendWhoseLastChannelClosesGoesOffline) {
    auto nova = server->signIn("nova", server->demoPassword());
    ASSERT_TRUE(nova);
    // demo listens before nova connects, so that neither change of presence is missed.
    TestEvents demoEvents(server->port(), demoToken());
    ASSERT_TRUE(demoEvents.connected());
    {
        // The inner scope closes nova's only channel at its end, and that closing is what should
        // turn nova offline.
        TestEvents novaEvents(server->port(), nova->accessToken);
        ASSERT_TRUE(novaEvents.connected());
        ASSERT_EQ(http->put("/v1/presence", {{"state", "in_game"}, {"game_id", "g_skyforge"}}, nova->accessToken).status, 200);
        auto playing = demoEvents.waitFor("presence.updated");
        ASSERT_TRUE(playing);
        EXPECT_EQ((*playing)["data"]["state"], "in_game");
    }
    // Relies on waitFor moving past the in_game frame already returned; getting that one again
    // would fail the state check.
    auto offline = demoEvents.waitFor("presence.updated");
    ASSERT_TRUE(offline);
    EXPECT_EQ((*offline)["data"]["state"], "offline");
    EXPECT_EQ((*offline)["data"]["user_id"], nova->userId);
}

} // namespace
} // namespace zg::test
