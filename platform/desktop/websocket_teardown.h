#pragma once
// The byte streams under the WebSocket, and how a connection is torn down once
// the close frame is out.
//
// The library's own teardown lets its outcome replace the error that caused it:
// over TLS the peer's frames arriving after our close_notify ("application data
// after close notify") would be reported instead of "message too large" or a
// protocol error. And over plain TCP it reads on until the peer closes, however
// long that takes. Ours drains what the peer still sends, for a short time and a
// bounded number of bytes, so the peer reads our close frame instead of meeting a
// reset, then closes the socket and always reports success: the first error
// decides the result.
//
// PlainLayer and TlsLayer are the library's streams under names of our own, so
// that argument-dependent lookup finds the async_teardown below for them.
#include <boost/asio/compose.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <array>
#include <chrono>
#include <memory>

namespace zg::platform::desktop {

class PlainLayer : public boost::beast::tcp_stream {
public:
    using boost::beast::tcp_stream::basic_stream;
};

class TlsLayer : public boost::beast::ssl_stream<boost::beast::tcp_stream> {
public:
    using boost::beast::ssl_stream<boost::beast::tcp_stream>::ssl_stream;
};

// How long, and how many bytes, the teardown reads before it closes the socket.
inline constexpr auto kTeardownDrainTime = std::chrono::seconds(1);
inline constexpr std::size_t kTeardownDrainBytes = 16 * 1024 * 1024;

namespace detail {

inline boost::beast::tcp_stream& tcpOf(PlainLayer& layer) { return layer; }
inline boost::beast::tcp_stream& tcpOf(TlsLayer& layer) { return layer.next_layer(); }

template <class Layer>
class DrainThenClose {
public:
    explicit DrainThenClose(Layer& layer)
        : layer_(layer), scratch_(std::make_unique<std::array<char, 16384>>()) {}

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec = {}, std::size_t read = 0) {
        if (!started_) {
            started_ = true;
            // The deadline covers every read below; when it passes the stream
            // cancels the read and closes the socket itself.
            tcpOf(layer_).expires_after(kTeardownDrainTime);
        } else {
            drained_ += read;
            if (ec || drained_ >= kTeardownDrainBytes) {
                boost::system::error_code ignored;
                tcpOf(layer_).socket().shutdown(boost::asio::socket_base::shutdown_both, ignored);
                tcpOf(layer_).close();
                self.complete(boost::system::error_code{});
                return;
            }
        }
        layer_.async_read_some(boost::asio::buffer(*scratch_), std::move(self));
    }

private:
    Layer& layer_;
    std::unique_ptr<std::array<char, 16384>> scratch_;
    std::size_t drained_ = 0;
    bool started_ = false;
};

template <class Layer, class Handler>
void drainThenClose(Layer& layer, Handler&& handler) {
    boost::asio::async_compose<Handler, void(boost::system::error_code)>(DrainThenClose<Layer>(layer), handler,
                                                                          layer);
}

} // namespace detail

template <class Handler>
void async_teardown(boost::beast::role_type, PlainLayer& layer, Handler&& handler) {
    detail::drainThenClose(layer, std::forward<Handler>(handler));
}

template <class Handler>
void async_teardown(boost::beast::role_type, TlsLayer& layer, Handler&& handler) {
    detail::drainThenClose(layer, std::forward<Handler>(handler));
}

} // namespace zg::platform::desktop
