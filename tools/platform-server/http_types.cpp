/*
 * Turns raw HTTP text into the request and answer shapes that route handlers use. The parsing half
 * splits and decodes query strings and reads Range headers; the answering half builds JSON, error
 * and HTML replies. Malformed input is not thrown back: a broken escape stays as text, an unusable
 * Range reads as absent, and a body marked as discarded becomes JSON null.
 */
#include "tools/platform-server/http_types.h"

#include "core/json_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zg::tools {

// The lookup is exact, so pass the name in lower case: the listener stores "Authorization" as
// "authorization".
std::string HttpRequest::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// The fallback covers only an absent name. With "scope=" in the URL the result is the empty
// string, so callers that want a default there must test for it.
std::string HttpRequest::queryValue(const std::string& name, const std::string& fallback) const {
    auto it = query.find(name);
    return it == query.end() ? fallback : it->second;
}

std::string HttpRequest::bearerToken() const {
    std::string value = header("authorization");
    const std::string prefix = "Bearer ";
    // Needs at least one character after the prefix; this also keeps the loop below within the
    // value.
    if (value.size() <= prefix.size()) return {};
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return {};
    return value.substr(prefix.size());
}

nlohmann::json HttpRequest::jsonBody() const {
    // No body counts as an empty object, so handlers can read optional fields without a special
    // case.
    if (body.empty()) return nlohmann::json::object();
    nlohmann::json value = zg::parseJson(body);
    if (value.is_discarded()) return nullptr;
    return value;
}

HttpResponse HttpResponse::json(int status, const nlohmann::json& value) {
    HttpResponse r;
    r.status = status;
    // With the replace handler, invalid UTF-8 in a string is written as U+FFFD; the default
    // handler would throw here.
    r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

HttpResponse HttpResponse::error(int status, const std::string& code, const std::string& message) {
    return json(status, {{"error", {{"code", code}, {"message", message}}}});
}

HttpResponse HttpResponse::html(int status, std::string page) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move(page);
    return r;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: "%41" becomes "A", while "%4" at the end and "%zz" are copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // The last pair sets end to size, so start becomes size + 1 and the loop stops.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its name
            // or value. Without "=", eq is npos and the whole pair is the name.
            std::string name = percentDecode(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1));
            // emplace keeps the first of duplicate names: "a=1&a=2" gives a = 1.
            out.emplace(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return out;
}

RangeRequest parseRangeRequest(const std::string& header, std::size_t size) {
    RangeRequest r;
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) return r;
    std::string spec = header.substr(prefix.size());
    std::size_t dash = spec.find('-');
    if (dash == std::string::npos || dash == 0) return r;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // Eighteen digits always fit in 64 bits, so strtoull cannot overflow. Empty text passes, which
    // is what lets "bytes=5-" through.
    auto digits = [](const std::string& t) { return t.size() <= 18 && std::all_of(t.begin(), t.end(), ::isdigit); };
    if (!digits(a) || !digits(b)) return r;
    r.present = true;
    r.first = std::strtoull(a.c_str(), nullptr, 10);
    // The end is cut to the last byte: for size 10, "5-" and "5-100" both give 5 to 9. Size 0 is
    // handled apart because size - 1 would wrap around.
    r.last = b.empty() || size == 0 ? (size == 0 ? 0 : size - 1) : std::min<std::size_t>(std::strtoull(b.c_str(), nullptr, 10), size - 1);
    // A start at or past the end, or after the last byte, stays present but not valid: "10-" for
    // size 10, or "7-3".
    r.valid = size > 0 && r.first < size && r.first <= r.last;
    return r;
}

} // namespace zg::tools
