/*
 * Implements the blocking HTTP client and the event listener used by the tests. The verb helpers
 * of TestHttp all go through send, which opens a new connection per call and reports failure
 * through status and complete, not by throwing on network errors. TestEvents connects in its
 * constructor and then leaves reading to a thread that queues frames in a shared State; waitFor
 * and waitClosed sleep on that State's condition variable until the reader signals a frame or the
 * end of the connection.
 */
#include "tests/platform_server/test_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace zg::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// json() parses without exceptions, so an empty or malformed body gives a discarded value, fails
// the is_object test and yields an empty code.
std::string TestResponse::errorCode() const {
    nlohmann::json j = json();
    if (!j.is_object() || !j.contains("error") || !j["error"].is_object()) return {};
    return j["error"].value("code", "");
}

TestResponse TestHttp::send(const std::string& method, const std::string& target, const std::string& body,
                            const std::map<std::string, std::string>& headers) const {
    TestResponse out;
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    if (ec) return out;
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set(http::field::accept, "application/json");
    for (const auto& [name, value] : headers) req.set(name, value);
    if (!body.empty()) {
        // The lookup is case-sensitive: a caller that sends another type must spell the name
        // "Content-Type" exactly, or JSON is set over it.
        if (!headers.contains("Content-Type")) req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    req.keep_alive(false);
    // Has to follow the body assignment, because it derives Content-Length from the body.
    req.prepare_payload();
    http::write(socket, req, ec);
    if (ec) return out;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Beast limits a response body to 8 MB by default and fails the read beyond that; this raises
    // the limit to 256 MiB.
    parser.body_limit(256u * 1024u * 1024u);
    http::read(socket, buffer, parser, ec);
    // A read that broke off after the head still fills in status, headers and the body received so
    // far; complete then stays false.
    if (parser.is_header_done()) {
        out.status = static_cast<int>(parser.get().result_int());
        for (const auto& f : parser.get()) {
            std::string name(f.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out.headers[name] = std::string(f.value());
        }
        out.body = parser.get().body();
    }
    out.complete = !ec && parser.is_done();
    return out;
}

static std::map<std::string, std::string> bearer(const std::string& token) {
    // An empty token leaves the header out altogether, which makes the request anonymous.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

TestResponse TestHttp::get(const std::string& target, const std::string& token) const {
    return send("GET", target, "", bearer(token));
}
TestResponse TestHttp::post(const std::string& target, const nlohmann::json& body, const std::string& token) const {
    // A null body is sent as the four characters "null" with a JSON content type, whereas put
    // sends no body for null.
    return send("POST", target, body.dump(), bearer(token));
}
TestResponse TestHttp::put(const std::string& target, const nlohmann::json& body, const std::string& token) const {
    return send("PUT", target, body.is_null() ? "" : body.dump(), bearer(token));
}
TestResponse TestHttp::control(const std::string& target, const nlohmann::json& body, const std::string& controlToken) const {
    return send("POST", target, body.dump(), {{"X-Control-Token", controlToken}});
}
TestResponse TestHttp::del(const std::string& target, const std::string& token) const {
    return send("DELETE", target, "", bearer(token));
}

// The mutex guards frames and closed. The reader thread holds its own shared_ptr to this object.
struct TestEvents::State {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<nlohmann::json> frames;
    bool closed = false;
};

TestEvents::TestEvents(std::uint16_t port, const std::string& token) : state_(std::make_shared<State>()) {
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(state_->ws);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return;
    http::response<http::string_body> refusal;
    state_->ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
        if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    }));
    websocket::response_type answer;
    state_->ws.handshake(answer, "127.0.0.1:" + std::to_string(port), "/v1/events", ec);
    if (ec) {
        // An HTTP refusal leaves its status here, while a failed connect returns earlier and keeps
        // refusedStatus at 0.
        refusedStatus_ = static_cast<int>(answer.result_int());
        return;
    }
    connected_ = true;
    wakeFd_ = ::dup(socket.native_handle());
    reader_ = std::thread([state = state_] {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code rec;
            state->ws.read(buffer, rec);
            // Taken after the blocking read returns; holding it during the read would keep waitFor
            // from looking at the queue while the connection is idle.
            std::lock_guard lock(state->mutex);
            if (rec) {
                state->closed = true;
                state->changed.notify_all();
                return;
            }
            // Text that isn't JSON is queued as a discarded value, which waitFor skips.
            state->frames.push_back(nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false));
            state->changed.notify_all();
        }
    });
}

TestEvents::~TestEvents() {
    if (reader_.joinable()) {
        // Must come before join, since the reader may be blocked in a read that would otherwise
        // end only when the server sends or closes. The descriptor is closed after the thread has
        // finished.
        if (wakeFd_ >= 0) ::shutdown(wakeFd_, SHUT_RDWR);
        reader_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::optional<nlohmann::json> TestEvents::waitFor(const std::string& type, double seconds) {
    std::unique_lock lock(state_->mutex);
    // Fixed once, so frames of other types wake the loop without extending the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Takes the oldest match and keeps the rest in order: with a, b, a queued, waiting for b
        // leaves a, a. The queue is searched before closed is checked, so frames received before
        // the connection ended can still be fetched.
        for (auto it = state_->frames.begin(); it != state_->frames.end(); ++it) {
            if (it->is_object() && it->value("type", "") == type) {
                nlohmann::json frame = *it;
                state_->frames.erase(it);
                return frame;
            }
        }
        if (state_->closed) return std::nullopt;
        if (state_->changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
}

bool TestEvents::waitClosed(double seconds) {
    std::unique_lock lock(state_->mutex);
    // Returns at once if the connection has already ended, and false on timeout. Without a
    // successful handshake no reader runs to set closed, so the full time passes.
    return state_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_->closed; });
}

void TestEvents::send(const std::string& text) {
    beast::error_code ec;
    state_->ws.write(asio::buffer(text), ec);
}

} // namespace zg::test
