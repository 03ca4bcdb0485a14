#pragma once
// Accepts loopback TCP connections and serves each on its own thread: HTTP/1.1 with
// keep-alive, and the upgrade of a request to a WebSocket handed to the realtime side.
#include "tools/platform-server/http_types.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <mutex>
#include <string>
#include <thread>

namespace zg::tools {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct UpgradeContext {
    boost::asio::io_context& io;
    boost::asio::ip::tcp::socket& socket;
    const BeastRequest& raw;
    HttpRequest& request;
};

// What kind of address `address` is; both false for text that is no IP address.
bool isLoopbackAddress(const std::string& address);
bool isWildcardAddress(const std::string& address);

class HttpListener {
public:
    struct Hooks {
        std::function<HttpResponse(HttpRequest&)> handle;
        // Runs on the connection's thread until the WebSocket ends.
        std::function<void(UpgradeContext&)> upgrade;
    };

    explicit HttpListener(Hooks hooks);
    ~HttpListener();

    // Binds `address` and `port` (0 = any free one). The address must be a loopback one
    // unless `anyAddress` asks on purpose for another (plain HTTP on a network).
    bool start(const std::string& address, std::uint16_t port, bool anyAddress, std::string& error);
    void stop();
    std::uint16_t port() const { return port_; }

    // True when a request's Host header names this server: 127.0.0.1, localhost, [::1] or the
    // listening address, with or without a port. Any other name reached it through a DNS
    // answer that points at this computer (a rebinding web page), and is not answered.
    bool answersHost(std::string_view host) const;

private:
    struct Connection {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket{io};
        std::thread thread;
        std::mutex mutex;
        int fd = -1;  // -1 once the connection thread has closed the socket
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& connection);
    void reapFinished();

    Hooks hooks_;
    boost::asio::io_context acceptIo_;
    boost::asio::ip::tcp::acceptor acceptor_{acceptIo_};
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::uint16_t port_ = 0;
    std::string bindHost_;  // the listening address as a Host names it ("[::1]" for ::1)
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace zg::tools
