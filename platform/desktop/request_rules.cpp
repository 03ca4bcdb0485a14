/*
 * Decides what an HTTP or WebSocket request may send and turns raw header text into a map.
 * crackUrl has libcurl parse the URL, checks scheme, port and host on the parsed parts, then reads
 * the cleaned URL back from the same handle, so what was checked and what is sent come from one
 * parse. Header lists are checked byte by byte before any line is built. The functions keep no
 * state of their own, and refusals come back as error results.
 */
#include "platform/desktop/request_rules.h"

#include "platform/desktop/curl_library.h"

#include <charconv>
#include <memory>

namespace zg::platform::desktop {

namespace {

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// One to three decimal digits with a value up to 255.
bool isOctet(std::string_view part) {
    // The three-digit cap also bounds the sum below: "999" is the largest input, so value cannot
    // overflow before the 255 check.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isLoopbackIpv4(std::string_view host) {
    if (host.substr(0, 4) != "127.") return false;
    std::string_view rest = host.substr(4);
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        std::string_view part = (i < 2) ? rest.substr(0, dot) : rest;
        if (i < 2 && dot == std::string_view::npos) return false;
        if (!isOctet(part)) return false;
        if (i < 2) rest = rest.substr(dot + 1);
    }
    return true;
}

// Carries the function table because curl_url_cleanup is reached through the loaded library.
// unique_ptr skips the deleter for a null handle.
struct UrlHandleDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURLU* handle) const { curl->url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Gives an empty string both for a part the URL lacks and for a failed call, so callers treat the
// two alike.
std::string urlPart(const CurlLibrary& curl, CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl.url_get(handle, part, &value, flags) != CURLUE_OK || !value) return {};
    std::string out(value);
    // The text belongs to libcurl and has to go back through its own free, after the copy is made.
    curl.free(value);
    return out;
}

// CR or LF would end the header line early and let the rest of the value pass as another header;
// NUL would cut the line short where it is read as a C string.
bool forbiddenInValue(char c) { return c == '\0' || c == '\r' || c == '\n'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

bool isLoopbackHost(std::string_view host) {
    std::string name = lowered(host);
    return name == "localhost" || name == "::1" || name == "[::1]" || isLoopbackIpv4(name);
}

zg::Result<UrlParts> crackUrl(const std::string& url, bool forWebSocket) {
    std::string text = url;
    if (forWebSocket) {
        if (text.rfind("wss://", 0) == 0) text = "https://" + text.substr(6);
        else if (text.rfind("ws://", 0) == 0) text = "http://" + text.substr(5);
    }

    const CurlLibrary* curl = loadCurlLibrary();
    if (!curl) return zg::fail(zg::Error::Kind::Network, "http_unavailable", "HTTP session could not be created");
    UrlHandle handle(curl->url(), UrlHandleDeleter{curl});
    // CURLU_NON_SUPPORT_SCHEME lets a scheme unknown to libcurl through the parser, so that it
    // meets the clearer scheme error below instead of "malformed URL".
    if (!handle || text.empty() ||
        curl->url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "malformed URL");

    std::string scheme = lowered(urlPart(*curl, handle.get(), CURLUPART_SCHEME));
    UrlParts parts;
    if (scheme == "https") parts.secure = true;
    else if (scheme != "http")
        return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "only http(s) URLs are supported");

    parts.host = urlPart(*curl, handle.get(), CURLUPART_HOST);
    if (parts.host.empty()) return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "malformed URL");

    std::string port = urlPart(*curl, handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be digits. An empty port, trailing characters, a number too big for
    // unsigned and 65536 are all refused before the narrowing cast.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "malformed URL");
    parts.port = static_cast<std::uint16_t>(value);

    parts.path = urlPart(*curl, handle.get(), CURLUPART_PATH);
    std::string query = urlPart(*curl, handle.get(), CURLUPART_QUERY);
    if (!query.empty()) parts.path += "?" + query;
    if (parts.path.empty()) parts.path = "/";

    if (!parts.secure && !isLoopbackHost(parts.host))
        return zg::fail(zg::Error::Kind::Unsupported, "insecure_url", "plain http is only allowed for localhost");

    // Credentials in the URL would make the library add an Authorization header of
    // its own; the fragment never goes on the wire.
    curl->url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl->url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl->url_set(handle.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl->url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    // Read after the parts above are cleared, since libcurl assembles the URL from what the handle
    // holds at this moment.
    parts.url = urlPart(*curl, handle.get(), CURLUPART_URL);
    if (parts.url.empty()) return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "malformed URL");
    return parts;
}

// One bad header fails the whole list, so no partly checked block reaches the caller. An empty
// value is allowed and gives "Name: ".
zg::Result<std::vector<std::string>> buildHeaderBlock(const HttpHeaderList& headers) {
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        bool bad = name.empty();
        for (char c : name) bad = bad || forbiddenInValue(c) || c == ':';
        for (char c : value) bad = bad || forbiddenInValue(c);
        if (bad) return zg::fail(zg::Error::Kind::InvalidData, "invalid_header", "header contains forbidden characters");
        lines.push_back(name + ": " + value);
    }
    return lines;
}

HttpHeaderMap parseResponseHeaders(std::string_view text) {
    HttpHeaderMap map;
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find("\r\n");
        // Without a further CR LF, end is npos and substr takes all that is left, so an
        // unterminated last line still counts.
        std::string_view line = text.substr(0, end);
        text = (end == std::string_view::npos) ? std::string_view() : text.substr(end + 2);
        if (first) {
            first = false;
            continue;
        }
        std::size_t colon = line.find(':');
        // Drops the blank line that ends the headers, and lines with no name before the colon.
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string name = lowered(line.substr(0, colon));
        std::string value(trimBlanks(line.substr(colon + 1)));
        auto [it, inserted] = map.emplace(name, value);
        // Repeated names are joined in order of arrival: "X-A: 1" followed by "x-a: 2" is stored
        // as "x-a" with "1, 2".
        if (!inserted) it->second += ", " + value;
    }
    return map;
}

bool hasHeader(const HttpHeaderList& headers, std::string_view name) {
    for (const auto& header : headers)
        if (equalsIgnoreCase(header.first, name)) return true;
    return false;
}

} // namespace zg::platform::desktop
