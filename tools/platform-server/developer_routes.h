#pragma once
// The developer and administrator side of the API: studios and members, games and their
// store listings, configuration sets, builds and releases, server credentials, operations and
// platform administration. Every route checks the caller's token, account role and studio role.
#include "tools/platform-server/context.h"

namespace zg::tools {

// All of the tables below.
void addDeveloperRoutes(Router& router, Context& ctx);

void addStudioRoutes(Router& router, Context& ctx);
void addDevGameRoutes(Router& router, Context& ctx);
void addGameConfigRoutes(Router& router, Context& ctx);
void addReleaseRoutes(Router& router, Context& ctx);
// Chunk and build uploads of the publishing command (tools/zgadmin).
void addBuildUploadRoutes(Router& router, Context& ctx);
void addOperationsRoutes(Router& router, Context& ctx);
void addAdminRoutes(Router& router, Context& ctx);

// Control paths for UI scripts (loopback and control token checked by the caller):
// "publish-build" {game_id, version, platform?, channel?, rollout_percent?, required?} makes a
// build of the demo game program as the publishing command would, and releases it on channel;
// "play-session" {login, game_id, minutes?, days_ago?} records a finished play session.
HttpResponse controlPublishBuild(Context& ctx, const nlohmann::json& body);
HttpResponse controlPlaySession(Context& ctx, const nlohmann::json& body);
// "hold-score" {login, game_id, leaderboard_key, value, reason?}: a score held back for review.
HttpResponse controlHoldScore(Context& ctx, const nlohmann::json& body);

// On a fresh state: the developer and administrator demo accounts (with the demo password),
// their studio and its two games, taken from the catalogue.
void seedDeveloperState(Context& ctx);

} // namespace zg::tools
