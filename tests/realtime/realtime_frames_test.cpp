// Frames the platform server never sends, from a scripted loopback peer.
#include "tests/realtime/realtime_fixture.h"
#include "tests/realtime/scripted_events_server.h"

using zg::services::RealtimeStatus;

namespace zg::test {
namespace {

using RealtimeFrames = RealtimeFixture;

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The nine frames split into five malformed ones, a ping and a pong that are dropped silently, and
// two that are delivered. "last" closes the script, so its arrival shows that the others have been
// dealt with.
TEST_F(RealtimeFrames, MalformedFramesAndPingsAreDroppedAndTheChannelStaysOpen) {
    ScriptedEventsServer peer({
        "not json",
        "[1,2,3]",
        R"({"data":{"a":1}})",
        R"({"type":5,"data":1})",
        R"({"type":"x"} trailing)",
        R"({"type":"ping"})",
        R"({"type":"pong","data":1})",
        R"({"type":"library.updated"})",
        R"({"type":"last","data":[1,2],"extra":true})",
    });
    signIn();
    probe->redirect(peer.url());
    makeRealtime();
    // The capture begins before start() so no log line escapes it, and it ends before the first
    // assertion so that a failure cannot leave it open.
    testing::internal::CaptureStderr();
    realtime->start();
    const bool delivered = pumpUntil([&] { return events.size() >= 2; });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(delivered);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "library.updated");
    EXPECT_TRUE(events[0].data.is_null());
    EXPECT_EQ(events[1].type, "last");
    // Data may be any JSON value, here an array, and the unknown "extra" key does not make the
    // frame malformed.
    EXPECT_EQ(events[1].data, nlohmann::json::array({1, 2}));
    // The five are the plain text, the top-level array, the object without a type, the numeric
    // type and the object with trailing text.
    EXPECT_EQ(occurrences(log, "ignoring malformed event frame"), 5) << log;
    EXPECT_EQ(realtime->status(), RealtimeStatus::Connected);
    EXPECT_EQ(probe->attempts().size(), 1u);
    EXPECT_TRUE(probe->sentTexts().empty());  // pings from the server get no answer
}

// Brackets that match up are still refused at this depth. The frame must cost one log line, not
// the stack or the channel.
TEST_F(RealtimeFrames, AFrameNestedDeeperThanAnyRecordIsDroppedWithoutHarm) {
    // 100,000 levels in 200 KB, in the data of a frame that is otherwise well formed.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    ScriptedEventsServer peer({
        R"({"type":"notification","data":{"items":)" + deep + "}}",
        R"({"type":"last"})",
    });
    signIn();
    probe->redirect(peer.url());
    makeRealtime();
    testing::internal::CaptureStderr();
    realtime->start();
    // Only the second frame can satisfy this, and it comes after the deep one on the same channel.
    const bool delivered = pumpUntil([&] { return !events.empty(); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(delivered);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "last");
    EXPECT_EQ(occurrences(log, "ignoring malformed event frame"), 1) << log;
    EXPECT_EQ(realtime->status(), RealtimeStatus::Connected);
}

// The sign-out belongs to the service and does not depend on anyone listening. The frame also
// carries no session_id, and it still ends the current session.
TEST_F(RealtimeFrames, RevocationIsActedOnWithoutAListener) {
    ScriptedEventsServer peer({R"({"type":"session.revoked","data":{"reason":"revoked"}})"});
    signIn();
    probe->redirect(peer.url());
    makeRealtime();
    // Replaces the listener that makeRealtime() installed, which is why events must stay empty.
    realtime->setEventListener({});
    realtime->start();
    ASSERT_TRUE(pumpUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector{services::AuthState::SignedOut});
    EXPECT_EQ(session->signOutReason(), "revoked");
    EXPECT_TRUE(events.empty());
}

// Nothing is pumped between start() and the destruction of the service, so its notices can only be
// waiting in the queue at that point.
TEST_F(RealtimeFrames, QueuedDeliveriesAreDroppedOnceTheServiceIsGone) {
    ScriptedEventsServer peer({R"({"type":"friend.request","data":{"from":"u2"}})"});
    signIn();
    probe->redirect(peer.url());
    makeRealtime();
    realtime->start();
    // Without draining the main-thread queue, wait for the frame to be received.
    for (int i = 0; i < 60000 && probe->received() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(probe->received(), 1);
    // Destroyed first and pumped afterwards: whatever is still queued now runs without a service
    // and must reach neither listener.
    realtime.reset();
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(events.empty());
    // The status notices from connecting were never pumped either, so they are dropped along with
    // the event.
    EXPECT_TRUE(statuses.empty());
}

} // namespace
} // namespace zg::test
