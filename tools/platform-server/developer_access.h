#pragma once
// Who may call the developer and administrator routes, and what they may do there. Every
// function here expects store.mutex to be held by the caller.
//
// Tokens: a developer call needs an access token of a session opened with the audience
// "developer"; a player's token is refused as if it were unknown. Account roles ("developer",
// "admin") gate the administration routes; studio roles gate everything under a studio:
//
//     viewer     reads the studio and its games
//     developer  also changes games and creates them
//     owner      also changes the studio's settings and manages its members
#include "tools/platform-server/context.h"

#include <expected>
#include <string>
#include <vector>

namespace zg::tools {

struct DevIdentity {
    std::string userId;
    std::string sessionId;
    std::vector<std::string> roles;  // the account's roles
    std::string ip;                  // of the request, for the audit log
    bool isAdmin() const;
};

using DevAuthenticated = std::expected<DevIdentity, HttpResponse>;

enum class StudioRole { None = 0, Viewer = 1, Developer = 2, Owner = 3 };

StudioRole studioRoleFromWord(const std::string& word);  // None for any other word
const char* studioRoleWord(StudioRole role);             // "" for None

// 401 "unauthorized" without a developer-audience token, 401 "token_expired" for an expired one.
DevAuthenticated requireDeveloper(Context& ctx, const HttpRequest& request);
// As requireDeveloper, then 403 "forbidden" unless the account holds the role "admin".
DevAuthenticated requireAdmin(Context& ctx, const HttpRequest& request);

// The developer side's part of the state document.
nlohmann::json& devState(Context& ctx);
nlohmann::json* findStudio(Context& ctx, const std::string& orgId);
nlohmann::json* findDevGame(Context& ctx, const std::string& gameId);
StudioRole studioRoleOf(Context& ctx, const std::string& orgId, const std::string& userId);

// A studio the caller belongs to with at least `needed`: 404 when the studio is unknown or the
// caller is no member (a stranger learns nothing of it), 403 "forbidden" with `refusal` when the
// caller's role is too low.
std::expected<nlohmann::json*, HttpResponse> studioFor(Context& ctx, const DevIdentity& who, const std::string& orgId,
                                                       StudioRole needed, const std::string& refusal);
// The same for a game, through the studio that owns it.
std::expected<nlohmann::json*, HttpResponse> gameFor(Context& ctx, const DevIdentity& who, const std::string& gameId,
                                                     StudioRole needed);

// The audit row of a developer-audience sign-in ("login").
void recordDeveloperSignIn(Context& ctx, const TokenPair& tokens, const HttpRequest& request);

// One row of the audit log, numbered in order; actor is the caller.
void recordAudit(Context& ctx, const DevIdentity& who, const std::string& action, const std::string& targetType,
                 const std::string& targetId, nlohmann::json data = nlohmann::json::object());

// Who publishes a game's builds: a developer of its studio, or a build machine holding one of
// the game's server credentials (the token of POST /v1/auth/server-token).
struct Publisher {
    std::string actorType;  // "user" or "credential"
    std::string actorId;    // the user id or the client id
    std::string ip;
    // Whose upload quota the chunks count toward: the user, or the user who made the credential.
    std::string account;
};
std::expected<Publisher, HttpResponse> requirePublisher(Context& ctx, const HttpRequest& request, const std::string& gameId);
// The token a server credential was traded for; the state keeps only its hash.
void rememberServerToken(Context& ctx, const std::string& token, const std::string& gameId, const std::string& clientId,
                         long long expiresAt);
void recordAuditBy(Context& ctx, const Publisher& actor, const std::string& action, const std::string& targetType,
                   const std::string& targetId, nlohmann::json data = nlohmann::json::object());

} // namespace zg::tools
