// A game's signed builds, its releases on channels (with rollback), and the credentials its
// dedicated servers sign in with.
#include "tools/platform-server/builds.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_call.h"
#include "tools/platform-server/developer_routes.h"
#include "tools/platform-server/game_releases.h"
#include "tools/platform-server/password_hash.h"

#include "core/json_reader.h"
#include "core/random.h"

#include <algorithm>
#include <cstdlib>

namespace zg::tools {

namespace {

// Counts only credentials that are not revoked. The conflict message in createCredential spells
// out the same 20, so the two change together.
constexpr int kActiveCredentialsPerGame = 20;

nlohmann::json buildRecord(const Context& ctx, const DemoBuild& build) {
    nlohmann::json manifest = zg::parseJson(build.manifest);
    // On a non-const object, operator[] adds a null "files" when the key is missing, so is_array()
    // is false and the count is 0. The is_object() test comes first because indexing a string or a
    // number with a key throws.
    std::size_t files = manifest.is_object() && manifest["files"].is_array() ? manifest["files"].size() : 0;
    return {{"id", build.buildId},
            {"version", build.version},
            {"platform", build.platform},
            {"key_id", ctx.builds && ctx.builds->key ? ctx.builds->key->keyId() : std::string()},
            {"created_at", build.releasedAt},
            {"total_size", build.totalSize},
            {"file_count", files}};
}

HttpResponse listBuilds(Context& ctx, const HttpRequest& req, const GameCall& call) {
    // atoi gives 0 for text that is not a number, so limit=abc and limit=0 both become 1, and
    // limit=500 becomes 100. A negative offset becomes 0, which keeps the conversion to size_t in
    // the loop from turning it into a huge index.
    int limit = std::clamp(std::atoi(req.queryValue("limit", "100").c_str()), 1, 100);
    int offset = std::max(0, std::atoi(req.queryValue("offset", "0").c_str()));
    std::vector<const DemoBuild*> builds = buildsOf(ctx, req.param(0));
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = offset; i < builds.size() && items.size() < static_cast<std::size_t>(limit); ++i)
        items.push_back(buildRecord(ctx, *builds[i]));
    return HttpResponse::json(200, {{"items", items}, {"total", builds.size()}, {"offset", offset}, {"limit", limit}});
}

HttpResponse listReleases(Context& ctx, const HttpRequest& req, const GameCall& call) {
    return HttpResponse::json(200, {{"items", releasesOf(ctx, req.param(0))}});
}

// Registered without gameRoute, so it parses the body, takes the store mutex and checks the caller
// itself. The mutex is held from the permission check to the save, so no other holder can change
// the store in between.
HttpResponse createRelease(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::lock_guard lock(ctx.store.mutex);
    // A build machine that published a build may release it with the same credential.
    auto who = requirePublisher(ctx, req, req.param(0));
    if (!who) return who.error();
    std::string buildId = textOf(body, "build_id");
    const DemoBuild* build = nullptr;
    for (const DemoBuild* b : buildsOf(ctx, req.param(0)))
        if (b->buildId == buildId) build = b;
    if (!build) return fieldError("build_id", "Choose one of this game's builds.");
    std::string channel = textOf(body, "channel");
    if (channel.empty() || channel.size() > 32 || !lowerAlnumOr(channel, "_-"))
        return fieldError("channel", "The channel must be 1-32 characters of a-z, 0-9, _ and -.");
    auto rollout = integerOf(body, "rollout_percent");
    if (!rollout || *rollout < 1 || *rollout > 100) return fieldError("rollout_percent", "Roll out to 1-100 percent.");
    if (!body.contains("required") || !body["required"].is_boolean()) return fieldError("required", "Send true or false.");
    // Version and platform are copied from the build, which lets rollback() filter by platform
    // without looking builds up. An empty rolled_back_at marks the release as live.
    nlohmann::json release = {{"id", newId("rel_")},
                              {"build_id", buildId},
                              {"version", build->version},
                              {"channel", channel},
                              {"platform", build->platform},
                              {"created_at", isoNow()},
                              {"rolled_back_at", ""},
                              {"rollout_percent", *rollout},
                              {"required", body["required"].get<bool>()}};
    // Appending keeps the list in creation order, which rollback() relies on to find the newest.
    releasesOf(ctx, req.param(0)).push_back(release);
    recordAuditBy(ctx, *who, "release.create", "game", req.param(0),
                {{"release_id", release["id"]}, {"build_id", buildId}, {"channel", channel}, {"rollout_percent", *rollout}});
    ctx.store.save();
    return HttpResponse::json(201, release);
}

// Withdraws the last live release that matches, provided an earlier live one exists for the same
// platform. Without a platform in the request, the newest across platforms is chosen: live
// releases A on p, B on q and C on p give C, and A allows it. With only A and B, B is newest but q
// has no earlier release, so the answer is 409 and nothing changes.
HttpResponse rollback(Context& ctx, const HttpRequest& req, const GameCall& call) {
    std::string channel = textOf(call.body, "channel"), platform = textOf(call.body, "platform");
    if (channel.empty()) return fieldError("channel", "Choose a channel.");
    // The newest live release of the channel goes; the one before it is live again.
    nlohmann::json& releases = releasesOf(ctx, req.param(0));
    // Pointers into the stored array, so marking one edits the store; nothing may be added to or
    // erased from releases while they are in use.
    std::vector<nlohmann::json*> live;
    for (auto& r : releases)
        if (r.value("channel", "") == channel && (platform.empty() || r.value("platform", "") == platform) &&
            r.value("rolled_back_at", "").empty())
            live.push_back(&r);
    if (live.empty()) return HttpResponse::error(404, "not_found", "No live release on this channel.");
    nlohmann::json& newest = *live.back();
    bool earlier = false;
    for (nlohmann::json* r : live)
        if (r != &newest && r->value("platform", "") == newest.value("platform", "")) earlier = true;
    if (!earlier) return HttpResponse::error(409, "conflict", "There is no earlier release on this channel to go back to.");
    newest["rolled_back_at"] = isoNow();
    recordAudit(ctx, call.who, "release.rollback", "game", req.param(0),
                {{"release_id", newest["id"]}, {"channel", channel}, {"platform", newest.value("platform", "")}});
    ctx.store.save();
    return HttpResponse::json(200, {{"rolled_back_release_id", newest["id"]}});
}

// Copies named fields one by one, so secret_hash and created_by stay out of the answer, as would a
// field added to the stored record later.
nlohmann::json credentialRecord(const nlohmann::json& stored) {
    return {{"client_id", stored.value("client_id", "")},
            {"name", stored.value("name", "")},
            {"created_at", stored.value("created_at", "")},
            {"last_used_at", stored.value("last_used_at", "")},
            {"revoked_at", stored.value("revoked_at", "")}};
}

HttpResponse listCredentials(Context& ctx, const HttpRequest& req, const GameCall& call) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& c : arrayAt(objectAt(devState(ctx), "credentials"), req.param(0))) items.push_back(credentialRecord(c));
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse createCredential(Context& ctx, const HttpRequest& req, const GameCall& call) {
    std::string name = trimmed(textOf(call.body, "name"));
    if (name.empty() || codePoints(name) > 64) return fieldError("name", "The name must be 1-64 characters.");
    nlohmann::json& list = arrayAt(objectAt(devState(ctx), "credentials"), req.param(0));
    int active = 0;
    // A revoked credential stays in the list but frees its place: 25 stored with 6 revoked make 19
    // active, and one more may be made.
    for (const auto& c : list) active += c.value("revoked_at", "").empty() ? 1 : 0;
    if (active >= kActiveCredentialsPerGame)
        return HttpResponse::error(409, "conflict", "A game has at most 20 active credentials. Revoke one first.");
    std::string secret = zg::randomHex(32);
    std::string clientId = zg::randomHex(12);
    // 32 and 12 random bytes give 64 and 24 hex digits; another length means generation failed.
    // The test has to come before the prefixes are added, since they lengthen both strings by 4.
    if (secret.size() != 64 || clientId.size() != 24)
        return HttpResponse::error(500, "internal", "The server could not make a secret.");
    clientId = "zgc_" + clientId;
    // The prefix is part of the secret that gets hashed, so a server must send the whole string,
    // "zgs_" included.
    secret = "zgs_" + secret;
    // Shown once, in this answer; only its hash stays.
    nlohmann::json stored = {{"client_id", clientId},
                             {"name", name},
                             {"created_at", isoNow()},
                             {"last_used_at", ""},
                             {"revoked_at", ""},
                             {"created_by", call.who.userId},
                             {"secret_hash", hashPassword(secret, ctx.options.passwordHashIterations)}};
    list.push_back(stored);
    recordAudit(ctx, call.who, "credential.create", "game", req.param(0), {{"client_id", clientId}, {"name", name}});
    ctx.store.save();
    return HttpResponse::json(201, {{"client_id", clientId}, {"client_secret", secret}, {"name", name}, {"created_at", stored["created_at"]}});
}

// Revoking twice succeeds both times, but the second call keeps the first time stamp and writes no
// audit record. An id that belongs to another game gives 404, since the search covers just the
// list of the game in the path.
HttpResponse revokeCredential(Context& ctx, const HttpRequest& req, const GameCall& call) {
    for (auto& c : arrayAt(objectAt(devState(ctx), "credentials"), req.param(0))) {
        if (c.value("client_id", "") != req.param(1)) continue;
        if (c.value("revoked_at", "").empty()) {
            c["revoked_at"] = isoNow();
            recordAudit(ctx, call.who, "credential.revoke", "game", req.param(0), {{"client_id", req.param(1)}});
            ctx.store.save();
        }
        return HttpResponse::ok();
    }
    return HttpResponse::error(404, "not_found", "No such credential.");
}

// A dedicated server trades its credential for a short-lived token of its game.
HttpResponse serverToken(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::string clientId = textOf(body, "client_id"), secret = textOf(body, "client_secret");
    std::lock_guard lock(ctx.store.mutex);
    // The request names no game, so the lists of all games are searched and the key of the
    // matching list becomes the token's game.
    for (auto& [gameId, list] : objectAt(devState(ctx), "credentials").items()) {
        for (auto& c : list) {
            // The empty check keeps a request without client_id from matching a stored record that
            // lacks one, whose default is also empty.
            if (clientId.empty() || c.value("client_id", "") != clientId) continue;
            // Revocation is tested first, so no password check runs for a revoked credential. The
            // break leaves just this game's list; the outer search goes on and ends at the common
            // 401.
            if (!c.value("revoked_at", "").empty() || !verifyPassword(secret, c.value("secret_hash", ""))) break;
            std::string token = zg::randomHex(24);
            if (token.size() != 48) return HttpResponse::error(500, "internal", "The server could not make a token.");
            c["last_used_at"] = isoNow();
            rememberServerToken(ctx, "zst_" + token, gameId, clientId, unixNow() + ctx.options.accessTokenSeconds);
            ctx.store.save();
            return HttpResponse::json(200, {{"access_token", "zst_" + token}, {"token_type", "Bearer"},
                                            {"expires_in", ctx.options.accessTokenSeconds}, {"game_id", gameId}});
        }
    }
    // Unknown, revoked and wrong alike, so client ids cannot be probed.
    return HttpResponse::error(401, "invalid_client", "The client id or secret is not correct.");
}

} // namespace

// Reading asks for the Viewer role and changing for Developer, both passed to gameRoute. Creating
// a release and getting a server token use plain lambdas because those handlers do their own
// checks. The lambdas keep a reference to ctx, so it must outlive the router.
void addReleaseRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/dev/games/{}/builds", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, listBuilds));
    router.add("GET", "/v1/dev/games/{}/releases", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, listReleases));
    router.add("POST", "/v1/dev/games/{}/releases", [&ctx](const HttpRequest& r) { return createRelease(ctx, r); });
    router.add("POST", "/v1/dev/games/{}/releases/rollback", gameRoute(ctx, StudioRole::Developer, RouteBody::Object, rollback));
    router.add("GET", "/v1/dev/games/{}/credentials", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, listCredentials));
    router.add("POST", "/v1/dev/games/{}/credentials", gameRoute(ctx, StudioRole::Developer, RouteBody::Object, createCredential));
    router.add("DELETE", "/v1/dev/games/{}/credentials/{}", gameRoute(ctx, StudioRole::Developer, RouteBody::None, revokeCredential));
    router.add("POST", "/v1/auth/server-token", [&ctx](const HttpRequest& r) { return serverToken(ctx, r); });
}

} // namespace zg::tools
