// The WebSocket against Beast servers on loopback sockets.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/desktop/network.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/thread_wait.h"

namespace zg::platform::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using test::Conn;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;
using Upgrade = http::request<http::string_body>;

// 8 MiB (8 * 1024 * 1024). The tests below pin the edge: a message of 8388608 bytes arrives, one
// of 8388609 is refused.
constexpr std::size_t kCap = 8388608;

// The opening handshake's bound where the test is not about it: the server's thread answers
// it however late a busy machine lets that thread run.
constexpr int kHandshakeMs = 60000;

// Serves one WebSocket per connection: the upgrade request is read (and kept),
// accepted, and the session runs the test's script on the stream.
template <class Stream>
struct SessionServer {
    std::function<void(Stream&)> script;
    std::mutex mutex;
    // Guarded by mutex while connections are being served.
    std::vector<Upgrade> upgrades;
    // Stays -1 until a session's end has been recorded, so a test can poll for the change.
    std::atomic<int> closeCode{-1};
    std::unique_ptr<LoopbackServer> server;
    // Null for a plain server; url() picks ws or wss by it.
    std::shared_ptr<asio::ssl::context> tls;

    explicit SessionServer(std::function<void(Stream&)> s) : script(std::move(s)) {
        if constexpr (!std::is_same_v<Stream, websocket::stream<tcp::socket>>) {
            const auto& certificates = test::testCertificates();
            tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
            tls->use_certificate_chain_file(certificates.certFile.string());
            tls->use_private_key_file(certificates.keyFile.string(), asio::ssl::context::pem);
        }
        // Made after the TLS context is filled, because serve() dereferences tls for a TLS stream.
        server = std::make_unique<LoopbackServer>([this](Conn& conn) { serve(conn); });
    }
    // Members are destroyed in reverse order of declaration, so tls would go before server.
    // Resetting server here ends it while the fields that serve() uses still exist.
    ~SessionServer() { server.reset(); }

    std::string url(const std::string& path = "/events") const {
        return (tls ? "wss" : "ws") + std::string("://127.0.0.1:") + std::to_string(server->port()) + path;
    }

    void serve(Conn& conn) {
        asio::io_context io;
        tcp::socket socket(io);
        // The asio socket closes the descriptor it is given, so it gets a duplicate and conn keeps
        // its own.
        socket.assign(tcp::v4(), ::dup(conn.fd()));
        try {
            // Held by pointer because the two branches build the stream from different arguments
            // and it must outlive both.
            std::unique_ptr<Stream> ws;
            if constexpr (std::is_same_v<Stream, websocket::stream<tcp::socket>>) {
                ws = std::make_unique<Stream>(std::move(socket));
            } else {
                ws = std::make_unique<Stream>(std::move(socket), *tls);
                // The TLS handshake has to finish before the HTTP upgrade can be read through this
                // layer.
                ws->next_layer().handshake(asio::ssl::stream_base::server);
            }
            beast::flat_buffer buffer;
            Upgrade upgrade;
            // Read by hand instead of by accept(), so that the request's target and headers can be
            // kept for the test to inspect.
            http::read(ws->next_layer(), buffer, upgrade);
            {
                std::lock_guard lock(mutex);
                // Stored before the upgrade is answered: once a client's connect has succeeded,
                // its request is already in the list.
                upgrades.push_back(upgrade);
            }
            // Takes the request already read and sends the answer to it, without reading another
            // from the stream.
            ws->accept(upgrade);
            script(*ws);
            // The script may have ended the session itself, as echo() does when its read meets the
            // client's close frame. Reading again would then just fail, so the code the client
            // sent is taken from the stream here.
            if (!ws->is_open()) {
                closeCode = ws->reason().code;
                return;
            }
            // Read on until the client's close frame (or the connection's end).
            beast::flat_buffer rest;
            for (;;) {
                beast::error_code ec;
                ws->read(rest, ec);
                if (ec) {
                    // Another error, such as a connection cut without a close frame, leaves
                    // closeCode as it was.
                    if (ec == websocket::error::closed) closeCode = ws->reason().code;
                    break;
                }
                // Each read appends to the buffer, so what the client sent is dropped before the
                // next one.
                rest.clear();
            }
        } catch (const std::exception&) {
        }
    }
};

using PlainServer = SessionServer<websocket::stream<tcp::socket>>;
using TlsServer = SessionServer<websocket::stream<asio::ssl::stream<tcp::socket>>>;

std::unique_ptr<WebSocketFactory> factory() {
    // The factory is given the test CA, which lets wss connections to TlsServer pass verification.
    return makeWebSocketFactory("ZenvarGamesLauncher/test", NetworkOptions{test::testCertificates().caFile.string()});
}

// Sends each message back with "echo:" in front, until a read fails or the client says "bye". On
// "bye" the stream is still open, and serve() then waits for the close frame.
template <class Stream>
void echo(Stream& ws) {
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        ws.read(buffer, ec);
        if (ec) return;
        std::string text = beast::buffers_to_string(buffer.data());
        buffer.clear();
        if (text == "bye") return;
        ws.text(true);
        // The temporary string lives to the end of this statement, which is enough because the
        // write blocks until it is done.
        ws.write(asio::buffer("echo:" + text));
    }
}

TEST(WebSocket, ExchangesTextAndSendsTheHandshakeHeaders) {
    PlainServer server([](auto& ws) { echo(ws); });
    auto socket = factory()->connect(server.url("/events?v=1"), {{"Authorization", "Bearer t0ken"}}, kHandshakeMs);
    ASSERT_TRUE(socket) << socket.error().message;
    ASSERT_TRUE((*socket)->send("hello"));
    auto reply = (*socket)->receive();
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, "echo:hello");

    // One thread blocks in receive while another sends.
    std::atomic<pid_t> receiver{0};
    // The thread id is published just before the blocking call, so the test can wait until that
    // thread really sleeps in receive before it sends.
    auto pending = std::async(std::launch::async, [&] {
        receiver = test::currentThreadId();
        return (*socket)->receive();
    });
    EXPECT_TRUE(test::awaitFutexWait(receiver, std::chrono::seconds(60))) << "the receive never waited";
    ASSERT_TRUE((*socket)->send("second"));
    auto second = pending.get();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, "echo:second");

    (*socket)->close();
    (*socket)->close();
    // After a local close, send and receive both fail with the same message, and the second close
    // above changes nothing.
    EXPECT_EQ((*socket)->send("late").error().message, "websocket closed");
    EXPECT_EQ((*socket)->receive().error().message, "websocket closed");
    socket->reset();
    // The server goes first, so closeCode and upgrades are read afterwards, the latter without its
    // mutex.
    server.server.reset();
    // 1000 is the normal closure code. It gets here through echo(): its read fails on the close
    // frame, the script returns, and serve() finds the stream no longer open.
    EXPECT_EQ(server.closeCode, 1000);
    ASSERT_EQ(server.upgrades.size(), 1u);
    const auto& upgrade = server.upgrades[0];
    EXPECT_EQ(upgrade.target(), "/events?v=1");
    EXPECT_EQ(upgrade[http::field::authorization], "Bearer t0ken");
    EXPECT_EQ(upgrade[http::field::user_agent], "ZenvarGamesLauncher/test");
}

// A server that answers the upgrade with plain HTTP makes connect fail with that status in the
// error. 401 has a kind and code of its own; 200 is a refusal too, since a WebSocket opens only on
// 101.
TEST(WebSocket, RefusedUpgradesCarryTheirStatus) {
    struct Case {
        int status;
        Error::Kind kind;
        const char* code;
        const char* message;
    } cases[] = {
        {401, Error::Kind::Unauthorized, "unauthorized", "websocket upgrade rejected (401)"},
        {403, Error::Kind::Server, "upgrade_failed", "websocket upgrade rejected with HTTP 403"},
        {200, Error::Kind::Server, "upgrade_failed", "websocket upgrade rejected with HTTP 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackServer server([&](Conn& conn) {
            Conn::Request request;
            if (conn.readRequest(request)) conn.respond(c.status, {{"Connection", "close"}}, "no");
        });
        auto socket = factory()->connect(server.url("/events", "ws"), {}, kHandshakeMs);
        ASSERT_FALSE(socket);
        EXPECT_EQ(socket.error().kind, c.kind);
        EXPECT_EQ(socket.error().code, c.code);
        EXPECT_EQ(socket.error().message, c.message);
        EXPECT_EQ(socket.error().status, c.status);
    }
}

TEST(WebSocket, ASilentHandshakeTimesOut) {
    // The server says nothing for far longer than the test waits: only the bound ends it.
    LoopbackServer server([](Conn& conn) { conn.pause(120000); });
    auto start = Clock::now();
    // The 300 ms bound is far below both the server's 120 s pause and the 60 s checked below, so a
    // slow machine still passes while a missing bound does not.
    auto socket = factory()->connect(server.url("/events", "ws"), {}, 300);
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().code, "timeout");
    // rfind with position 0 tests for a prefix: the error names the step that ran out of time, and
    // the rest of the text is left open.
    EXPECT_EQ(socket.error().message.rfind("receive headers", 0), 0u) << socket.error().message;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
}

TEST(WebSocket, RefusesBadUrlsAndHeadersBeforeConnecting) {
    auto ws = factory();
    // Plain ws is refused for this host name, while the tests above use it with 127.0.0.1.
    EXPECT_EQ(ws->connect("ws://example.com/events", {}, 1000).error().code, "insecure_url");
    // The scheme is matched by case, so "WS" is an invalid address even for localhost.
    EXPECT_EQ(ws->connect("WS://localhost/events", {}, 1000).error().code, "invalid_url");
    // A line break in a header value could start a header of its own. The address is a valid wss
    // one, so the header is what fails.
    EXPECT_EQ(ws->connect("wss://localhost/events", {{"X", "a\nb"}}, 1000).error().code, "invalid_header");
}

TEST(WebSocket, JoinsFragmentsAndSkipsBinaryMessages) {
    PlainServer server([](auto& ws) {
        ws.text(true);
        // false leaves the message unfinished and true ends it, so these three frames make up one
        // text message.
        ws.write_some(false, asio::buffer(std::string("frag")));
        ws.write_some(false, asio::buffer(std::string("ment")));
        ws.write_some(true, asio::buffer(std::string("ed")));
        ws.binary(true);
        // The length is given explicitly, which makes the payload exactly two bytes.
        ws.write(asio::buffer(std::string("\x01\x02", 2)));
        ws.text(true);
        ws.write(asio::buffer(std::string("after binary")));
    });
    auto socket = factory()->connect(server.url(), {}, kHandshakeMs);
    ASSERT_TRUE(socket) << socket.error().message;
    EXPECT_EQ((*socket)->receive().value_or("?"), "fragmented");
    // The binary message in between is neither returned nor reported as an error.
    EXPECT_EQ((*socket)->receive().value_or("?"), "after binary");
}

TEST(WebSocket, AMessageOverTheCapClosesWith1009) {
    PlainServer server([](auto& ws) {
        ws.text(true);
        ws.write(asio::buffer(std::string(kCap, 'a')));
        // Over the cap by one byte, in fragments, followed by a message that must
        // never be taken for the next one.
        std::string half(kCap / 2, 'b');
        // Two halves of 4194304 bytes reach the cap exactly, and the one-byte final fragment makes
        // 8388609. No single frame is over the cap, so the client has to count across fragments.
        ws.write_some(false, asio::buffer(half));
        ws.write_some(false, asio::buffer(half));
        ws.write_some(true, asio::buffer(std::string("b")));
        ws.write(asio::buffer(std::string("next")));
    });
    auto socket = factory()->connect(server.url(), {}, kHandshakeMs);
    ASSERT_TRUE(socket) << socket.error().message;
    auto exact = (*socket)->receive();
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->size(), kCap);
    auto over = (*socket)->receive();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Error::Kind::InvalidData);
    EXPECT_EQ(over.error().code, "message_too_large");
    EXPECT_EQ(over.error().message, "websocket message too large");
    // The error ends the connection: the next receive reports it closed and does not deliver
    // "next".
    auto after = (*socket)->receive();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message, "websocket closed");
    // The server records the code on its own thread, so it is polled for up to 3000 * 20 ms, one
    // minute, and the loop stops as soon as a code appears.
    for (int i = 0; i < 3000 && server.closeCode == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.closeCode, 1009);
}

TEST(WebSocket, CloseFromAnotherThreadEndsABlockedReceive) {
    // An empty script goes straight to the read loop in serve(), which sends no message but
    // notices the client's close.
    PlainServer server([](auto&) {});
    auto socket = factory()->connect(server.url(), {}, kHandshakeMs);
    ASSERT_TRUE(socket) << socket.error().message;
    std::atomic<pid_t> receiver{0};
    auto pending = std::async(std::launch::async, [&] {
        receiver = test::currentThreadId();
        return (*socket)->receive();
    });
    // Closed once the receive waits for its answer.
    EXPECT_TRUE(test::awaitFutexWait(receiver, std::chrono::seconds(60))) << "the receive never waited";
    (*socket)->close();
    // The server never sends: only the close can end the receive.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Error::Kind::Network);
    EXPECT_EQ(result.error().code, "closed");
    // A close from our side reads "websocket closed"; one from the peer adds "by server", as the
    // next test shows.
    EXPECT_EQ(result.error().message, "websocket closed");
}

TEST(WebSocket, TheServersCloseIsReportedOnce) {
    PlainServer server([](auto& ws) { ws.close(websocket::close_code::going_away); });
    auto socket = factory()->connect(server.url(), {}, kHandshakeMs);
    ASSERT_TRUE(socket) << socket.error().message;
    auto first = (*socket)->receive();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, "closed");
    EXPECT_EQ(first.error().message, "websocket closed by server");
    // The server's close is told once. From then on the socket answers like one closed locally.
    EXPECT_EQ((*socket)->receive().error().message, "websocket closed");
    EXPECT_EQ((*socket)->send("x").error().message, "websocket closed");
    (*socket)->close();
}

TEST(WebSocket, SecureSocketsVerifyTheServer) {
    TlsServer server([](auto& ws) { echo(ws); });
    auto socket = factory()->connect(server.url(), {}, kHandshakeMs);
    ASSERT_TRUE(socket) << socket.error().message;
    ASSERT_TRUE((*socket)->send("over tls"));
    EXPECT_EQ((*socket)->receive().value_or("?"), "echo:over tls");
    socket->reset();

    // Same server, but a factory without the test CA: the certificate cannot be verified, so
    // connect fails in the TLS step before an upgrade is sent.
    auto untrusted = makeWebSocketFactory("ZenvarGamesLauncher/test")->connect(server.url(), {}, kHandshakeMs);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().code, "tls_failed") << untrusted.error().message;
}

} // namespace
} // namespace zg::platform::desktop
