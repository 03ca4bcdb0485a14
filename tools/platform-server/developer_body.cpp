/*
 * Reads fields out of parsed JSON request bodies and tests the form of the text in them. The
 * readers accept a body of the wrong shape: a missing key and a value of the wrong type give the
 * same empty result or fallback. The tests answer yes or no, and a route can turn a no into a 400
 * through fieldError. No state is kept between calls.
 */
#include "tools/platform-server/developer_body.h"

#include <cctype>
#include <cmath>

namespace zg::tools {

std::string textOf(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return {};
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells an empty text that was sent from a key that is missing, which textOf cannot.
bool hasText(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return false;
    auto it = body.find(key);
    return it != body.end() && it->is_string();
}

bool boolOf(const nlohmann::json& body, const char* key, bool fallback) {
    if (!body.is_object()) return fallback;
    auto it = body.find(key);
    return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<std::int64_t> integerOf(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        double v = it->get<double>();
        // Takes 3.0 as 3 and refuses 3.5. The bound stays below 2^63, about 9.22e18, from which on
        // the cast would be undefined.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e18) return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

std::optional<double> numberOf(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

HttpResponse fieldError(const std::string& field, const std::string& message) {
    return HttpResponse::error(400, "validation_failed", field + ": " + message);
}

HttpResponse notAnObject() { return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object."); }
HttpResponse notAnArray() { return HttpResponse::error(400, "invalid_request", "The request body is not a JSON array."); }

// Empty text passes, so callers that need content test for it themselves. Works byte by byte, so
// letters outside ASCII fail unless extra holds their bytes.
bool lowerAlnumOr(std::string_view text, std::string_view extra) {
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool validSlug(std::string_view slug, std::size_t maxLength) {
    return slug.size() >= 2 && slug.size() <= maxLength && slug.front() != '-' && lowerAlnumOr(slug, "-");
}

bool validKey(std::string_view key) { return !key.empty() && key.size() <= 64 && lowerAlnumOr(key, "_"); }

static bool wellDotted(std::string_view name) {
    // The empty test comes first because front and back need a character. "a..b", ".a" and "a."
    // fail, while "localhost" passes.
    return !name.empty() && name.front() != '.' && name.back() != '.' && name.find("..") == name.npos;
}

bool validWebsite(std::string_view url) {
    if (url.size() > 800 || url.find_first_of(" \t\r\n<>\"'\\`") != url.npos) return false;
    std::string_view rest;
    if (url.starts_with("https://")) rest = url.substr(8);
    else if (url.starts_with("http://")) rest = url.substr(7);
    else return false;
    // The host ends at the first /, ? or #. "a.b:8080/x" gives "a.b:8080", and dropping the port
    // leaves "a.b" for wellDotted. An @ is refused, so no user name can stand before the host.
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty() || host.find('@') != host.npos) return false;
    std::size_t colon = host.rfind(':');
    return wellDotted(colon == host.npos ? host : host.substr(0, colon));
}

bool validEmailAddress(std::string_view email) {
    if (email.size() < 3 || email.size() > 254) return false;
    // The 15 is the number of characters in the list and must change with it.
    if (email.find_first_of(std::string_view(" \t\r\n<>\"(),;:[]\\", 15)) != email.npos) return false;
    std::size_t at = email.find('@');
    if (at == email.npos || at == 0 || email.find('@', at + 1) != email.npos) return false;
    std::string_view domain = email.substr(at + 1);
    // "a@b" has the three characters needed but fails here for want of a dot.
    return domain.find('.') != domain.npos && wellDotted(domain);
}

bool validMediaUrl(std::string_view url) {
    // Empty means no picture; a caller that requires one tests for that itself, as checkMedia
    // does.
    if (url.empty()) return true;
    if (url.size() > 512) return false;
    if (url.starts_with("/v1/media/")) return url.find("..") == url.npos;
    if (!url.starts_with("https://")) return false;
    std::string_view rest = url.substr(8);
    if (rest.substr(0, rest.find('/')).empty()) return false;
    return url.find_first_of("\n\r \"'<>") == url.npos;
}

std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9, counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace zg::tools
