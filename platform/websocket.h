#pragma once
// A long-lived channel of UTF-8 text messages, and the factory that opens one.
#include <cstdint>
#include <memory>
#include <string>

#include "core/error.h"
#include "platform/http_transport.h"

namespace zg::platform {

class WebSocket {
public:
    // Destroying an open socket closes it like close().
    virtual ~WebSocket() = default;
    // Sends one complete text message. Sends are serialised per socket.
    virtual zg::Result<void> send(const std::string& text) = 0;
    // Blocks until the next complete text message (fragments joined, binary
    // messages dropped, at most 8 MiB), the socket closes, or the connection fails.
    virtual zg::Result<std::string> receive() = 0;
    // Any thread, any number of times: the first call sends close status 1000 and
    // makes a blocked send or receive return "closed".
    virtual void close() = 0;
};

class WebSocketFactory {
public:
    virtual ~WebSocketFactory() = default;
    // url: ws://, wss://, http:// or https://. timeoutMs limits each phase of the
    // opening handshake. The socket is open only when the server answered 101.
    virtual zg::Result<std::unique_ptr<WebSocket>> connect(const std::string& url, const HttpHeaderList& headers,
                                                           int timeoutMs) = 0;
};

} // namespace zg::platform
