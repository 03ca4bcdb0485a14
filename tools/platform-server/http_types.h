#pragma once
// The request and answer shapes the route handlers see, independent of the socket layer.
#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zg::tools {

struct HttpRequest {
    std::string method;
    std::string target;  // as received, with the query
    std::string path;    // target without the query, still percent-encoded
    std::map<std::string, std::string> query;    // decoded names and values
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool fromLoopback = false;
    std::vector<std::string> params;  // decoded path captures of the matched route

    std::string header(const std::string& lowerName) const;
    std::string queryValue(const std::string& name, const std::string& fallback = "") const;
    const std::string& param(std::size_t i) const { return params.at(i); }
    // The bearer token of the Authorization header, or empty.
    std::string bearerToken() const;
    // The body as a JSON object; an empty body reads as {}; anything else unreadable as null.
    nlohmann::json jsonBody() const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Fault: announce the whole body, send half of it, then cut the connection.
    bool dropMidBody = false;

    static HttpResponse json(int status, const nlohmann::json& value);
    static HttpResponse ok() { return json(200, {{"ok", true}}); }
    static HttpResponse error(int status, const std::string& code, const std::string& message);
    static HttpResponse html(int status, std::string page);
};

// One "Range: bytes=N-" or "bytes=N-M" request header against a body of `size` bytes.
// Anything else (several ranges, suffix ranges, garbage) is not present: serve it whole.
struct RangeRequest {
    bool present = false;
    bool valid = false;  // present and satisfiable
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
};
RangeRequest parseRangeRequest(const std::string& header, std::size_t size);

// Percent-decoding of one path segment or query component ("+" stays "+").
std::string percentDecode(const std::string& text);
std::map<std::string, std::string> parseQuery(const std::string& query);

} // namespace zg::tools
