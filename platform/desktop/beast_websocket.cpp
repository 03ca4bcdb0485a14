// The WebSocket on Boost.Beast. The opening handshake runs on the caller's
// thread; after that each socket owns an io_context served by one thread of its
// own, so every operation on the Beast stream happens on that thread while
// receive, send and close may be called from any thread.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "core/log.h"
#include "platform/desktop/network.h"
#include "platform/desktop/network_errors.h"
#include "platform/desktop/request_rules.h"
#include "platform/desktop/websocket_teardown.h"

namespace zg::platform::desktop {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Kind = zg::Error::Kind;
using ErrorCode = boost::system::error_code;

// 8 MiB (8 * 1024 * 1024) for one incoming message; a larger one ends the connection and readError
// reports "message_too_large".
constexpr std::size_t kMaxMessageBytes = 8388608;
// How long the closing handshake may take before the socket is cut.
constexpr auto kCloseGrace = std::chrono::seconds(1);

// No permessage-deflate is offered: the realtime frames are small, and the
// library's default leaves it off.
using PlainStream = websocket::stream<PlainLayer>;
using TlsStream = websocket::stream<TlsLayer>;

zg::Error closedError() { return zg::Error(Kind::Network, "closed", "websocket closed", 0); }

// "[::1]" becomes "::1", the form that the resolver and the certificate check take. The Host
// header keeps the brackets.
std::string bareHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// Only parses the text, with no name lookup; the result decides how the certificate is matched.
bool isIpLiteral(const std::string& host) {
    ErrorCode ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// One connection. open() must succeed before start(), and only then do send and receive have a
// thread to run on. Two flags track the end: closed_ is set by whichever thread first learns of it
// and turns new calls away, while closing_ belongs to the socket's thread and says that our own
// closing handshake has been requested there.
template <class Stream>
class BeastWebSocket final : public WebSocket {
public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    BeastWebSocket(std::shared_ptr<ssl::context> tls, std::chrono::milliseconds drainTime)
        : tls_(std::move(tls)), io_(std::make_unique<asio::io_context>(1)), ws_(makeStream()), closeTimer_(*io_) {
        ws_.next_layer().setDrainTime(drainTime);
    }

    // No other call may still be running, and this must not run on the socket's own thread, which
    // it joins. After a failed open there is no thread and the members are simply destroyed.
    ~BeastWebSocket() override {
        close();
        if (!thread_.joinable()) return;
        // Whatever the close left running ends when the socket goes; then the
        // thread runs out of work.
        asio::post(*io_, [this] {
            // closing_ is still false when the server ended the connection: readError has then set
            // closed_, so the close() above returned without posting beginClose. Otherwise the
            // closing steps shut the socket themselves.
            if (!closing_) shutdownSocket();
        });
        // Without the guard, run() returns as soon as the remaining handlers have finished.
        work_.reset();
        thread_.join();
    }

    // The opening handshake, run on the calling thread.
    zg::Result<void> open(const UrlParts& url, const HttpHeaderList& headers, int timeoutMs, const std::string& agent) {
        const std::string host = bareHost(url.host);
        // Each phase gets the whole limit anew. With 5000 ms, a TLS connection that is slow in
        // resolving, connecting, securing and upgrading may take up to about 20 seconds. A limit
        // of 0 means none.
        const auto limit = std::chrono::milliseconds(timeoutMs);
        const bool limited = timeoutMs > 0;

        tcp::resolver resolver(*io_);
        tcp::resolver::results_type endpoints;
        ErrorCode ec;
        bool timedOut = false;
        {
            asio::steady_timer timer(*io_);
            bool resolved = false;
            resolver.async_resolve(host, std::to_string(url.port), [&](ErrorCode e, tcp::resolver::results_type r) {
                ec = e;
                endpoints = std::move(r);
                resolved = true;
                timer.cancel();
            });
            if (limited) {
                timer.expires_after(limit);
                timer.async_wait([&](ErrorCode e) {
                    // Cancelling the timer also calls this handler, with an error; only a real
                    // expiry counts as a time-out.
                    if (e) return;
                    timedOut = true;
                    resolver.cancel();
                });
            }
            runUntil(resolved);
        }
        // Tested before ec, because the cancelled lookup also leaves an error there, which would
        // hide the time-out.
        if (timedOut) return zg::fail(timeoutError("send"));
        if (ec) return zg::fail(errorFromSocket(ec, "send"));

        beast::tcp_stream& tcpLayer = beast::get_lowest_layer(ws_);
        if (limited) tcpLayer.expires_after(limit);
        bool connected = false;
        tcpLayer.async_connect(endpoints, [&](ErrorCode e, const tcp::endpoint&) {
            ec = e;
            connected = true;
        });
        runUntil(connected);
        if (ec) return zg::fail(errorFromSocket(ec, "send"));
        // Small frames go out at once instead of waiting to be joined with later data.
        tcpLayer.socket().set_option(tcp::no_delay(true), ec);

        if constexpr (kTls) {
            SSL* native = ws_.next_layer().native_handle();
            // Ties the certificate to this host; verify_peer alone would accept a valid
            // certificate issued for any other name. An address is matched against the
            // certificate's address entries and sends no server name, as that TLS extension
            // carries DNS names only. Has to be set before the handshake.
            bool named = isIpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), host.c_str()) == 1
                                           : (SSL_set_tlsext_host_name(native, host.c_str()) == 1 &&
                                              SSL_set1_host(native, host.c_str()) == 1);
            if (!named) return zg::fail(Kind::Network, "tls_failed", "send: cannot set the expected host name");
            ws_.next_layer().set_verify_mode(ssl::verify_peer);
            if (limited) tcpLayer.expires_after(limit);
            bool secured = false;
            ws_.next_layer().async_handshake(ssl::stream_base::client, [&](ErrorCode e) {
                ec = e;
                secured = true;
            });
            runUntil(secured);
            if (ec) return zg::fail(errorFromSocket(ec, "send"));
        }

        // The TCP layer's timer must be off before the WebSocket layer uses its own, or it would
        // later cut a healthy connection. With no idle limit and no pings, a quiet connection
        // stays open.
        tcpLayer.expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = limited ? std::chrono::duration_cast<websocket::stream_base::duration>(limit)
                                             : websocket::stream_base::none();
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // set replaces the library's own agent text, while insert adds, so a header name given
        // twice is sent twice.
        ws_.set_option(websocket::stream_base::decorator([&headers, &agent](websocket::request_type& request) {
            if (!agent.empty()) request.set(http::field::user_agent, agent);
            for (const auto& [name, value] : headers) request.insert(name, value);
        }));
        ws_.read_message_max(kMaxMessageBytes);
        ws_.auto_fragment(false);

        bool defaultPort = url.port == (url.secure ? 443 : 80);
        // Port 443 with TLS gives just the host, port 8443 gives "host:8443".
        std::string hostHeader = defaultPort ? url.host : url.host + ":" + std::to_string(url.port);
        websocket::response_type answer;
        bool upgraded = false;
        ws_.async_handshake(answer, hostHeader, url.path, [&](ErrorCode e) {
            ec = e;
            upgraded = true;
        });
        runUntil(upgraded);
        // The decorator refers to this call's arguments; later frames need none.
        ws_.set_option(websocket::stream_base::decorator([](websocket::request_type&) {}));
        // The server answered with a status other than 101, and answer holds that response. A 401
        // gets its own kind so that callers can tell rejected credentials from other refusals.
        if (ec == websocket::error::upgrade_declined) {
            int status = answer.result_int();
            if (status == 401)
                return zg::fail(Kind::Unauthorized, "unauthorized", "websocket upgrade rejected (401)", 401);
            return zg::fail(Kind::Server, "upgrade_failed",
                            "websocket upgrade rejected with HTTP " + std::to_string(status), status);
        }
        if (ec) return zg::fail(errorFromSocket(ec, "receive headers"));
        // This limit would also apply to the closing handshake, which closeTimer_ bounds instead.
        timeouts.handshake_timeout = websocket::stream_base::none();
        ws_.set_option(timeouts);
        return {};
    }

    // Hands the stream to its own thread.
    void start() {
        // The loops in open() may have left the context stopped, and run() would then return at
        // once. The work guard keeps the thread alive while no operation is pending.
        io_->restart();
        work_.emplace(asio::make_work_guard(*io_));
        thread_ = std::thread([this] { io_->run(); });
    }

    // Blocks until the frame is written or has failed, which is why the handlers may hold
    // references to text and result. The mutex keeps to the one write at a time that Beast allows.
    // Calling this on the socket's thread would wait for itself.
    zg::Result<void> send(const std::string& text) override {
        std::lock_guard sending(sendMutex_);
        if (closed_) return zg::fail(closedError());
        std::promise<zg::Result<void>> result;
        asio::post(*io_, [this, &text, &result] {
            // Checked again here because a close may have been posted after the test of closed_.
            if (closing_) {
                result.set_value(zg::fail(closedError()));
                return;
            }
            writing_ = true;
            ws_.text(true);
            ws_.async_write(asio::buffer(text), [this, &result](ErrorCode ec, std::size_t) {
                writing_ = false;
                // Done before the promise is set: setting it wakes send(), and text and result are
                // gone once that returns.
                if (closeWaiting_) startClose();
                if (!ec) result.set_value({});
                else if (closed_) result.set_value(zg::fail(closedError()));
                else
                    result.set_value(zg::fail(Kind::Network, "send_failed", "websocket send: " + socketErrorText(ec)));
            });
        });
        return result.get_future().get();
    }

    // Waits without a time limit for the next text message, an error or a close. It has its own
    // mutex, so a waiting receive does not hold up a send.
    zg::Result<std::string> receive() override {
        std::lock_guard receiving(receiveMutex_);
        if (closed_) return zg::fail(closedError());
        std::promise<zg::Result<std::string>> result;
        asio::post(*io_, [this, &result] { readNext(result); });
        return result.get_future().get();
    }

    // Does not wait for the closing handshake. The exchange lets only the first caller post it;
    // later calls, and calls after the server has closed, return at once.
    void close() override {
        bool expected = false;
        if (!closed_.compare_exchange_strong(expected, true)) return;
        if (!thread_.joinable()) return;
        asio::post(*io_, [this] { beginClose(); });
    }

private:
    // Runs in the constructor's initializer list and uses io_ and tls_, so both must be declared
    // before ws_.
    Stream makeStream() {
        if constexpr (kTls) return Stream(*io_, *tls_);
        else return Stream(*io_);
    }

    // Runs handlers on the calling thread until the phase's own handler has run;
    // timers the stream leaves behind are not waited for.
    void runUntil(const bool& done) {
        // The context stops when it runs out of work, so each phase has to restart it. The
        // handlers run inside run_one on this same thread, so a plain bool is enough for done.
        io_->restart();
        while (!done && io_->run_one()) {
        }
    }

    // Completes the promise once, with a text message or an error. Binary messages leave it open
    // and start another read: after two binary messages and a text, the caller gets the text and
    // the log two warnings.
    void readNext(std::promise<zg::Result<std::string>>& result) {
        if (closing_) {
            result.set_value(zg::fail(closedError()));
            return;
        }
        // Drops a skipped binary message, which would otherwise stand in front of the next text.
        buffer_.clear();
        ws_.async_read(buffer_, [this, &result](ErrorCode ec, std::size_t) {
            if (ec) {
                result.set_value(zg::fail(readError(ec)));
                return;
            }
            if (!ws_.got_text()) {
                zg::log(zg::LogLevel::Warn, "ws", "ignoring binary websocket message");
                readNext(result);
                return;
            }
            result.set_value(beast::buffers_to_string(buffer_.data()));
            buffer_.clear();
        });
    }

    zg::Error readError(const ErrorCode& ec) {
        // A failure caused by our own close reports the close.
        if (closed_) return closedError();
        if (ec == websocket::error::closed) {
            // If close() got in since the test above, this still reports our own close. Otherwise
            // it marks the connection as ended, so later sends and receives fail without touching
            // the stream.
            if (closed_.exchange(true)) return closedError();
            return zg::Error(Kind::Network, "closed", "websocket closed by server", 0);
        }
        if (ec == websocket::error::message_too_big) {
            // The stream has already answered with close status 1009 and torn the
            // connection down, so the rest of the message is never read as a new one.
            if (closed_.exchange(true)) return closedError();
            return zg::Error(Kind::InvalidData, "message_too_large", "websocket message too large", 0);
        }
        // closed_ stays unset here, so a later close() still goes through its normal steps.
        return zg::Error(Kind::Network, "receive_failed", "websocket receive: " + socketErrorText(ec), 0);
    }

    void beginClose() {
        if (closing_) return;
        // Set before looking at writing_, so that no send posted earlier can start a new write
        // behind the close. A write in progress finishes first, and its handler then calls
        // startClose.
        closing_ = true;
        if (writing_) {
            closeWaiting_ = true;
            return;
        }
        startClose();
    }

    // Races the closing handshake against the timer, and whichever ends first shuts the socket. If
    // the peer does not answer within the second, cutting the socket makes the pending close and
    // read fail, and a waiting receive() then reports "closed".
    void startClose() {
        closeWaiting_ = false;
        closeTimer_.expires_after(kCloseGrace);
        closeTimer_.async_wait([this](ErrorCode ec) {
            // An error means that the handshake finished first and cancelled the wait.
            if (!ec) shutdownSocket();
        });
        ws_.async_close(websocket::close_code::normal, [this](ErrorCode) {
            closeTimer_.cancel();
            shutdownSocket();
        });
    }

    // Acts on the TCP socket below the TLS and WebSocket layers. Operations still pending end with
    // an error, which lets the thread run out of work. Errors are ignored because the socket may
    // already be closed.
    void shutdownSocket() {
        ErrorCode ignored;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    // Order matters: members are destroyed in reverse, so the stream and the timer go before the
    // context they run on.
    std::shared_ptr<ssl::context> tls_;
    std::unique_ptr<asio::io_context> io_;
    Stream ws_;
    asio::steady_timer closeTimer_;
    beast::flat_buffer buffer_;

    std::mutex sendMutex_;
    std::mutex receiveMutex_;
    std::atomic<bool> closed_{false};
    // Touched on the socket's thread only.
    bool closing_ = false;
    bool writing_ = false;
    bool closeWaiting_ = false;

    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
};

// A given caFile replaces the system's trust store and is not added to it. Failures are logged and
// returned as null.
std::shared_ptr<ssl::context> makeTlsContext(const NetworkOptions& options) {
    try {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        context->set_verify_mode(ssl::verify_peer);
        if (options.caFile.empty()) context->set_default_verify_paths();
        else context->load_verify_file(options.caFile);
        return context;
    } catch (const std::exception& e) {
        zg::log(zg::LogLevel::Error, "ws", "TLS set-up for WebSockets failed: %s", e.what());
        return nullptr;
    }
}

// Checks the address and headers, then builds a socket that is either fully opened and running or
// not returned at all. The sockets share the TLS context and keep it alive themselves, so they may
// outlive the factory.
class BeastWebSocketFactory final : public WebSocketFactory {
public:
    BeastWebSocketFactory(std::string userAgent, NetworkOptions options)
        : userAgent_(std::move(userAgent)), options_(std::move(options)) {}

    zg::Result<std::unique_ptr<WebSocket>> connect(const std::string& url, const HttpHeaderList& headers,
                                                   int timeoutMs) override {
        // The trust store is read on the first connection, not at start-up: reading the
        // system's certificates takes tens of milliseconds that the first frame need not wait.
        std::call_once(tlsMade_, [this] { tls_ = makeTlsContext(options_); });
        // Set-up runs once, and its failure is remembered: every later connect ends here too, for
        // plain addresses as well.
        if (!tls_) return zg::fail(Kind::Network, "http_unavailable", "WebSocket session could not be created");
        auto parts = crackUrl(url, true);
        if (!parts) return zg::fail(parts.error());
        // Called only for its verdict on the headers; the headers themselves go to the handshake
        // through the decorator.
        auto checked = buildHeaderBlock(headers);
        if (!checked) return zg::fail(checked.error());
        // Boost and the start of the thread report some failures by throwing; callers get those as
        // an error result.
        try {
            if (parts->secure) return open<TlsStream>(*parts, headers, timeoutMs);
            return open<PlainStream>(*parts, headers, timeoutMs);
        } catch (const std::exception& e) {
            return zg::fail(Kind::Internal, "internal", std::string("websocket connect: ") + e.what());
        }
    }

private:
    template <class Stream>
    zg::Result<std::unique_ptr<WebSocket>> open(const UrlParts& parts, const HttpHeaderList& headers, int timeoutMs) {
        // A limit of 0 or less falls back to the default in NetworkOptions.
        const int drainMs =
            options_.webSocketDrainLimitMs > 0 ? options_.webSocketDrainLimitMs : NetworkOptions{}.webSocketDrainLimitMs;
        auto socket = std::make_unique<BeastWebSocket<Stream>>(tls_, std::chrono::milliseconds(drainMs));
        auto opened = socket->open(parts, headers, std::max(0, timeoutMs), userAgent_);
        if (!opened) return zg::fail(opened.error());
        // Only now, because open() drives the same context from this thread. If open() failed, the
        // socket was destroyed without ever having had a thread.
        socket->start();
        return std::unique_ptr<WebSocket>(std::move(socket));
    }

    std::string userAgent_;
    NetworkOptions options_;
    std::once_flag tlsMade_;
    std::shared_ptr<ssl::context> tls_;
};

} // namespace

std::unique_ptr<WebSocketFactory> makeWebSocketFactory(const std::string& userAgent, const NetworkOptions& options) {
    return std::make_unique<BeastWebSocketFactory>(userAgent, options);
}

} // namespace zg::platform::desktop
