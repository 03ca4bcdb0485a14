#include "tools/platform-server/router.h"

namespace zg::tools {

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

HttpResponse Router::dispatch(HttpRequest& request) const {
    std::vector<std::string> segments = splitPath(request.path);
    bool pathKnown = false;
    for (const Route& route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        std::vector<std::string> params;
        bool match = true;
        for (std::size_t i = 0; i < segments.size() && match; ++i) {
            if (route.segments[i] == "{}") params.push_back(percentDecode(segments[i]));
            else match = route.segments[i] == segments[i];
        }
        if (!match) continue;
        pathKnown = true;
        if (route.method != request.method) continue;
        request.params = std::move(params);
        return route.handler(request);
    }
    if (pathKnown) return HttpResponse::error(405, "method_not_allowed", "This method is not allowed here.");
    return HttpResponse::error(404, "not_found", "Nothing is here.");
}

} // namespace zg::tools
