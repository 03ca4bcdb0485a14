#pragma once
// Accounts, device sessions and tokens over the shared state. Every function here expects
// store.mutex to be held by the caller.
#include "tools/platform-server/context.h"

#include <string>

namespace zg::tools {

zg::Result<std::string> createAccountLocked(Context& ctx, const AccountSpec& spec);
nlohmann::json* findUserByLogin(Context& ctx, const std::string& login);
nlohmann::json* findUser(Context& ctx, const std::string& userId);

// A new device session with a fresh access token and refresh token.
TokenPair openSessionLocked(Context& ctx, const std::string& userId, const std::string& deviceName,
                            const std::string& platform, const std::string& audience);
// Rotates the refresh token; a token already rotated away ends the whole session (it leaked).
std::expected<TokenPair, HttpResponse> refreshLocked(Context& ctx, const std::string& refreshToken);
// Ends a session: refresh refused, its access tokens dropped, its channels told and closed.
void revokeSessionLocked(Context& ctx, const std::string& sessionId);
std::string sessionIdOfRefreshToken(Context& ctx, const std::string& refreshToken);

// What other players and the owner may see of an account.
nlohmann::json publicUser(const nlohmann::json& user);
nlohmann::json playerOf(const nlohmann::json& user);
nlohmann::json playerById(Context& ctx, const std::string& userId);
nlohmann::json tokenResponse(Context& ctx, const TokenPair& tokens);

std::string tokenKey(const std::string& token);

// A friend request from one player to another, with its notification and realtime frames;
// asking back a player who asked first makes them friends. Null target: no such player.
HttpResponse friendRequestLocked(Context& ctx, const std::string& fromId, nlohmann::json* target);

// A notification stored for the player and announced on the player's realtime channels.
void addNotificationLocked(Context& ctx, const std::string& userId, const std::string& type, const nlohmann::json& data);

} // namespace zg::tools
