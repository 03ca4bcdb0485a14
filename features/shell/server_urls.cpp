/*
 * Splits addresses into components, resolves relative ones and decides whether the result may be
 * opened. serverUrl ties this together: splitUri tells absolute from relative, resolveUri
 * completes a relative address from the base, and isOpenableUrl has the last word, using uriHost
 * and isLoopbackHost on the authority. The functions share no state and work on their arguments
 * alone, so a refusal shows only in the return value.
 */
#include "features/shell/server_urls.h"

#include <charconv>

namespace zg::features {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// A letter first, then letters, digits, plus, minus or dot. Text that fails, such as "1a", is not
// an error for splitUri; it stays part of the path.
bool validScheme(std::string_view scheme) {
    if (scheme.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(scheme.front())) return false;
    for (char c : scheme)
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    return true;
}

// RFC 3986 5.2.3.
std::string mergePaths(UriParts const& base, std::string_view referencePath) {
    if (base.authority && base.path.empty()) return "/" + std::string(referencePath);
    // The base's last segment is replaced, not extended: "/v1/api" with "img" gives "/v1/img",
    // while "/v1/api/" gives "/v1/api/img". A trailing slash on the API base therefore matters.
    std::size_t const slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(referencePath);
    return base.path.substr(0, slash + 1) + std::string(referencePath);
}

} // namespace

// Accepts any text and never fails. The cutting order matters: the fragment goes first because it
// may contain a question mark, then the query because it may contain slashes and colons.
UriParts splitUri(std::string_view text) {
    UriParts parts;
    std::size_t const hash = text.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    std::size_t const question = text.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    // A colon ends a scheme only when it comes before the first slash. "a/b:c" is all path, but
    // "localhost:8080/x" splits into the scheme "localhost" and the path "8080/x".
    std::size_t const colon = text.find(':');
    std::size_t const firstSlash = text.find('/');
    if (colon != std::string_view::npos && colon > 0 && (firstSlash == std::string_view::npos || colon < firstSlash) &&
        validScheme(text.substr(0, colon))) {
        parts.scheme = std::string(text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    // Without a further slash the authority takes all the remaining text and the path is empty.
    // Three slashes in a row give an authority that is present but empty.
    if (text.starts_with("//")) {
        text = text.substr(2);
        std::size_t const end = text.find('/');
        parts.authority = std::string(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    }
    parts.path = std::string(text);
    return parts;
}

// Tests presence, not emptiness, so an address ending in a bare question mark keeps it after a
// split and a join.
std::string joinUri(UriParts const& parts) {
    std::string out;
    if (parts.scheme) out += *parts.scheme + ":";
    if (parts.authority) out += "//" + *parts.authority;
    out += parts.path;
    if (parts.query) out += "?" + *parts.query;
    if (parts.fragment) out += "#" + *parts.fragment;
    return out;
}

// Moves segments from in to out, and every pass shortens in, so the loop ends. For "/a/b/../c",
// out grows to "/a/b", the dots cut it back to "/a", and "/c" follows, giving "/a/c". Extra steps
// above the root are dropped: "/../x" gives "/x".
std::string removeDotSegments(std::string_view input) {
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.erase(0, 3);
        } else if (in.starts_with("./")) {
            in.erase(0, 2);
        } else if (in.starts_with("/./")) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            std::size_t const last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Searching from after a leading slash makes a segment travel with the slash before
            // it: "/a/b" yields "/a" first.
            std::size_t const start = in.front() == '/' ? 1 : 0;
            std::size_t const next = in.find('/', start);
            std::size_t const take = next == std::string::npos ? in.size() : next;
            out += in.substr(0, take);
            in.erase(0, take);
        }
    }
    return out;
}

std::string resolveUri(std::string_view baseText, std::string_view referenceText) {
    UriParts const base = splitUri(baseText);
    UriParts const ref = splitUri(referenceText);
    UriParts target;
    if (ref.scheme) {
        target.scheme = ref.scheme;
        target.authority = ref.authority;
        target.path = removeDotSegments(ref.path);
        target.query = ref.query;
    } else {
        if (ref.authority) {
            target.authority = ref.authority;
            target.path = removeDotSegments(ref.path);
            target.query = ref.query;
        } else {
            if (ref.path.empty()) {
                target.path = base.path;
                // With the base "/v1?x=1", the reference "?y=2" replaces the query, while an empty
                // reference keeps "x=1".
                target.query = ref.query ? ref.query : base.query;
            } else {
                target.path = removeDotSegments(ref.path.front() == '/' ? ref.path : mergePaths(base, ref.path));
                target.query = ref.query;
            }
            target.authority = base.authority;
        }
        target.scheme = base.scheme;
    }
    target.fragment = ref.fragment;
    return joinUri(target);
}

std::string uriHost(std::string_view authority) {
    // The last at sign counts, so "a@b@host" yields "host".
    std::size_t const at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    // Colons inside brackets belong to the address, not to a port: "[::1]:8080" yields "[::1]".
    if (authority.starts_with('[')) {
        std::size_t const close = authority.find(']');
        return lowered(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return lowered(authority.substr(0, authority.find(':')));
}

// Compares exact text, so it expects the lower-cased, port-free form that uriHost returns.
bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // Four decimal octets, the first 127.
    int octets = 0;
    int first = -1;
    std::size_t pos = 0;
    // The bound includes host.size() so that an empty last part is still examined: "127.0.0.1."
    // fails on it, as does an empty host.
    while (pos <= host.size()) {
        std::size_t const dot = host.find('.', pos);
        std::string_view const part = host.substr(pos, dot == std::string_view::npos ? host.size() - pos : dot - pos);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        // The number must use up the whole part, so "1a" is refused although it starts with a
        // digit.
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc{} || end != part.data() + part.size() || value > 255) return false;
        if (octets == 0) first = value;
        ++octets;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return octets == 4 && first == 127;
}

bool isOpenableUrl(std::string_view url) {
    // As unsigned char, bytes of 0x80 and above compare as large values; a signed char would make
    // them negative and refuse non-ASCII text.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    UriParts const parts = splitUri(url);
    // "mailto:a@b" has a scheme but no authority, so it stops here.
    if (!parts.scheme || !parts.authority) return false;
    std::string const scheme = lowered(*parts.scheme);
    std::string const host = uriHost(*parts.authority);
    if (host.empty()) return false;
    if (scheme == "https") return true;
    return scheme == "http" && isLoopbackHost(host);
}

std::string serverUrl(std::string_view apiBase, std::string_view url) {
    if (url.empty()) return {};
    // An absolute address is kept exactly as sent. One starting with two slashes has no scheme, so
    // it goes through resolveUri and takes the base's.
    std::string resolved = splitUri(url).scheme ? std::string(url) : resolveUri(apiBase, url);
    if (!isOpenableUrl(resolved)) return {};
    return resolved;
}

} // namespace zg::features
