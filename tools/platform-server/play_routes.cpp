// Launch grants and play sessions.
#include "tools/platform-server/builds.h"
#include "tools/platform-server/catalogue_view.h"

#include "core/encoding.h"
#include "core/random.h"

namespace zg::tools {

namespace {

// Rewrites standard Base64 into the URL alphabet and drops the padding: "+/8=" becomes "-_8".
std::string base64Url(zg::ByteSpan bytes) {
    std::string text = zg::base64Encode(bytes);
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// A statement game servers can check with the platform's public key: "<claims>.<signature>",
// both Base64url; the launcher passes it to the game unread.
HttpResponse launchGrant(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game) return HttpResponse::error(404, "game_not_found", "This game is not in the store.");
    // Taken from the record that was found rather than from the request, so the ownership test and
    // the signed claims use the store's own id.
    std::string gameId = game->value("id", "");
    if (!ownsGame(ctx, who->userId, gameId)) return HttpResponse::error(403, "not_owned", "You do not own this game.");
    // The grant lasts five minutes. The same value goes into the signed claims and the reply, so
    // the two cannot disagree.
    long long expires = unixNow() + 300;
    // sid ties the grant to the caller's sign-in session, the random jti sets it apart from other
    // grants, and kid tells a verifier which key signed it.
    nlohmann::json claims = {{"sub", who->userId}, {"game_id", gameId}, {"sid", who->sessionId}, {"exp", expires},
                             {"jti", zg::randomHex(12)}, {"kid", ctx.builds->key->keyId()}};
    // The signature covers the encoded text, not the JSON. A verifier can check the characters
    // before the dot as received, without having to reproduce the same JSON layout.
    std::string body = base64Url(zg::asBytes(claims.dump()));
    std::string grant = body + "." + base64Url(ctx.builds->key->sign(zg::asBytes(body)));
    return HttpResponse::json(200, {{"grant", grant}, {"expires_at", isoTime(expires)}});
}

HttpResponse startSession(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // A missing or non-string game_id becomes an empty string and is left to the lookup below, so
    // a wrong type does not throw.
    std::string gameId = body.contains("game_id") && body["game_id"].is_string() ? body["game_id"].get<std::string>() : "";
    const nlohmann::json* game = findGame(ctx, gameId);
    if (!game) return HttpResponse::error(404, "game_not_found", "This game is not in the store.");
    gameId = game->value("id", "");
    if (!ownsGame(ctx, who->userId, gameId)) return HttpResponse::error(403, "not_owned", "You do not own this game.");
    std::string id = newId("ps_");
    // The start is kept twice: started_at is the text returned to the client, and started_unix is
    // the number endSession subtracts. The heartbeat time begins at the start, before any
    // heartbeat has come in.
    nlohmann::json session = {{"id", id}, {"user_id", who->userId}, {"game_id", gameId}, {"started_at", isoNow()},
                              {"started_unix", unixNow()}, {"last_heartbeat_unix", unixNow()}};
    objectAt(ctx.store.doc, "play_sessions")[id] = session;
    ctx.store.save();
    return HttpResponse::json(201, {{"id", id}, {"game_id", gameId}, {"started_at", session["started_at"]}});
}

// Gives null both for an unknown id and for another player's session, so callers answer 404 to
// either. The pointer leads into the store document, and callers change the session through it
// while they hold the mutex.
nlohmann::json* ownSession(Context& ctx, const Identity& who, const std::string& id) {
    nlohmann::json& all = objectAt(ctx.store.doc, "play_sessions");
    auto it = all.find(id);
    if (it == all.end() || it->value("user_id", "") != who.userId) return nullptr;
    return &*it;
}

HttpResponse heartbeat(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json* session = ownSession(ctx, *who, req.param(0));
    if (!session) return HttpResponse::error(404, "session_not_found", "No such play session.");
    // ended_at is the mark of a finished session. A heartbeat after it is a conflict, whereas a
    // repeated end is answered with success.
    if (session->contains("ended_at")) return HttpResponse::error(409, "session_ended", "This play session has ended.");
    (*session)["last_heartbeat_unix"] = unixNow();
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse endSession(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json* session = ownSession(ctx, *who, req.param(0));
    if (!session) return HttpResponse::error(404, "session_not_found", "No such play session.");
    // Ending twice (a replayed end after a lost answer) counts the time once.
    if (session->contains("ended_at")) return HttpResponse::ok();
    // A session started at 1000 and ended at 4600 counts 3600 seconds; heartbeats play no part.
    // The floor of 0 keeps a clock that was set back from reducing the playtime, and a missing
    // start also counts as 0.
    long long seconds = std::max(0LL, unixNow() - session->value("started_unix", unixNow()));
    (*session)["ended_at"] = isoNow();
    (*session)["duration_seconds"] = seconds;
    // Totals are nested by player and then by game, using the game id saved in the session, so the
    // request has no say in which game is credited.
    nlohmann::json& stat = objectAt(objectAt(objectAt(ctx.store.doc, "play_stats"), who->userId), session->value("game_id", ""));
    // A first session starts from 0; after that, 600 stored and 3600 played give 4200.
    stat["playtime_seconds"] = stat.value("playtime_seconds", 0LL) + seconds;
    stat["last_played_at"] = isoNow();
    ctx.store.save();
    return HttpResponse::json(200, {{"ok", true}, {"duration_seconds", seconds}});
}

} // namespace

// The {} in a path reaches its handler as param(0): the game for a launch grant, the play session
// for a heartbeat or an end.
void addPlayRoutes(Router& router, Context& ctx) {
    router.add("POST", "/v1/games/{}/launch-grants", [&ctx](const HttpRequest& r) { return launchGrant(ctx, r); });
    router.add("POST", "/v1/play-sessions", [&ctx](const HttpRequest& r) { return startSession(ctx, r); });
    router.add("POST", "/v1/play-sessions/{}/heartbeat", [&ctx](const HttpRequest& r) { return heartbeat(ctx, r); });
    router.add("POST", "/v1/play-sessions/{}/end", [&ctx](const HttpRequest& r) { return endSession(ctx, r); });
}

} // namespace zg::tools
