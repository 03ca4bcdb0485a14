#include "platform/desktop/network.h"

namespace zg::platform::desktop {

namespace {

class UnavailableTransport final : public HttpTransport {
public:
    zg::Result<HttpResponse> send(const HttpRequest&) override {
        return zg::fail(zg::Error::Kind::Network, "http_unavailable", "HTTP transport could not be created");
    }
};

} // namespace

std::unique_ptr<HttpTransport> makeHttpTransport(const std::string&, const NetworkOptions&) {
    return std::make_unique<UnavailableTransport>();
}

} // namespace zg::platform::desktop
