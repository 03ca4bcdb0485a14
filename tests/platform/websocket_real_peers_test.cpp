// The WebSocket against Node's `ws` library, over ws and wss: over-size
// messages and protocol faults keep their own error whatever the connection's
// teardown does, the peer reads the close frame instead of a reset, the teardown
// ends at its bounds against a peer that keeps sending, our side's end follows our
// close frame for a peer that waits for it, and a close either way is clean.
#include <boost/beast/websocket/error.hpp>

#include <gtest/gtest.h>

#include <future>

#include "platform/desktop/network.h"
#include "platform/desktop/network_errors.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/node_ws_peer.h"

namespace zg::platform::desktop {
namespace {

namespace websocket = boost::beast::websocket;
using test::NodeWsPeer;

constexpr std::size_t kCap = 8388608;

// A peer that stops sending sets the pace here: the teardown drains until it
// closes, however slowly a busy machine lets it, never into the time bound.
constexpr int kUnhurriedDrainMs = 120000;

std::unique_ptr<WebSocketFactory> factory(int drainLimitMs = kUnhurriedDrainMs) {
    NetworkOptions options{test::testCertificates().caFile.string()};
    options.webSocketDrainLimitMs = drainLimitMs;
    return makeWebSocketFactory("ZenvarGamesLauncher/test", options);
}

class WebSocketAgainstNodeWs : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = NodeWsPeer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        const auto& certificates = test::testCertificates();
        peer_ = std::make_unique<NodeWsPeer>(certificates.certFile, certificates.keyFile);
        ASSERT_TRUE(peer_->started()) << "node could not be started";
    }

    // The peer has started, but may still be loading: its sockets already accept
    // and the handshake waits in their queue.
    zg::Result<std::unique_ptr<WebSocket>> connect(const std::string& path, bool tls,
                                                   int drainLimitMs = kUnhurriedDrainMs) {
        return factory(drainLimitMs)->connect(peer_->url(path, tls), {}, 30000);
    }

    std::unique_ptr<NodeWsPeer> peer_;
};

TEST_F(WebSocketAgainstNodeWs, FaultsKeepTheirOwnErrorAndThePeerReadsTheCloseFrame) {
    auto protocolError = [](websocket::error e) {
        return "websocket receive: " + socketErrorText(make_error_code(e));
    };
    struct Case {
        const char* target;
        const char* path;
        const char* code;  // empty: a message arrives
        std::string message;
        int peerSees;
    } cases[] = {
        {"/big?bytes=8388608", "/big", "", "", 1000},
        {"/big?bytes=8388609", "/big", "message_too_large", "websocket message too large", 1009},
        // Past the cap by more than a frame's read, and within the teardown's byte
        // bound: the teardown reads the rest up to the peer's close.
        {"/big?bytes=16000000", "/big", "message_too_large", "websocket message too large", 1009},
        {"/reserved-bits", "/reserved-bits", "receive_failed", protocolError(websocket::error::bad_reserved_bits),
         1002},
        {"/bad-utf8", "/bad-utf8", "receive_failed", protocolError(websocket::error::bad_frame_payload), 1007},
    };
    for (bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "wss " : "ws ") + c.target);
            auto socket = connect(c.target, tls);
            ASSERT_TRUE(socket) << socket.error().message;
            auto got = (*socket)->receive();
            if (*c.code == '\0') {
                ASSERT_TRUE(got) << got.error().message;
                EXPECT_EQ(got->size(), kCap);
                (*socket)->close();
            } else {
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().code, c.code);
                EXPECT_EQ(got.error().message, c.message);
            }
            socket->reset();
            EXPECT_EQ(peer_->closeCodeSeen(c.path), c.peerSees);
        }
    }
}

// The peer announces a message far past the cap and sends on whatever comes
// back. The teardown stops at its byte bound when the peer sends faster than the
// time bound, and at its time bound when it sends slower; either way the error is
// the message's, and the peer is cut short rather than let finish.
TEST_F(WebSocketAgainstNodeWs, TheTeardownEndsAtItsBoundAgainstAPeerThatKeepsSending) {
    struct Case {
        const char* name;
        const char* target;
        int drainLimitMs;
    } cases[] = {
        // Eight times the byte bound, with no time bound in reach.
        {"bytes", "/flood?bytes=134217728", kUnhurriedDrainMs},
        // A twentieth of the byte bound, at a pace that takes twenty-five seconds or more:
        // the time bound ends it first however late a busy machine runs its timer.
        {"time", "/flood?bytes=838861&every=30", 200},
    };
    for (bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "wss " : "ws ") + c.name);
            auto socket = connect(c.target, tls, c.drainLimitMs);
            ASSERT_TRUE(socket) << socket.error().message;
            auto got = (*socket)->receive();
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().code, "message_too_large");
            EXPECT_EQ(got.error().message, "websocket message too large");
            socket->reset();
            EXPECT_EQ(peer_->floodEnding("/flood"), "cut");
        }
    }
}

// A peer that ends its side of the connection only once ours has ended: the teardown's end
// of our side comes right behind our close frame, while the teardown still waits for the
// peer's end, never only once its time bound has passed. The peer's close, and a message
// past the cap, are each answered that way.
TEST_F(WebSocketAgainstNodeWs, OurSideEndsBehindOurCloseFrameForAPeerThatWaitsForIt) {
    struct Case {
        const char* target;
        const char* code;
        const char* message;
    } cases[] = {
        {"/await-end?first=close", "closed", "websocket closed by server"},
        {"/await-end?first=big", "message_too_large", "websocket message too large"},
    };
    for (bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "wss " : "ws ") + c.target);
            auto socket = connect(c.target, tls);
            ASSERT_TRUE(socket) << socket.error().message;
            auto got = std::async(std::launch::async, [&] { return (*socket)->receive(); });
            // The teardown waits far longer than the peer's report is waited for: only an end
            // of our side sent at once lets the peer end before the test gives up on it.
            const std::optional<std::string> ended = peer_->endSeen("/await-end");
            // Gone, the peer no longer holds a teardown that waits for it.
            if (!ended) peer_.reset();
            const auto result = got.get();
            ASSERT_TRUE(ended) << "our side did not end while the teardown waited for the peer's end";
            EXPECT_EQ(*ended, "close") << "our end came before our close frame";
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().message, c.message);
            socket->reset();
        }
    }
}

TEST_F(WebSocketAgainstNodeWs, ClosesCleanlyEitherWayAndOffersNoCompression) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        auto socket = connect("/echo", tls);
        ASSERT_TRUE(socket) << socket.error().message;
        // Realtime frames are small: no permessage-deflate is offered.
        EXPECT_EQ(peer_->extensionsOffered("/echo"), "-");
        ASSERT_TRUE((*socket)->send("ping"));
        EXPECT_EQ((*socket)->receive().value_or("?"), "echo:ping");
        (*socket)->close();
        socket->reset();
        EXPECT_EQ(peer_->closeCodeSeen("/echo"), 1000);

        auto closing = connect("/close?code=4001", tls);
        ASSERT_TRUE(closing) << closing.error().message;
        auto ended = (*closing)->receive();
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().code, "closed");
        EXPECT_EQ(ended.error().message, "websocket closed by server");
        EXPECT_EQ((*closing)->receive().error().message, "websocket closed");
        EXPECT_EQ(peer_->closeCodeSeen("/close"), 4001);
    }
}

} // namespace
} // namespace zg::platform::desktop
