#pragma once
// The byte streams under the WebSocket, and how a connection is torn down once
// the close frame is out.
//
// The library's own teardown lets its outcome replace the error that caused it:
// over TLS the peer's frames arriving after our close_notify ("application data
// after close notify") would be reported instead of "message too large" or a
// protocol error. And over plain TCP it reads on until the peer closes, however
// long that takes. Ours ends our side of the stream (a FIN right behind the close
// frame), then drains what the peer still sends until it closes too, for a
// bounded time and number of bytes, and closes the socket and always reports
// success: the first error decides the result.
//
// Closing with the peer's bytes unread makes the kernel answer with a reset, and a
// peer that had not read our close frame by then never will. So the drain lasts
// as long as a peer on a busy machine may take to read and answer the frame; a
// peer that keeps sending past the byte bound meets the reset all the same.
//
// PlainLayer and TlsLayer are the library's streams under names of our own, so
// that argument-dependent lookup finds the async_teardown below for them; each
// carries its connection's drain time.
#include <boost/asio/compose.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <array>
#include <chrono>
#include <memory>

namespace zg::platform::desktop {

// How many bytes the teardown reads at most before it closes the socket.
inline constexpr std::size_t kTeardownDrainBytes = 16 * 1024 * 1024;

// How long the teardown of one connection reads at most; the connection sets it
// from its options.
class TeardownDrainTime {
public:
    std::chrono::milliseconds drainTime() const { return drainTime_; }
    void setDrainTime(std::chrono::milliseconds time) { drainTime_ = time; }

private:
    std::chrono::milliseconds drainTime_{};
};

class PlainLayer : public boost::beast::tcp_stream, public TeardownDrainTime {
public:
    using boost::beast::tcp_stream::basic_stream;
};

class TlsLayer : public boost::beast::ssl_stream<boost::beast::tcp_stream>, public TeardownDrainTime {
public:
    using boost::beast::ssl_stream<boost::beast::tcp_stream>::ssl_stream;
};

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
            // The close frame is written whole by now. Over TLS no close_notify
            // goes before the FIN: the library's shutdown would wait for the
            // peer's and report the peer's last frames as an error.
            boost::system::error_code ignored;
            tcpOf(layer_).socket().shutdown(boost::asio::socket_base::shutdown_send, ignored);
            // The deadline covers every read below; when it passes the stream
            // cancels the read and closes the socket itself.
            tcpOf(layer_).expires_after(layer_.drainTime());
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
