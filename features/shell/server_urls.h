#pragma once
// Links and media addresses that come from the server. Only https, or http to this
// machine, is ever opened or fetched; a relative address is resolved against the API
// base by the reference resolution rules of RFC 3986 (section 5), never by joining
// strings.
#include <optional>
#include <string>
#include <string_view>

namespace zg::features {

// The five components of a URI reference (RFC 3986 appendix B); an absent component
// differs from an empty one.
struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

UriParts splitUri(std::string_view text);
std::string joinUri(UriParts const& parts);
// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view path);
// RFC 3986 5.2.2: the target of `reference` against the absolute `base`.
std::string resolveUri(std::string_view base, std::string_view reference);

// The host of an authority: user information and port dropped, brackets kept around
// an IPv6 literal, lower-cased.
std::string uriHost(std::string_view authority);
// "localhost", an IPv4 address in 127.0.0.0/8, or "[::1]".
bool isLoopbackHost(std::string_view host);
// An absolute https URL with a host, or an http URL to a loopback host; no blanks or
// control characters anywhere.
bool isOpenableUrl(std::string_view url);

// A server address as one to open or fetch: resolved against `apiBase` when relative;
// empty when the result may not be used (see isOpenableUrl) or `url` is empty.
std::string serverUrl(std::string_view apiBase, std::string_view url);

} // namespace zg::features
