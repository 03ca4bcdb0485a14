#pragma once
// The desktop HTTP transport (libcurl) and WebSocket factory (Boost.Beast).
#include <memory>
#include <string>

#include "platform/http_transport.h"
#include "platform/websocket.h"

namespace zg::platform::desktop {

struct NetworkOptions {
    // PEM file of trusted certificate authorities used instead of the system
    // store; empty means the system store. Tests point this at their own CA.
    std::string caFile;
    // The longest an HTTP request waits with nothing moving when it sets no
    // time-out of its own (timeoutMs 0 or less), and before its request is out
    // when it sets no connect limit; 0 or less means the default, five minutes.
    int idleLimitMs = 300000;
    // The longest a WebSocket's teardown reads what the peer still sends after our
    // close frame (so the peer reads that frame rather than a reset); 0 or less
    // means the default, five seconds. Tests whose peer sets the pace stretch it.
    int webSocketDrainLimitMs = 5000;
};

// Never fails; the user agent goes on every request and handshake.
std::unique_ptr<HttpTransport> makeHttpTransport(const std::string& userAgent, const NetworkOptions& options = {});
std::unique_ptr<WebSocketFactory> makeWebSocketFactory(const std::string& userAgent,
                                                       const NetworkOptions& options = {});

} // namespace zg::platform::desktop
