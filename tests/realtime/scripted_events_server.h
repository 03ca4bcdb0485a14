#pragma once
// A loopback WebSocket peer that accepts any client and sends it a fixed list of text
// messages right after the upgrade, for frames the platform server never sends.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zg::test {

class ScriptedEventsServer {
public:
    explicit ScriptedEventsServer(std::vector<std::string> frames)
        : frames_(std::move(frames)),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          thread_([this] { run(); }) {}

    ~ScriptedEventsServer() {
        stopping_ = true;
        // Wakes a blocked accept or read; closing from this thread would race with them.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
        }
        thread_.join();
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1/events"; }

private:
    void run() {
        namespace websocket = boost::beast::websocket;
        while (!stopping_) {
            boost::system::error_code ec;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            {
                std::lock_guard lock(mutex_);
                peer_ = socket.native_handle();
            }
            websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
            ws.accept(ec);
            for (const std::string& frame : frames_) {
                if (ec) break;
                ws.text(true);
                ws.write(boost::asio::buffer(frame), ec);
            }
            // Reads until the client closes, so the channel stays open meanwhile.
            boost::beast::flat_buffer buffer;
            while (!ec) {
                buffer.clear();
                ws.read(buffer, ec);
            }
            std::lock_guard lock(mutex_);
            peer_ = -1;
        }
    }

    std::vector<std::string> frames_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    int peer_ = -1;
    std::thread thread_;
};

} // namespace zg::test
