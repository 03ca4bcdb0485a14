#pragma once
// The opening every developer route shares, written once so that a route cannot skip a
// step or take the steps in another order:
//
//     1. the body's shape: 400 "invalid_request" before anything else is looked at
//     2. store.mutex, held until the handler has answered
//     3. a developer-audience token: 401 "unauthorized" or "token_expired"
//     4. (a route of one game) the caller's role in the game the path's first part names:
//        404 for a stranger or an unknown game, 403 "forbidden" below the role needed
//
// The handler gets what the steps found and answers what the route does, with the lock
// still held.
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/router.h"

#include <functional>

namespace zg::tools {

// What a route reads from its body. Object: an empty body counts as {}. Array: an empty
// body is refused.
enum class RouteBody { None, Object, Array };

struct DeveloperCall {
    const DevIdentity& who;
    nlohmann::json& body;  // null for RouteBody::None
};

struct GameCall {
    const DevIdentity& who;
    nlohmann::json& game;  // the developer-side record of the game of the path's first part
    nlohmann::json& body;  // null for RouteBody::None
};

using DeveloperHandler = std::function<HttpResponse(Context&, const HttpRequest&, const DeveloperCall&)>;
using GameHandler = std::function<HttpResponse(Context&, const HttpRequest&, const GameCall&)>;

// Steps 1 to 3: a route that finds its own studio or game (from the body) or none.
RouteHandler developerRoute(Context& ctx, RouteBody body, DeveloperHandler handle);
// Steps 1 to 4: a route under /v1/dev/games/{id} that needs at least `needed` there.
RouteHandler gameRoute(Context& ctx, StudioRole needed, RouteBody body, GameHandler handle);

} // namespace zg::tools
