#include "platform/desktop/network.h"

namespace zg::platform::desktop {

namespace {

class UnavailableFactory final : public WebSocketFactory {
public:
    zg::Result<std::unique_ptr<WebSocket>> connect(const std::string&, const HttpHeaderList&, int) override {
        return zg::fail(zg::Error::Kind::Network, "http_unavailable", "WebSocket support could not be created");
    }
};

} // namespace

std::unique_ptr<WebSocketFactory> makeWebSocketFactory(const std::string&, const NetworkOptions&) {
    return std::make_unique<UnavailableFactory>();
}

} // namespace zg::platform::desktop
