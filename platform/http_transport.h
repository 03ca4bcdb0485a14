#pragma once
// One blocking HTTP exchange per call: the request and response records and the
// transport interface every service sends through.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/cancel_token.h"
#include "core/error.h"

namespace zg::platform {

// Extra request headers, sent in list order.
using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;
// Response headers: lower-cased names, trimmed values, repeats joined by ", ".
using HttpHeaderMap = std::map<std::string, std::string>;

struct HttpRequest {
    std::string method = "GET";
    // Absolute URL: https, or plain http to a loopback host only.
    std::string url;
    HttpHeaderList headers;
    std::string body;
    // Limit for resolving, connecting, the TLS handshake and getting the request out.
    std::int32_t connectTimeoutMs = 5000;
    // Limit for the wait for the response headers and for each wait for body bytes;
    // 0 or less sets no limit.
    std::int32_t timeoutMs = 20000;
    // Largest body buffered into HttpResponse::body.
    std::uint64_t maxResponseBytes = 64ull * 1024 * 1024;
    // Receives the body in pieces of 1 to 65536 bytes; false stops the transfer.
    std::function<bool(const unsigned char* data, std::size_t size)> onData;
    // Called once the headers are in (only when onData is set): true streams the
    // body to onData, false buffers it into the response instead.
    std::function<bool(int status, const HttpHeaderMap& headers)> onHeaders;
    zg::CancelToken cancel;
};

struct HttpResponse {
    int status = 0;
    HttpHeaderMap headers;
    // Empty when the body went to onData.
    std::string body;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Blocks for the whole exchange. Any HTTP status is a success; failures are
    // network, cancellation and request-rule errors. Safe from many threads at once.
    virtual zg::Result<HttpResponse> send(const HttpRequest& request) = 0;
};

} // namespace zg::platform
