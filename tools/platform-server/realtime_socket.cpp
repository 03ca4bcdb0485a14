/*
 * Runs one WebSocket over a borrowed TCP socket, with reading, writing and closing handled as
 * callbacks on one I/O context. send(), close() and abort() only post work there, so queue_ and
 * the two flags need no mutex as long as a single thread runs that context. The callbacks hold a
 * shared pointer to the socket, so the object must be owned by a shared_ptr. run() returns once no
 * operation or timer is left.
 */
#include "tools/platform-server/realtime_socket.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include <chrono>

namespace zg::tools {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

RealtimeSocket::RealtimeSocket(asio::io_context& io, asio::ip::tcp::socket& socket)
    : io_(io), ws_(socket), closeTimer_(io) {}

void RealtimeSocket::run(const boost::beast::http::request<boost::beast::http::string_body>& request,
                         std::function<void(const std::string&)> onText) {
    onText_ = std::move(onText);
    boost::system::error_code ec;
    ws_.read_message_max(1024 * 1024);
    ws_.accept(request, ec);
    if (ec) return;
    ws_.text(true);
    readNext();
    // A context that ran out of work earlier stays stopped until restart(); the pending read then
    // keeps run() busy.
    io_.restart();
    io_.run();
}

void RealtimeSocket::readNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        if (ec) {
            // A pending timer or socket operation would otherwise keep run() from returning.
            self->closeTimer_.cancel();
            boost::system::error_code ignored;
            boost::beast::get_lowest_layer(self->ws_).cancel(ignored);
            return;
        }
        std::string text = boost::beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        if (self->onText_) self->onText_(text);
        self->readNext();
    });
}

void RealtimeSocket::send(std::string text) {
    asio::post(io_, [self = shared_from_this(), text = std::move(text)]() mutable {
        if (self->closing_) return;
        self->queue_.push_back(std::move(text));
        if (!self->writing_) self->writeNext();
    });
}

void RealtimeSocket::writeNext() {
    if (queue_.empty()) {
        writing_ = false;
        // Reached only with an empty queue, so frames already queued go out before the close
        // frame. The peer has 2 seconds to answer; after that the shutdown makes the pending read
        // fail.
        if (closing_) {
            ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](boost::system::error_code) {});
            closeTimer_.expires_after(std::chrono::seconds(2));
            closeTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
                if (ec) return;
                boost::system::error_code ignored;
                boost::beast::get_lowest_layer(self->ws_).shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            });
        }
        return;
    }
    writing_ = true;
    // The buffer points into the front string, so that string stays queued until the write
    // completes; push_back on a deque does not move it.
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->queue_.pop_front();
        if (ec) {
            self->queue_.clear();
            self->writing_ = false;
            return;
        }
        self->writeNext();
    });
}

void RealtimeSocket::abort() {
    asio::post(io_, [self = shared_from_this()] {
        boost::system::error_code ignored;
        boost::beast::get_lowest_layer(self->ws_).shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    });
}

void RealtimeSocket::close() {
    asio::post(io_, [self = shared_from_this()] {
        if (self->closing_) return;
        self->closing_ = true;
        if (!self->writing_) self->writeNext();
    });
}

} // namespace zg::tools
