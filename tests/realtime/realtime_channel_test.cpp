// The events channel against the local platform server: the handshake, delivery on the
// main thread, revocation, refusal of the upgrade and the reconnect delays.
#include "tests/realtime/realtime_fixture.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace std::chrono_literals;
using zg::services::AuthState;
using zg::services::RealtimeStatus;

namespace zg::test {
namespace {

using Ms = ManualClock::Ms;

// The rewrite touches only a lower-case http or https scheme at the very start. An upper-case
// scheme, a URL that is already ws and an empty string come back unchanged.
TEST(RealtimeUrl, SchemeRewrittenByExactPrefix) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://api.zenvar.test/v1/events", "wss://api.zenvar.test/v1/events"},
        {"http://127.0.0.1:8080/v1/events", "ws://127.0.0.1:8080/v1/events"},
        {"HTTPS://api.zenvar.test/v1/events", "HTTPS://api.zenvar.test/v1/events"},
        {"ws://127.0.0.1/v1/events", "ws://127.0.0.1/v1/events"},
        {"", ""},
    };
    for (const auto& [api, channel] : cases) EXPECT_EQ(services::realtimeChannelUrl(api), channel) << api;
}

// The base is 1000 ms doubled once for each earlier failure: n = 5 gives 32000, and n = 6 would
// give 64000 but is held at 60000, as is every later count tested.
TEST(RealtimeDelay, BasesDoubleToSixtySecondsAndSpreadOverTheUpperHalf) {
    const int bases[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int n = 0; n < 9; ++n) EXPECT_EQ(services::reconnectBaseMs(n), bases[n]) << n;
    // The random value picks a point between half the base and the whole base. Zero gives 1000 / 2
    // = 500, and the top value gives the full 1000 with nothing lost to rounding. The middle value
    // 0x80000000 adds half of the upper half: 500 + 250 = 750.
    EXPECT_EQ(services::reconnectDelayMs(1000, 0), 500);
    EXPECT_EQ(services::reconnectDelayMs(60000, 0), 30000);
    EXPECT_EQ(services::reconnectDelayMs(1000, 0xFFFFFFFFu), 1000);
    EXPECT_EQ(services::reconnectDelayMs(60000, 0xFFFFFFFFu), 60000);
    EXPECT_EQ(services::reconnectDelayMs(1000, 0x80000000u), 750);
    EXPECT_EQ(services::reconnectDelayMs(3, 0x80000000u), 2);  // 2.25 truncated
}

// A loopback port with nothing listening: bound, so no one else takes it, but never
// listening, so every connect is refused at once.
class ClosedPort {
public:
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // An in-out argument: it must hold the size of the buffer before getsockname fills in the
        // port the kernel chose.
        socklen_t size = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
        // The port comes back in network byte order and is turned round before it goes into the
        // URL as decimal text.
        port_ = ntohs(addr.sin_port);
    }
    // Closing the socket gives the port back to the system, so the object has to outlive every
    // connect that is redirected to it.
    ~ClosedPort() { ::close(fd_); }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/v1/events"; }

private:
    int fd_;
    int port_ = 0;
};

using RealtimeChannel = RealtimeFixture;

// Follows one channel through its whole life: connect, two frames, stop. Each stage is checked
// from both ends, through the probe on the client side and the connection count on the server
// side.
TEST_F(RealtimeChannel, ConnectsWithTheAccessTokenAndDeliversFramesOnTheMainThread) {
    signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());

    const auto attempts = probe->attempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].url, "ws" + server->baseUrl().substr(4) + "/v1/events");
    EXPECT_EQ(attempts[0].authorization, "Bearer " + session->accessToken());
    // The connect may block, so it has to run on a thread other than the one that pumps the main
    // queue.
    EXPECT_NE(attempts[0].thread, std::this_thread::get_id());
    const std::string user = server->demoUserId();
    // The client's status and the server's count change independently. Waiting for the count makes
    // sure the server has a channel for this user before frames are pushed to it.
    ASSERT_TRUE(pumpUntil([&] { return server->realtimeConnections(user) == 1; }));

    server->pushFrame(user, "friend.online", {{"user_id", "u9"}});
    server->pushFrame(user, "notification.new");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].type, "friend.online");
    EXPECT_EQ(events[0].data, nlohmann::json({{"user_id", "u9"}}));
    EXPECT_EQ(events[1].type, "notification.new");
    // A frame pushed without data reaches the listener as JSON null, not as an empty object.
    EXPECT_TRUE(events[1].data.is_null());
    for (const auto& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());

    realtime->stop();
    // The status reads Disconnected as soon as stop() returns, while the listener's notice still
    // has to come through the main queue. That is why the statuses are pumped for below.
    EXPECT_EQ(realtime->status(), RealtimeStatus::Disconnected);
    EXPECT_TRUE(pumpUntil([&] { return server->realtimeConnections(user) == 0; }));
    // The result is left unchecked because the comparison that follows fails with the full list if
    // a notice is absent.
    pumpUntil([&] { return statuses.size() >= 3; });
    EXPECT_EQ(statuses, (std::vector{RealtimeStatus::Connecting, RealtimeStatus::Connected, RealtimeStatus::Disconnected}));
}

TEST_F(RealtimeChannel, StartTwiceOpensOneChannelAndStartAfterStopOpensANewOne) {
    makeRealtime();
    realtime->stop();  // never started: returns at once
    signIn();
    realtime->start();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    const std::string user = server->demoUserId();
    ASSERT_TRUE(pumpUntil([&] { return server->realtimeConnections(user) == 1; }));
    // The second start() found the service running and made no connect of its own.
    EXPECT_EQ(probe->attempts().size(), 1u);

    realtime->stop();
    realtime->stop();
    // The first channel must be gone from the server's count, or the final check for one
    // connection could be met by the old channel instead of the new one.
    ASSERT_TRUE(pumpUntil([&] { return server->realtimeConnections(user) == 0; }));
    realtime->start();
    ASSERT_TRUE(waitConnected());
    // The probe's list is never cleared, so this is one attempt from each of the two effective
    // starts.
    EXPECT_EQ(probe->attempts().size(), 2u);
    EXPECT_TRUE(pumpUntil([&] { return server->realtimeConnections(user) == 1; }));
}

// A revocation has two effects, the sign-out and the event handed to the listener, and the test
// demands each exactly once. It then follows the connection thread into its idle wait.
TEST_F(RealtimeChannel, RevokedSessionEndsTheSessionOnceAndStillReachesTheListener) {
    const std::string sessionId = signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(pumpUntil([&] { return server->realtimeConnections(server->demoUserId()) == 1; }));

    server->revokeSession(sessionId);
    // Waits for both effects, because the test fixes no order between the state change and the
    // event.
    ASSERT_TRUE(pumpUntil([&] { return !events.empty() && !states.empty(); }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "session.revoked");
    EXPECT_EQ(events[0].data.value("session_id", ""), sessionId);
    EXPECT_EQ(states, std::vector{AuthState::SignedOut});
    EXPECT_EQ(session->signOutReason(), "revoked");
    EXPECT_TRUE(session->accessToken().empty());

    // The server closed the channel: one short wait, then without a session the
    // thread looks again only after the long one, without asking the server.
    ASSERT_TRUE(waitForConnectionWaits(1));
    // The fixture's random value is at its top, so the first delay is the whole 1000 ms base.
    EXPECT_EQ(connectionWaits(), std::vector{Ms(1000)});
    clock->advance(1000ms);
    ASSERT_TRUE(waitForConnectionWaits(2));
    // After 1000 ms the thread woke, found no session and began a wait of 60000 ms. The attempt
    // count below stays at 1, so it did not try to connect in between.
    EXPECT_EQ(connectionWaits(), (std::vector{Ms(1000), Ms(60000)}));
    EXPECT_EQ(refreshes(), 0);
    EXPECT_EQ(probe->attempts().size(), 1u);
    EXPECT_EQ(realtime->status(), RealtimeStatus::Disconnected);
    // Gives a second sign-out notice time to show up before the states are compared again.
    pumpFor(20ms);
    EXPECT_EQ(states, std::vector{AuthState::SignedOut});
}

TEST_F(RealtimeChannel, TheRevocationOfAnEarlierSessionLeavesTheNextOneSignedIn) {
    // Kept because the second signIn() replaces the session held by the client, and the revocation
    // has to name the first one.
    const std::string first = signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(pumpUntil([&] { return server->realtimeConnections(server->demoUserId()) == 1; }));

    // Another sign-in while the first session's channel is still open; then the server
    // revokes the first session and says so on that channel.
    signIn();
    // signIn() has just cleared the recorded states, so the empty list at the end means nothing
    // changed after this second sign-in.
    const std::string token = session->accessToken();
    server->revokeSession(first);
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].type, "session.revoked");
    // The event has already been delivered. The extra pumping leaves room for a wrong sign-out
    // that might follow it.
    pumpFor(20ms);
    EXPECT_EQ(session->state(), services::AuthState::SignedIn) << "the later session is not ended";
    EXPECT_EQ(session->accessToken(), token);
    EXPECT_TRUE(states.empty());
}

// Three steps have to fall in a fixed order: the revocation arrives on the channel, the next
// sign-in completes, and only then does the answer to the old logout come in. That late answer
// must clear neither the new session nor its stored token.
TEST_F(RealtimeChannel, ALogoutAnswerThatArrivesAfterTheNextSignInLeavesThatSessionSignedIn) {
    signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(pumpUntil([&] { return server->realtimeConnections(server->demoUserId()) == 1; }));

    // The server revokes the session and says so on the channel, but holds the logout's
    // answer: the channel ends the session here first, and the next player signs in.
    server->holdAnswer("/v1/auth/logout", 1);
    bool signedOut = false;
    session->signOut([&] { signedOut = true; });
    // Both conditions matter: the event shows that the channel has spoken, and the held answer
    // shows that the logout request reached the server and is still open.
    ASSERT_TRUE(pumpUntil([&] { return !events.empty() && server->heldAnswers() == 1; }));
    EXPECT_EQ(events[0].type, "session.revoked");
    ASSERT_EQ(session->state(), AuthState::SignedOut);
    signIn();
    // The new session's access token and stored refresh token are noted before the old answer is
    // let go, so any later difference comes from that answer.
    const std::string token = session->accessToken();
    const auto stored = store.get("refresh_token");
    ASSERT_TRUE(stored);

    server->releaseAnswers();
    // The callback runs only once the logout has its answer, so from here on the late answer has
    // been handled.
    ASSERT_TRUE(pumpUntil([&] { return signedOut; }));
    // Compared by name so that a failure prints readable states.
    EXPECT_STREQ(services::authStateName(session->state()), "signed_in") << "the sign-out ended the next session";
    EXPECT_EQ(session->accessToken(), token);
    // A missing token becomes an empty vector, which makes the comparison fail instead of reading
    // a value that is not there.
    EXPECT_EQ(store.get("refresh_token").value_or(std::vector<std::uint8_t>{}), *stored);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(server->requestCount("/v1/auth/logout"), 1);
}

TEST_F(RealtimeChannel, RefusedUpgradeRefreshesOnceAndRetriesAtOnce) {
    signIn();
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitConnected());
    // The presence has gone out and the keep-alive sleeps, so only the channel refreshes.
    ASSERT_TRUE(pumpUntil([&] {
        return transport->to("/v1/presence").size() == 1 && (clock->waitingUntil(25s) || clock->waitingUntil(30s));
    }));
    // Copied now, because the refresh replaces the session's token and the refused attempt has to
    // be matched with the old one.
    const std::string stale = session->accessToken();
    // The tokens expire before the channel is closed. In the other order the reconnect could still
    // present a token the server accepts, and no refusal would occur.
    server->expireAccessTokens();
    probe->closeOpen();
    ASSERT_TRUE(waitForConnectionWaits(1));
    clock->advance(1000ms);
    // Three attempts in all: the first connection, the refused one with the stale token, and the
    // retry with the refreshed token.
    ASSERT_TRUE(pumpUntil([&] { return probe->attempts().size() == 3; }, kPatience));
    ASSERT_TRUE(waitConnected());

    EXPECT_EQ(refreshes(), 1);
    const auto attempts = probe->attempts();
    ASSERT_TRUE(attempts[1].error);
    EXPECT_EQ(attempts[1].error->kind, Error::Kind::Unauthorized);
    EXPECT_EQ(attempts[1].error->status, 401);
    EXPECT_EQ(attempts[1].authorization, "Bearer " + stale);
    EXPECT_FALSE(attempts[2].error);
    EXPECT_NE(attempts[2].authorization, attempts[1].authorization);
    EXPECT_EQ(attempts[2].authorization, "Bearer " + session->accessToken());
    EXPECT_EQ(connectionWaits().size(), 1u);  // the retry came without a wait
    EXPECT_EQ(session->state(), AuthState::SignedIn);
    // Still the single presence from the start: the clock stands at 1 s, well before the next
    // tick, so the one refresh counted above belongs to the channel.
    EXPECT_EQ(transport->to("/v1/presence").size(), 1u);
}

TEST_F(RealtimeChannel, SecondRefusalBeforeAnyConnectionWaitsAndTheRetryIsGrantedAgainAfterOne) {
    signIn();
    // The probe alters only the header on its way out. The session keeps its valid token, so the
    // refresh succeeds and the second refusal comes purely from the spoiled header.
    probe->spoilNextTokens(2);
    makeRealtime();
    realtime->start();

    // Refused, refreshed, refused again: now an ordinary failure with the first base.
    ASSERT_TRUE(waitForConnectionWaits(1));
    EXPECT_EQ(connectionWaits(), std::vector{Ms(1000)});
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(probe->attempts().size(), 2u);
    clock->advance(1000ms);
    ASSERT_TRUE(waitConnected());
    // The third connect succeeded with the token already at hand, so waiting out the delay cost no
    // further refresh.
    EXPECT_EQ(refreshes(), 1);

    // After an established connection has ended, a refusal gets its refresh again.
    probe->spoilNextTokens(1);
    // The spoiling is set up before the close, so the very next connect is the one that carries
    // the bad token.
    probe->closeOpen();
    ASSERT_TRUE(waitForConnectionWaits(2));
    // The connection in between reset the failure count, so the delay is the first base again and
    // not 2000.
    EXPECT_EQ(connectionWaits().back(), Ms(1000));
    clock->advance(1000ms);
    // Two refused, one connected, one refused after the close, and one retry: 2 + 1 + 1 + 1 = 5.
    ASSERT_TRUE(pumpUntil([&] { return probe->attempts().size() == 5; }, kPatience));
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(connectionWaits().size(), 2u);
}

TEST_F(RealtimeChannel, ConsecutiveFailuresBackOffToSixtySecondsAndALostChannelStartsOver) {
    signIn();
    ClosedPort closed;
    probe->redirect(closed.url());
    makeRealtime();
    realtime->start();

    const int bases[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (std::size_t i = 0; i < std::size(bases); ++i) {
        // Waiting for entry i + 1 before reading entry i means the thread has failed again and
        // begun its next delay. Advancing earlier could move the clock before the deadline was
        // set.
        ASSERT_TRUE(waitForConnectionWaits(i + 1)) << i;
        EXPECT_EQ(connectionWaits()[i], Ms(bases[i])) << i;
        EXPECT_EQ(realtime->status(), RealtimeStatus::Disconnected);
        // The last delay is left running, so the redirect can be lifted before the attempt that
        // ends it.
        if (i + 1 < std::size(bases)) clock->advance(Ms(bases[i]));
    }
    // One attempt for each delay: a connect refused by the network gets no immediate retry, unlike
    // a 401.
    EXPECT_EQ(probe->attempts().size(), std::size(bases));
    for (const auto& a : probe->attempts()) {
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->kind, Error::Kind::Network);
    }

    probe->redirect("");
    // Exactly the length of the delay left pending by the loop.
    clock->advance(60000ms);
    ASSERT_TRUE(waitConnected());

    // Lost after being up: 1 s, and a failure of that retry 2 s.
    probe->redirect(closed.url());
    probe->closeOpen();
    // The earlier waits stay in the list, so the first new one is number 8 + 1 = 9 and the next is
    // number 10.
    ASSERT_TRUE(waitForConnectionWaits(std::size(bases) + 1));
    EXPECT_EQ(connectionWaits().back(), Ms(1000));
    clock->advance(1000ms);
    ASSERT_TRUE(waitForConnectionWaits(std::size(bases) + 2));
    EXPECT_EQ(connectionWaits().back(), Ms(2000));
}

TEST_F(RealtimeChannel, WithoutRandomBitsEveryDelayIsHalfItsBase) {
    signIn();
    ClosedPort closed;
    probe->redirect(closed.url());
    // With random at 0 each delay is half its base: 1000 / 2 = 500, then 2000 / 2 = 1000.
    makeRealtime(0);
    realtime->start();
    ASSERT_TRUE(waitForConnectionWaits(1));
    clock->advance(500ms);
    ASSERT_TRUE(waitForConnectionWaits(2));
    EXPECT_EQ(connectionWaits(), (std::vector{Ms(500), Ms(1000)}));
}

TEST_F(RealtimeChannel, StopEndsABackOffWaitAtOnce) {
    signIn();
    ClosedPort closed;
    probe->redirect(closed.url());
    makeRealtime();
    realtime->start();
    ASSERT_TRUE(waitForConnectionWaits(1));
    realtime->stop();  // would hang here if the wait were not woken
    EXPECT_EQ(realtime->status(), RealtimeStatus::Disconnected);
    // The ended wait did not lead to another connect.
    EXPECT_EQ(probe->attempts().size(), 1u);
}

} // namespace
} // namespace zg::test
