#pragma once
// Maps a method and a path pattern ("/v1/games/{}/achievements") to a handler.
#include "tools/platform-server/http_types.h"

#include <functional>
#include <string>
#include <vector>

namespace zg::tools {

using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

class Router {
public:
    // "{}" in a pattern captures one decoded path segment into HttpRequest::params.
    void add(const std::string& method, const std::string& pattern, RouteHandler handler);
    // 404 for an unknown path, 405 for a known path with another method.
    HttpResponse dispatch(HttpRequest& request) const;
    // True when some route's pattern matches the path, whatever its method.
    bool knows(const std::string& path) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        RouteHandler handler;
    };
    // Fills `params` with the captured segments when the route's pattern matches.
    static bool matches(const Route& route, const std::vector<std::string>& segments, std::vector<std::string>& params);
    std::vector<Route> routes_;
};

std::vector<std::string> splitPath(const std::string& path);

} // namespace zg::tools
