#pragma once
// The rules every HTTP request and WebSocket handshake passes before anything
// goes on the wire: which URLs may be used, which header bytes may be sent, and
// how response header text becomes the response's header map.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/http_transport.h"

namespace zg::platform::desktop {

struct UrlParts {
    bool secure = false;
    // Host as written (IPv6 literals keep their brackets), not lower-cased.
    std::string host;
    // The scheme's default when the URL names none.
    std::uint16_t port = 0;
    // Path followed by "?" and the query; "/" when both are empty.
    std::string path;
    // The whole URL in the form handed to the network library (no user
    // information, no fragment).
    std::string url;
};

// "localhost", "::1", "[::1]" (any case) or a dotted IPv4 literal 127.x.y.z.
bool isLoopbackHost(std::string_view host);

// https, or plain http to a loopback host only. For a WebSocket, lower-case
// "wss://" and "ws://" stand for "https://" and "http://".
zg::Result<UrlParts> crackUrl(const std::string& url, bool forWebSocket);

// Checks every header and returns the lines "Name: value" in list order. A name
// must be non-empty and free of NUL, CR, LF and ":"; a value free of NUL, CR, LF.
zg::Result<std::vector<std::string>> buildHeaderBlock(const HttpHeaderList& headers);

// Header lines separated by CR LF, the first being the status line (skipped).
HttpHeaderMap parseResponseHeaders(std::string_view text);

// True when the header list names the header (ASCII case-insensitive).
bool hasHeader(const HttpHeaderList& headers, std::string_view name);

} // namespace zg::platform::desktop
