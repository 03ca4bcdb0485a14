/*
 * Splits request paths and route patterns into segments with the same function and compares them
 * one by one. Routes are tried in the order they were added, and the first one that fits both path
 * and method handles the request. The captured segments go into the request just before its
 * handler runs.
 */
#include "tools/platform-server/router.h"

namespace zg::tools {

// Skips empty segments, so "/v1//games/" and "/v1/games" both give v1 and games, and "/" gives an
// empty list.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '/') {
            ++start;
            continue;
        }
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(path.substr(start, end - start));
        start = end;
    }
    return out;
}

void Router::add(const std::string& method, const std::string& pattern, RouteHandler handler) {
    routes_.push_back({method, splitPath(pattern), std::move(handler)});
}

bool Router::matches(const Route& route, const std::vector<std::string>& segments, std::vector<std::string>& params) {
    if (route.segments.size() != segments.size()) return false;
    params.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Decoding happens after the split, so an encoded slash stays inside its parameter:
        // "a%2Fb" is one segment and arrives as "a/b".
        if (route.segments[i] == "{}") params.push_back(percentDecode(segments[i]));
        else if (route.segments[i] != segments[i]) return false;
    }
    return true;
}

bool Router::knows(const std::string& path) const {
    const std::vector<std::string> segments = splitPath(path);
    std::vector<std::string> params;
    for (const Route& route : routes_)
        if (matches(route, segments, params)) return true;
    return false;
}

HttpResponse Router::dispatch(HttpRequest& request) const {
    std::vector<std::string> segments = splitPath(request.path);
    bool pathKnown = false;
    for (const Route& route : routes_) {
        std::vector<std::string> params;
        if (!matches(route, segments, params)) continue;
        pathKnown = true;
        // Keeps looking, since a later route may have the same path with this method; pathKnown
        // then separates 405 from 404.
        if (route.method != request.method) continue;
        request.params = std::move(params);
        return route.handler(request);
    }
    if (pathKnown) return HttpResponse::error(405, "method_not_allowed", "This method is not allowed here.");
    return HttpResponse::error(404, "not_found", "Nothing is here.");
}

} // namespace zg::tools
