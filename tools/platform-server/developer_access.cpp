/*
 * Works out who a request comes from and what that caller may do, and writes the audit log. A
 * bearer token leads to a session and an account; a studio or game lookup then compares the
 * caller's studio role with the one needed, and each step hands back its result or the HTTP error
 * to send. Publishing may instead use a server token, tied to one game's credential. Lookups
 * return pointers into the shared state document, and apart from the sign-in record nothing here
 * saves, so a caller that changes state must.
 */
#include "tools/platform-server/developer_access.h"

#include "tools/platform-server/accounts.h"

#include <algorithm>

namespace zg::tools {

bool DevIdentity::isAdmin() const { return std::find(roles.begin(), roles.end(), "admin") != roles.end(); }

StudioRole studioRoleFromWord(const std::string& word) {
    if (word == "owner") return StudioRole::Owner;
    if (word == "developer") return StudioRole::Developer;
    if (word == "viewer") return StudioRole::Viewer;
    return StudioRole::None;
}

const char* studioRoleWord(StudioRole role) {
    switch (role) {
    case StudioRole::Owner: return "owner";
    case StudioRole::Developer: return "developer";
    case StudioRole::Viewer: return "viewer";
    case StudioRole::None: break;
    }
    return "";
}

DevAuthenticated requireDeveloper(Context& ctx, const HttpRequest& request) {
    auto refused = std::unexpected(HttpResponse::error(401, "unauthorized", "Sign in to the developer portal to continue."));
    std::string token = request.bearerToken();
    if (token.empty()) return refused;
    auto it = ctx.accessTokens.find(tokenKey(token));
    if (it == ctx.accessTokens.end()) return refused;
    // A player's token opens nothing here, however fresh it is.
    const nlohmann::json& session = field(field(ctx.store.doc, "sessions"), it->second.sessionId);
    // Tested before expiry, so a player's expired token gets the same "unauthorized" as an unknown
    // one, not "token_expired".
    if (session.value("audience", "") != "developer" || session.contains("revoked_at")) return refused;
    // A token whose expiresAt equals the present second is already refused.
    if (it->second.expiresAt <= unixNow())
        return std::unexpected(HttpResponse::error(401, "token_expired", "Your sign-in has expired."));
    // The account is read afresh on each call, so a deletion, suspension or changed role takes
    // effect before the token runs out.
    nlohmann::json* user = findUser(ctx, it->second.userId);
    if (!user || user->contains("deleted_at") || user->value("suspended", false)) return refused;
    DevIdentity who;
    who.userId = it->second.userId;
    who.sessionId = it->second.sessionId;
    for (const auto& role : field(*user, "roles"))
        if (role.is_string()) who.roles.push_back(role.get<std::string>());
    // Filled only for loopback calls; for others the ip stays blank.
    who.ip = request.fromLoopback ? ctx.options.bind : std::string();
    return who;
}

DevAuthenticated requireAdmin(Context& ctx, const HttpRequest& request) {
    auto who = requireDeveloper(ctx, request);
    // A failed sign-in passes through unchanged, so its 401 does not become a 403.
    if (who && !who->isAdmin())
        return std::unexpected(HttpResponse::error(403, "forbidden", "Only platform administrators can do this."));
    return who;
}

// A reference into the stored document, so what is written through it is part of the next save.
nlohmann::json& devState(Context& ctx) { return objectAt(ctx.store.doc, "dev"); }

nlohmann::json* findStudio(Context& ctx, const std::string& orgId) {
    nlohmann::json& orgs = objectAt(devState(ctx), "orgs");
    // find is used because operator[] would add an entry for an unknown id. The pointer returned
    // is good only until that studio is erased.
    auto it = orgs.find(orgId);
    return it == orgs.end() ? nullptr : &*it;
}

nlohmann::json* findDevGame(Context& ctx, const std::string& gameId) {
    nlohmann::json& games = objectAt(devState(ctx), "games");
    auto it = games.find(gameId);
    return it == games.end() ? nullptr : &*it;
}

// An unknown studio, a stranger and an unknown role word all end as None, so callers need only one
// test.
StudioRole studioRoleOf(Context& ctx, const std::string& orgId, const std::string& userId) {
    nlohmann::json* org = findStudio(ctx, orgId);
    if (!org) return StudioRole::None;
    return studioRoleFromWord(field(field(*org, "members"), userId).value("role", ""));
}

std::expected<nlohmann::json*, HttpResponse> studioFor(Context& ctx, const DevIdentity& who, const std::string& orgId,
                                                       StudioRole needed, const std::string& refusal) {
    nlohmann::json* org = findStudio(ctx, orgId);
    StudioRole role = org ? studioRoleOf(ctx, orgId, who.userId) : StudioRole::None;
    if (!org || role == StudioRole::None)
        return std::unexpected(HttpResponse::error(404, "not_found", "No such studio."));
    // Compares the enum's numbers, so their order matters: a viewer (1) asked for Developer (2) is
    // refused, an owner (3) passes.
    if (role < needed) return std::unexpected(HttpResponse::error(403, "forbidden", refusal));
    return org;
}

std::expected<nlohmann::json*, HttpResponse> gameFor(Context& ctx, const DevIdentity& who, const std::string& gameId,
                                                     StudioRole needed) {
    nlohmann::json* game = findDevGame(ctx, gameId);
    StudioRole role = game ? studioRoleOf(ctx, game->value("org_id", ""), who.userId) : StudioRole::None;
    if (!game || role == StudioRole::None) return std::unexpected(HttpResponse::error(404, "not_found", "No such game."));
    // The text speaks of viewers, which holds while needed is at most Developer; asking for Owner
    // would send it to developers too.
    if (role < needed)
        return std::unexpected(HttpResponse::error(403, "forbidden", "Viewers cannot change this studio's games."));
    return game;
}

void recordAudit(Context& ctx, const DevIdentity& who, const std::string& action, const std::string& targetType,
                 const std::string& targetId, nlohmann::json data) {
    // account is left blank, because recordAuditBy does not read it.
    recordAuditBy(ctx, Publisher{"user", who.userId, who.ip}, action, targetType, targetId, std::move(data));
}

void rememberServerToken(Context& ctx, const std::string& token, const std::string& gameId, const std::string& clientId,
                         long long expiresAt) {
    nlohmann::json& tokens = objectAt(devState(ctx), "server_tokens");
    // Each new token first sweeps out the expired ones, so they do not pile up. erase returns the
    // next entry, so the iterator is advanced only when an entry is kept. An entry without
    // expires_at reads as 0 and goes too.
    for (auto it = tokens.begin(); it != tokens.end();) {
        if (it->value("expires_at", 0LL) <= unixNow()) it = tokens.erase(it);
        else ++it;
    }
    tokens[tokenKey(token)] = {{"game_id", gameId}, {"client_id", clientId}, {"expires_at", expiresAt}};
}

// Server tokens are tried first; any other token is judged as a developer's, who needs at least
// Developer in the game's studio. An expired server token already swept by rememberServerToken
// takes that second path as well.
std::expected<Publisher, HttpResponse> requirePublisher(Context& ctx, const HttpRequest& request, const std::string& gameId) {
    const std::string token = request.bearerToken();
    const nlohmann::json& server = field(field(devState(ctx), "server_tokens"), token.empty() ? std::string() : tokenKey(token));
    if (server.empty()) {
        auto who = requireDeveloper(ctx, request);
        if (!who) return std::unexpected(who.error());
        auto game = gameFor(ctx, *who, gameId, StudioRole::Developer);
        if (!game) return std::unexpected(game.error());
        return Publisher{"user", who->userId, who->ip, who->userId};
    }
    if (server.value("expires_at", 0LL) <= unixNow())
        return std::unexpected(HttpResponse::error(401, "token_expired", "This server token has expired."));
    const std::string clientId = server.value("client_id", "");
    bool live = false;
    std::string maker;
    // The credential is sought under the token's own game, not the requested one. Finding none
    // leaves live false, so a removed credential is refused like a revoked one.
    for (const auto& c : field(field(devState(ctx), "credentials"), server.value("game_id", "")))
        if (c.value("client_id", "") == clientId) {
            live = c.value("revoked_at", "").empty();
            maker = c.value("created_by", "");
        }
    // A revoked credential's tokens stop at once; another game's credential finds nothing here.
    if (!live) return std::unexpected(HttpResponse::error(401, "unauthorized", "This server credential has been revoked."));
    // The token opens one game only, and findDevGame catches a game removed since the token was
    // issued.
    if (server.value("game_id", "") != gameId || !findDevGame(ctx, gameId))
        return std::unexpected(HttpResponse::error(404, "not_found", "No such game."));
    // A credential made before its maker was kept counts on its own.
    return Publisher{"credential", clientId, request.fromLoopback ? ctx.options.bind : std::string(),
                     maker.empty() ? clientId : maker};
}

void recordAuditBy(Context& ctx, const Publisher& actor, const std::string& action, const std::string& targetType,
                   const std::string& targetId, nlohmann::json data) {
    nlohmann::json& dev = devState(ctx);
    // The counter is kept in the document rather than taken from the list's length, so ids run 1,
    // 2, 3 and would not repeat if rows were dropped.
    long long id = dev.value("audit_next_id", 1LL);
    dev["audit_next_id"] = id + 1;
    arrayAt(dev, "audit").push_back({{"id", id},
                                     {"at", isoNow()},
                                     {"actor_type", actor.actorType},
                                     {"actor_id", actor.actorId},
                                     {"action", action},
                                     {"target_type", targetType},
                                     {"target_id", targetId},
                                     {"ip", actor.ip},
                                     {"data", std::move(data)}});
}

void recordDeveloperSignIn(Context& ctx, const TokenPair& tokens, const HttpRequest& request) {
    DevIdentity who;
    who.userId = tokens.userId;
    who.sessionId = tokens.sessionId;
    who.ip = request.fromLoopback ? ctx.options.bind : std::string();
    // The session must already be stored, since the device name and platform are read from it.
    const nlohmann::json& session = field(field(ctx.store.doc, "sessions"), tokens.sessionId);
    recordAudit(ctx, who, "login", "session", tokens.sessionId,
                {{"device_name", session.value("device_name", "")}, {"platform", session.value("platform", "")}});
    ctx.store.save();
}

} // namespace zg::tools
