/*
 * Wraps a developer handler in the shared checks and returns it as a RouteHandler for the router.
 * gameRoute builds on developerRoute by passing it a handler that looks up the game first, so both
 * kinds of route take one path. The first check that fails ends the request with its own response.
 */
#include "tools/platform-server/developer_call.h"

#include "tools/platform-server/developer_body.h"

#include <mutex>
#include <optional>
#include <utility>

namespace zg::tools {

namespace {

std::optional<HttpResponse> readBody(const HttpRequest& req, RouteBody expected, nlohmann::json& body) {
    switch (expected) {
    case RouteBody::None: return std::nullopt;
    case RouteBody::Object:
        body = req.jsonBody();
        if (!body.is_object()) return notAnObject();
        return std::nullopt;
    case RouteBody::Array:
        body = req.jsonBody();
        if (req.body.empty() || !body.is_array()) return notAnArray();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

RouteHandler developerRoute(Context& ctx, RouteBody expected, DeveloperHandler handle) {
    return [&ctx, expected, handle = std::move(handle)](const HttpRequest& req) -> HttpResponse {
        nlohmann::json body;
        if (std::optional<HttpResponse> refused = readBody(req, expected, body)) return *refused;
        // The body is parsed before this, so parsing never holds up other requests. who, body and
        // the game reference are good only until handle returns; a handler must not keep them.
        std::lock_guard lock(ctx.store.mutex);
        auto who = requireDeveloper(ctx, req);
        if (!who) return who.error();
        return handle(ctx, req, DeveloperCall{*who, body});
    };
}

RouteHandler gameRoute(Context& ctx, StudioRole needed, RouteBody expected, GameHandler handle) {
    return developerRoute(ctx, expected,
                          [needed, handle = std::move(handle)](Context& ctx, const HttpRequest& req,
                                                               const DeveloperCall& call) -> HttpResponse {
                              auto game = gameFor(ctx, call.who, req.param(0), needed);
                              if (!game) return game.error();
                              return handle(ctx, req, GameCall{call.who, **game, call.body});
                          });
}

} // namespace zg::tools
