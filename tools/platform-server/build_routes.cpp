// Current releases and signed manifest envelopes, with the chunk token that opens the content.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/builds.h"
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/game_releases.h"

#include "core/encoding.h"
#include "core/random.h"

namespace zg::tools {

namespace {

nlohmann::json releaseRecord(const DemoBuild& b) {
    return {{"build_id", b.buildId},
            {"version", b.version},
            {"channel", b.channel},
            {"platform", b.platform},
            {"manifest_url", "/v1/games/" + b.gameId + "/builds/" + b.buildId + "/manifest"},
            {"required", false},
            {"released_at", b.releasedAt},
            {"size_bytes", b.totalSize}};
}

HttpResponse currentRelease(Context& ctx, const HttpRequest& req) {
    // The lock is held until the answer is built, because game, offer.build and offer.release are
    // pointers used after the lookups that return them.
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game) return HttpResponse::error(404, "game_not_found", "This game is not in the store.");
    // Later lookups use the id from the catalogue entry, not the text taken from the path.
    std::string gameId = game->value("id", "");
    if (!ownsGame(ctx, who->userId, gameId)) return HttpResponse::error(403, "not_owned", "You do not own this game.");
    std::string platform = req.queryValue("platform", LocalPlatformServer::kHostPlatform);
    std::string channel = req.queryValue("channel", "stable");
    // An empty channel in the query means stable too.
    if (channel.empty()) channel = "stable";
    auto none = [&] {
        return HttpResponse::error(404, "release_not_found", "There is no release of this game for " + platform + " on " + channel + ".");
    };
    const Offer offer = offeredBuild(ctx, gameId, platform, channel, who->userId);
    if (!offer.build) return none();
    // The answer starts from the build's own values. When a release put the build on offer, its
    // channel, required flag and date replace them below.
    nlohmann::json out = releaseRecord(*offer.build);
    if (const nlohmann::json* release = offer.release) {
        // Uploaded builds get no channel in addUploadedBuild, so the channel that was asked for is
        // reported here.
        out["channel"] = channel;
        // A listing whose update policy is "required" makes every update of the game required.
        out["required"] = release->value("required", false) || findDevGame(ctx, gameId)->value("update_policy", "") == "required";
        out["released_at"] = release->value("created_at", offer.build->releasedAt);
    }
    return HttpResponse::json(200, out);
}

HttpResponse manifest(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game) return HttpResponse::error(404, "game_not_found", "This game is not in the store.");
    std::string gameId = game->value("id", "");
    if (!ownsGame(ctx, who->userId, gameId)) return HttpResponse::error(403, "not_owned", "You do not own this game.");
    // The search is limited to this game, so owning one game does not open a build of another by
    // its id.
    const DemoBuild* build = ctx.builds->find(gameId, req.param(1));
    if (!build) return HttpResponse::error(404, "build_not_found", "No such build.");
    std::string token = "zct_" + zg::randomHex(24);
    long long expires = unixNow() + ctx.options.chunkTokenSeconds;
    // The caller gets the token itself, while the store files it under tokenKey(token) with the
    // game, the build and the expiry.
    objectAt(ctx.store.doc, "chunk_tokens")[tokenKey(token)] = {{"game_id", gameId}, {"build_id", build->buildId}, {"expires_at", expires}};
    // Old tokens are of no use to anyone; keep the state small.
    nlohmann::json& tokens = objectAt(ctx.store.doc, "chunk_tokens");
    // erase already returns the next entry, so the iterator advances by hand only when an entry
    // stays.
    for (auto it = tokens.begin(); it != tokens.end();) {
        // Entries stay for an hour after they expire: one that expires at 1000 is still there at
        // 4600 and goes at 4601. An entry without expires_at counts as 0 and goes too.
        if (it->value("expires_at", 0LL) + 3600 < unixNow()) it = tokens.erase(it);
        else ++it;
    }
    // The manifest travels as base64 of the exact text that was signed. Parsing it and writing it
    // out again could change the bytes and break the signature.
    return HttpResponse::json(200, {{"manifest", zg::base64Encode(zg::asBytes(build->manifest))},
                                    {"signature", build->signature},
                                    {"key_id", ctx.builds->key->keyId()},
                                    {"chunk_base_url", "/v1/content/chunks"},
                                    {"chunk_token", token},
                                    {"token_expires_at", isoTime(expires)}});
}

} // namespace

// The handlers keep a reference to ctx, so ctx must outlive the router. The {} parts of a path
// become param(0), param(1) in order.
void addBuildRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/games/{}/releases/current", [&ctx](const HttpRequest& r) { return currentRelease(ctx, r); });
    router.add("GET", "/v1/games/{}/builds/{}/manifest", [&ctx](const HttpRequest& r) { return manifest(ctx, r); });
}

} // namespace zg::tools
