#pragma once
// One open "/events" WebSocket: frames pushed from any thread are written in order on the
// connection's own I/O context; the channel ends when the peer leaves or close() is called.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace zg::tools {

class RealtimeSocket : public std::enable_shared_from_this<RealtimeSocket> {
public:
    RealtimeSocket(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket);

    // Completes the handshake and serves the channel on the calling thread until it ends.
    void run(const boost::beast::http::request<boost::beast::http::string_body>& request,
             std::function<void(const std::string&)> onText);
    // Any thread.
    void send(std::string text);
    // Sends a normal close (after the frames already queued) and cuts the link if the peer lingers.
    void close();
    // Ends the TCP connection at once, without a close frame.
    void abort();

private:
    void readNext();
    void writeNext();

    boost::asio::io_context& io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket&> ws_;
    boost::beast::flat_buffer buffer_;
    boost::asio::steady_timer closeTimer_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool closing_ = false;
    std::function<void(const std::string&)> onText_;
};

} // namespace zg::tools
