#pragma once
// Everything the route handlers share. The JSON state, the access tokens and the request
// counts are guarded by store.mutex; the hub and the faults guard themselves.
#include "tools/platform-server/faults.h"
#include "tools/platform-server/local_platform_server.h"
#include "tools/platform-server/realtime_hub.h"
#include "tools/platform-server/router.h"
#include "tools/platform-server/store.h"

#include <expected>
#include <functional>
#include <map>
#include <string>

namespace zg::tools {

struct AccessGrant {
    std::string userId;
    std::string sessionId;
    long long expiresAt = 0;
};

struct Identity {
    std::string userId;
    std::string sessionId;
    bool signedIn() const { return !userId.empty(); }
};

struct Builds;
struct Media;
struct LauncherReleases;

struct Context {
    ServerOptions options;
    std::string baseUrl;
    Store store;
    Faults faults;
    RealtimeHub hub;
    nlohmann::json catalogue = nlohmann::json::object();  // read-only once started
    // The games as players see them: the catalogue with the developer side's listings and
    // configuration sets laid over it (store_listing.h). Guarded by store.mutex.
    nlohmann::json storeGames = nlohmann::json::array();
    std::map<std::string, AccessGrant> accessTokens;       // by SHA-256 of the token
    // By request path, for the paths of known routes and those a fault names; every other
    // path shares one bucket, so strangers' paths cannot grow it.
    std::map<std::string, int> requestCounts;
    Builds* builds = nullptr;
    Media* media = nullptr;
    LauncherReleases* launcherReleases = nullptr;
    std::function<void(int)> pause;  // sleeps, but wakes when the server stops
    std::string controlToken;        // what the control paths require; fixed once started
};

using Authenticated = std::expected<Identity, HttpResponse>;

// Counts one request, under store.mutex. `known`: the path is a route's or a fault names it.
void countRequestLocked(Context& ctx, const std::string& path, bool known);

// With store.mutex held. requireUser refuses a request without a valid bearer token;
// optionalUser lets an anonymous request through but still refuses a bad token.
Authenticated requireUser(Context& ctx, const HttpRequest& request);
Authenticated optionalUser(Context& ctx, const HttpRequest& request);

// Route tables, one per concern.
void addAuthRoutes(Router& router, Context& ctx);
void addAccountRoutes(Router& router, Context& ctx);
void addControlRoutes(Router& router, Context& ctx);

} // namespace zg::tools
