/*
 * Runs a blocking HTTP server with one thread accepting connections and one more per connection.
 * Each connection thread reads a request, checks its Host, converts it and passes it to a hook,
 * looping while keep-alive lasts. An upgrade request leaves that loop and hands the socket to the
 * other hook. Stopping ends the accept thread first, then shuts down all remaining sockets to wake
 * their threads, and joins them last.
 */
#include "tools/platform-server/listener.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <sys/socket.h>

namespace zg::tools {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The limit is 64 MiB. A larger body makes the read fail, so the connection ends without the
// request reaching a hook.
constexpr std::size_t kMaxBody = 64u * 1024u * 1024u;

HttpRequest convert(const BeastRequest& raw, bool loopback) {
    HttpRequest r;
    r.method = std::string(raw.method_string());
    r.target = std::string(raw.target());
    // Splits "/v1/a?x=1" into path "/v1/a" and query "x=1". Without "?" q is npos and substr
    // returns the whole target.
    std::size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = parseQuery(r.target.substr(q + 1));
    for (const auto& field : raw) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Names are lower-cased for HttpRequest::header; when a header repeats, the last value
        // wins.
        r.headers[name] = std::string(field.value());
    }
    r.body = raw.body();
    r.fromLoopback = loopback;
    return r;
}

std::string reason(int status) {
    return std::string(http::obsolete_reason(static_cast<http::status>(status)));
}

// Sends the head with the full length and only half of the body, the way a dying peer would.
void writeTruncated(tcp::socket& socket, const HttpResponse& response) {
    // Written by hand because prepare_payload would announce the length really sent. A body of 10
    // bytes is announced as 10 and 5 are sent.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    head += response.body.substr(0, response.body.size() / 2);
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(head), ec);
}

} // namespace

bool isLoopbackAddress(const std::string& address) {
    boost::system::error_code ec;
    // make_address only parses and asks no DNS, so "localhost" is not a loopback address here.
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    return !ec && ip.is_loopback();
}

bool isWildcardAddress(const std::string& address) {
    boost::system::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    return !ec && ip.is_unspecified();
}

HttpListener::HttpListener(Hooks hooks) : hooks_(std::move(hooks)) {}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::start(const std::string& address, std::uint16_t port, bool anyAddress, std::string& error) {
    boost::system::error_code ec;
    asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "not an IP address: " + address;
        return false;
    }
    // The wildcard address is not loopback either, so it also needs anyAddress.
    if (!ip.is_loopback() && !anyAddress) {
        error = "refusing to serve plain HTTP on a non-loopback address: " + address + " (--allow-remote serves it)";
        return false;
    }
    tcp::endpoint endpoint(ip, port);
    // Each step runs only if the one before succeeded, so ec still holds the first failure when
    // the message is built.
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        // The message is built before close(ec), which overwrites the error code.
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        acceptor_.close(ec);
        return false;
    }
    // Asks the socket for its port, since a requested port of 0 is replaced by a free one. This
    // and bindHost_ are set before the thread starts, so connection threads read them without a
    // lock.
    port_ = acceptor_.local_endpoint().port();
    bindHost_ = ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string();
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

bool HttpListener::answersHost(std::string_view host) const {
    std::string name(host);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Without its port: after the bracket of an IPv6 literal, else after the only colon.
    std::size_t colon = name.starts_with('[') ? name.find("]:") : name.find(':');
    if (colon != std::string::npos) {
        // For "localhost:8080" the digits start at 10 and the name is cut to 9 characters; for
        // "[::1]:80" they start at 6 and the cut at 5 keeps the bracket.
        std::size_t digits = colon + (name.starts_with('[') ? 2 : 1);
        std::string_view port = std::string_view(name).substr(digits);
        // The port only has to look like one, one to five digits, and is not compared with port_.
        // "localhost:" is refused.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
        name.resize(colon + (name.starts_with('[') ? 1 : 0));
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]" || name == bindHost_;
}

void HttpListener::acceptLoop() {
    while (!stopping_) {
        auto connection = std::make_unique<Connection>();
        boost::system::error_code ec;
        acceptor_.accept(connection->socket, ec);
        if (stopping_) break;
        if (ec) continue;
        // Finished connections are collected only when a new one arrives, or at stop().
        reapFinished();
        Connection* raw = connection.get();
        // Recorded before the thread starts, so stop() can shut the socket down from the
        // beginning.
        raw->fd = raw->socket.native_handle();
        std::lock_guard lock(connectionsMutex_);
        connections_.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void HttpListener::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        // Only the move happens under the lock; the joins come after it, so waiting for a thread
        // does not block others that need the list.
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        if (c->thread.joinable()) c->thread.join();
}

void HttpListener::serve(Connection& connection) {
    boost::system::error_code ec;
    bool loopback = false;
    tcp::endpoint remote = connection.socket.remote_endpoint(ec);
    if (!ec) loopback = remote.address().is_loopback();
    // Lives outside the loop because a read may take in bytes of the next request, which the
    // following round needs. The parser is new each time, as it handles one message.
    boost::beast::flat_buffer buffer;
    while (!stopping_) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxBody);
        http::read(connection.socket, buffer, parser, ec);
        if (ec) break;
        BeastRequest& raw = parser.get();
        const auto hostHeader = raw[http::field::host];
        // Checked before either hook runs, so it covers upgrades too. A request without a Host
        // gives an empty name and is refused.
        if (!answersHost(std::string_view(hostHeader.data(), hostHeader.size()))) {
            HttpResponse refused = HttpResponse::error(421, "misdirected_request",
                                                       "This server answers only to 127.0.0.1, localhost and [::1].");
            http::response<http::string_body> out{http::status::misdirected_request, raw.version()};
            out.set(http::field::content_type, refused.contentType);
            out.body() = std::move(refused.body);
            out.keep_alive(false);
            out.prepare_payload();
            http::write(connection.socket, out, ec);
            break;
        }
        HttpRequest request = convert(raw, loopback);
        // The hook uses the socket until it returns, after which the connection is closed. With no
        // upgrade hook set, the request goes to the ordinary handler.
        if (boost::beast::websocket::is_upgrade(raw) && hooks_.upgrade) {
            UpgradeContext context{connection.io, connection.socket, raw, request};
            hooks_.upgrade(context);
            break;
        }
        HttpResponse response = hooks_.handle(request);
        if (response.dropMidBody) {
            writeTruncated(connection.socket, response);
            break;
        }
        http::response<http::string_body> out{static_cast<http::status>(response.status), raw.version()};
        out.set(http::field::content_type, response.contentType);
        // set replaces a field of the same name, so a Content-Type in the headers overrides the
        // one above, and of repeated names only the last is sent.
        for (const auto& [name, value] : response.headers) out.set(name, value);
        out.body() = std::move(response.body);
        out.keep_alive(raw.keep_alive());
        // Must follow the body, since it derives Content-Length from it.
        out.prepare_payload();
        http::write(connection.socket, out, ec);
        if (ec || !raw.keep_alive()) break;
    }
    {
        // Closing and setting fd to -1 happen under the mutex stop() takes, so stop() cannot shut
        // down a descriptor number the system has already reused.
        std::lock_guard lock(connection.mutex);
        connection.socket.shutdown(tcp::socket::shutdown_both, ec);
        connection.socket.close(ec);
        connection.fd = -1;
    }
    // Set last: reapFinished() joins and destroys the connection once it sees this.
    connection.done = true;
}

void HttpListener::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop(). Do not
    // call it from a hook, as it would join its own thread.
    if (stopping_.exchange(true)) return;
    if (acceptor_.is_open()) {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    }
    // The accept thread must end before the acceptor is closed and the list is taken, so no
    // connection can be added afterwards.
    if (acceptThread_.joinable()) acceptThread_.join();
    boost::system::error_code ec;
    acceptor_.close(ec);
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(connectionsMutex_);
        all.swap(connections_);
    }
    // All sockets are shut down before the first join, so blocked reads fail together and the
    // threads finish side by side.
    for (auto& c : all) {
        std::lock_guard lock(c->mutex);
        if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : all)
        if (c->thread.joinable()) c->thread.join();
}

} // namespace zg::tools
