// Per-phase deadlines and cancellation, against servers that stall on purpose.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/desktop/network.h"
#include "tests/platform/loopback_server.h"

namespace zg::platform::desktop {
namespace {

using test::Conn;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Reads a steady clock, so a change of the system time cannot bend a measurement. The cast drops
// the fraction: 300.9 ms counts as 300.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::unique_ptr<HttpTransport> transport() { return makeHttpTransport("ZenvarGamesLauncher/test"); }

// A listener that never accepts, with its queue filled so that a further
// connection attempt hangs in the handshake.
class StalledListener {
public:
    // A backlog of 0 leaves room for about one finished connection on Linux, so the eight fillers
    // more than fill it and the next connect gets no answer. The sockets are non-blocking because
    // most of these connects would otherwise hang here, inside the constructor.
    StalledListener() : server_([](Conn&) {}, options()) {
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(server_.port()));
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // The descriptors stay open for the life of the object: they are what holds the queue
            // full.
            fillers_.push_back(fd);
        }
        // The connects above have only been started. The wait lets the kernel settle them, so that
        // the test's own connect meets a queue that is already full.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~StalledListener() {
        for (int fd : fillers_) ::close(fd);
    }
    std::string url() const { return server_.url("/"); }

private:
    // Static, because it is called while server_ is being constructed, before the object's other
    // members exist.
    static LoopbackServer::Options options() {
        LoopbackServer::Options o;
        o.accept = false;
        o.backlog = 0;
        return o;
    }
    LoopbackServer server_;
    std::vector<int> fillers_;
};

// Both limits are 300 ms, so either may end the connect. The "send: " prefix in the message tells
// that the request never got as far as waiting for headers.
TEST(HttpDeadlines, StalledAcceptTimesOut) {
    StalledListener listener;
    HttpRequest request;
    request.url = listener.url();
    request.connectTimeoutMs = 300;
    request.timeoutMs = 300;
    auto start = Clock::now();
    auto got = transport()->send(request);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "timeout") << got.error().message;
    // The listener never accepts: only the bound ends the send.
    EXPECT_LT(msSince(start), 60000);
    EXPECT_EQ(got.error().message, "send: timed out");
}

// Writes the response in timed pieces: each pair is (pause before, bytes).
LoopbackServer::Handler script(std::vector<std::pair<int, std::string>> steps) {
    // The steps are captured by value because the handler runs later, when the argument of
    // script() is gone.
    return [steps](Conn& conn) {
        Conn::Request request;
        if (!conn.readRequest(request)) return;
        for (const auto& [pause, bytes] : steps) {
            if (pause > 0 && !conn.pause(pause)) return;
            if (!bytes.empty() && !conn.write(bytes)) return;
        }
        // After the last piece the handler keeps reading until the client goes away. Returning at
        // once would close the connection, and a stalled body would then show as a lost connection
        // instead of a time-out.
        char sink[256];
        while (conn.readSome(sink, sizeof sink) > 0) {
        }
    };
}

struct PhaseCase {
    const char* name;
    std::vector<std::pair<int, std::string>> steps;
    const char* code;     // "" for success
    const char* message;  // expected message, or prefix for a library error
    // Fits the trickled headers: each 200 ms pause is below 400, but the third header line comes
    // only after 600 ms in all.
    int timeoutMs = 400;
};

// The limit works differently in the two phases. Headers must be complete within it as a whole:
// pieces at 200, 400 and 600 ms fail a limit of 400. The body is timed anew for each piece: five
// pauses of 800 ms make 4000 ms, over the limit of 3000, and still succeed because no single gap
// reaches it.
TEST(HttpDeadlines, EachPhaseHasItsOwnLimit) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n";
    // A server that stops does so for longer than any test waits (its pause ends with the
    // server); one that trickles leaves each piece well within the limit, however late its
    // thread runs, and all of them together well past it.
    const PhaseCase cases[] = {
        {"silent server", {{60000, ""}}, "timeout", "receive headers: timed out"},
        {"headers trickled past the limit",
         {{0, "HTTP/1.1 200 OK\r\n"}, {200, "A: 1\r\n"}, {200, "B: 2\r\n"}, {200, "C: 3\r\n"}, {60000, ""}},
         "timeout",
         "receive headers: timed out"},
        {"body trickled within the limit each time",
         {{0, head}, {800, std::string(10, 'a')}, {800, std::string(10, 'b')}, {800, std::string(10, 'c')},
          {800, std::string(10, 'd')}, {800, std::string(10, 'e')}},
         "",
         "",
         3000},
        {"body stalls", {{0, head}, {0, std::string(20, 'a')}, {60000, ""}}, "timeout", "read body: timed out"},
    };
    auto http = transport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One server per case, destroyed at the end of the iteration, which also cuts short a
        // 60-second pause still running in its handler.
        LoopbackServer server(script(c.steps));
        HttpRequest request;
        request.url = server.url("/");
        request.timeoutMs = c.timeoutMs;
        auto got = http->send(request);
        if (*c.code == 0) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->body.size(), 50u);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, Error::Kind::Network);
        EXPECT_EQ(got.error().code, c.code);
        EXPECT_EQ(got.error().message, c.message);
    }
}

// Both servers promise 100 bytes and send 50. The one whose handler returns closes the connection,
// which is a lost connection; the scripted one stays open, which is a time-out.
TEST(HttpDeadlines, ABodyShorterThanItsLengthIsALostConnection) {
    LoopbackServer server(script({{0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'x')}}));
    LoopbackServer closing([](Conn& conn) {
        Conn::Request request;
        if (conn.readRequest(request)) conn.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'x'));
    });
    HttpRequest request;
    request.url = closing.url("/");
    auto got = transport()->send(request);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "connection_lost") << got.error().message;
    // Only the start of the message is compared, since the rest is the library's own text.
    EXPECT_EQ(got.error().message.rfind("read body: ", 0), 0u) << got.error().message;

    request.url = server.url("/");
    request.timeoutMs = 300;
    auto stalled = transport()->send(request);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().message, "read body: timed out");
}

// Zero must switch a limit off, not expire at once. Headers and body each arrive after a 600 ms
// pause, so a limit of zero taken literally would fail in either phase.
TEST(HttpDeadlines, ZeroTimeoutMeansNoLimit) {
    LoopbackServer server(script({{600, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"}, {600, "ok"}}));
    HttpRequest request;
    request.url = server.url("/");
    request.timeoutMs = 0;
    request.connectTimeoutMs = 0;
    auto got = transport()->send(request);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->body, "ok");
}

TEST(HttpDeadlines, ARequestWithoutLimitsStillEndsWhenNothingMoves) {
    LoopbackServer silent(script({{60000, ""}}));
    LoopbackServer stalledBody(script({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, {60000, ""}}));
    StalledListener listener;
    NetworkOptions options;
    // With timeoutMs at 0 this is what ends each send below. The connect limit of 5000 in the last
    // two cases plays no part once the connection is up.
    options.idleLimitMs = 300;
    auto http = makeHttpTransport("ZenvarGamesLauncher/test", options);
    struct Case {
        std::string url;
        int connectTimeoutMs;
        const char* message;
    } cases[] = {
        {listener.url(), 0, "send: timed out"},
        {silent.url("/"), 5000, "receive headers: timed out"},
        {stalledBody.url("/"), 5000, "read body: timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HttpRequest request;
        request.url = c.url;
        request.connectTimeoutMs = c.connectTimeoutMs;
        request.timeoutMs = 0;
        auto got = http->send(request);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "timeout");
        EXPECT_EQ(got.error().message, c.message);
    }
}

TEST(HttpCancel, EndsPromptlyInEveryPhase) {
    StalledListener listener;
    LoopbackServer silent(script({{120000, ""}}));
    LoopbackServer stalledBody(script({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, {120000, ""}}));
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"while connecting", listener.url()},
        {"while waiting for headers", silent.url("/")},
        {"while reading the body", stalledBody.url("/")},
    };
    auto http = transport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.url;
        // Only the cancel can end the send within the test: the limits and the servers'
        // pauses are far longer.
        request.connectTimeoutMs = 120000;
        request.timeoutMs = 120000;
        // Taken before the canceller starts, so its 300 ms sleep lies wholly inside the measured
        // time and the lower bound below cannot fail by a rounding.
        auto start = Clock::now();
        // The token is captured as a copy, yet cancelling it ends the send: copies share one state
        // with request.cancel.
        std::thread canceller([token = request.cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            token.cancel();
        });
        auto got = http->send(request);
        auto took = msSince(start);
        // Joined before the first assertion, because a failed ASSERT returns from the test and
        // destroying a thread that is still joinable ends the process.
        canceller.join();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, Error::Kind::Cancelled);
        EXPECT_EQ(got.error().message, "request cancelled");
        EXPECT_GE(took, 300);
        EXPECT_LT(took, 60000);
    }
}

} // namespace
} // namespace zg::platform::desktop
