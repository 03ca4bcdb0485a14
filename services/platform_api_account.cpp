// Account, player and social calls of the platform API facade.
#include "services/platform_api.h"

#include "core/main_queue.h"
#include "services/detail/api_adapters.h"

namespace zg::services {

using detail::items;
using detail::ok;
using detail::typed;

// The pattern for calls with one record as answer: typed joins the callback and the parser into
// the JsonCallback that send takes. The nullptr becomes a JSON null body.
void PlatformApi::me(ApiCallback<model::User> callback) {
    send("GET", "/me", nullptr, typed(std::move(callback), model::parseUser));
}

void PlatformApi::privacy(ApiCallback<model::Privacy> callback) {
    send("GET", "/me/privacy", nullptr, typed(std::move(callback), model::parsePrivacy));
}

// The id is passed through urlEncode before it joins the path, since a raw slash or question mark
// would change the route.
void PlatformApi::player(const std::string& playerId, ApiCallback<model::Player> callback) {
    send("GET", "/players/" + urlEncode(playerId), nullptr, typed(std::move(callback), model::parsePlayer));
}

// The handle travels in the query, yet the answer is read as one player, with the same parser as a
// lookup by id.
void PlatformApi::playerByHandle(const std::string& handle, ApiCallback<model::Player> callback) {
    send("GET", "/players?handle=" + urlEncode(handle), nullptr, typed(std::move(callback), model::parsePlayer));
}

// An empty text is not filtered out; the request still goes out with its "q" parameter.
void PlatformApi::searchPlayers(const std::string& text, ApiCallback<std::vector<model::Player>> callback) {
    send("GET", "/players/search?q=" + urlEncode(text), nullptr,
         items<model::Player>(std::move(callback), model::parsePlayer));
}

void PlatformApi::playerAchievements(const std::string& playerId,
                                     ApiCallback<std::vector<model::RecentAchievement>> callback) {
    send("GET", "/players/" + urlEncode(playerId) + "/achievements", nullptr,
         items<model::RecentAchievement>(std::move(callback), model::parseRecentAchievement));
}

// The query carries what detail::clampLimit returns, not the caller's raw number.
void PlatformApi::recentAchievements(std::int32_t limit, ApiCallback<std::vector<model::RecentAchievement>> callback) {
    send("GET", "/me/achievements/recent?limit=" + std::to_string(detail::clampLimit(limit)), nullptr,
         items<model::RecentAchievement>(std::move(callback), model::parseRecentAchievement));
}

void PlatformApi::sessions(ApiCallback<std::vector<model::SessionInfo>> callback) {
    send("GET", "/auth/sessions", nullptr, items<model::SessionInfo>(std::move(callback), model::parseSessionInfo));
}

void PlatformApi::revokeSession(const std::string& sessionId, ApiCallback<bool> callback) {
    send("DELETE", "/auth/sessions/" + urlEncode(sessionId), nullptr, ok(std::move(callback)));
}

void PlatformApi::friends(ApiCallback<std::vector<model::Friend>> callback) {
    send("GET", "/friends", nullptr, items<model::Friend>(std::move(callback), model::parseFriend));
}

void PlatformApi::friendRequests(ApiCallback<model::FriendRequests> callback) {
    send("GET", "/friends/requests", nullptr, typed(std::move(callback), model::parseFriendRequests));
}

void PlatformApi::respondFriendRequest(const std::string& requestId, const std::string& action,
                                       ApiCallback<bool> callback) {
    // The action is joined to the path without encoding, so this test also limits the route to
    // three endings: request "42" with "accept" posts to /friends/requests/42/accept.
    if (action != "accept" && action != "decline" && action != "cancel") {
        // Answered like a real request would be: later, on the main thread.
        mainQueue().post([callback = std::move(callback)] {
            callback(fail(Error::Kind::InvalidData, "invalid_request", "unknown friend request action"));
        });
        // The callback has been moved into the queued task, so going on to send would pass along
        // an emptied one.
        return;
    }
    send("POST", "/friends/requests/" + urlEncode(requestId) + "/" + action, nullptr, ok(std::move(callback)));
}

void PlatformApi::removeFriend(const std::string& userId, ApiCallback<bool> callback) {
    send("DELETE", "/friends/" + urlEncode(userId), nullptr, ok(std::move(callback)));
}

// Uses its own reader instead of model::parsePlayer, though the caller still gets plain Player
// records.
void PlatformApi::blocks(ApiCallback<std::vector<model::Player>> callback) {
    send("GET", "/blocks", nullptr, items<model::Player>(std::move(callback), detail::readBlockedPlayer));
}

void PlatformApi::unblockPlayer(const std::string& userId, ApiCallback<bool> callback) {
    send("DELETE", "/blocks/" + urlEncode(userId), nullptr, ok(std::move(callback)));
}

void PlatformApi::notifications(ApiCallback<std::vector<model::Notification>> callback) {
    send("GET", "/notifications", nullptr, items<model::Notification>(std::move(callback), model::parseNotification));
}

void PlatformApi::markNotificationRead(const std::string& notificationId, ApiCallback<bool> callback) {
    send("POST", "/notifications/" + urlEncode(notificationId) + "/read", nullptr, ok(std::move(callback)));
}

// Both members are sent on every call, even when empty, so a caller changing only the name must
// also pass the present bio.
void PlatformApi::updateProfile(const std::string& displayName, const std::string& bio,
                                ApiCallback<model::Player> callback) {
    nlohmann::json body = {{"display_name", displayName}, {"bio", bio}};
    send("PATCH", "/me/profile", std::move(body), typed(std::move(callback), model::parsePlayer));
}

void PlatformApi::setPrivacy(const model::Privacy& settings, ApiCallback<model::Privacy> callback) {
    nlohmann::json body = {
        {"profile_visibility", settings.profile_visibility},
        {"presence_visibility", settings.presence_visibility},
        {"friend_requests", settings.friend_requests},
        {"show_game_activity", settings.show_game_activity},
        {"leaderboard_visibility", settings.leaderboard_visibility},
    };
    // Has its own lambda because readPrivacyAnswer needs the sent settings as well as the answer.
    // They are captured by copy: `settings` is a reference and may be gone by the time the answer
    // arrives.
    send("PUT", "/me/privacy", std::move(body),
         [callback = std::move(callback), sent = settings](Result<nlohmann::json> answer) {
             // Returns at once on an error, so the callback runs a single time and the missing
             // answer is never dereferenced.
             if (!answer) return callback(fail(std::move(answer.error())));
             callback(detail::readPrivacyAnswer(*answer, sent));
         });
}

void PlatformApi::changePassword(const std::string& currentPassword, const std::string& newPassword,
                                 ApiCallback<bool> callback) {
    nlohmann::json body = {{"current_password", currentPassword}, {"new_password", newPassword}};
    send("POST", "/auth/password/change", std::move(body), ok(std::move(callback)));
}

// The email in the body names the account, so the call needs no signed-in user.
void PlatformApi::resendVerification(const std::string& email, ApiCallback<bool> callback) {
    RequestOptions options;
    options.auth = false;
    // The double braces matter: they make an object with one "email" member, whereas single braces
    // around the two strings would make a two-element array.
    send("POST", "/auth/resend-verification", nlohmann::json{{"email", email}}, ok(std::move(callback)), std::move(options));
}

void PlatformApi::forgotPassword(const std::string& email, ApiCallback<bool> callback) {
    RequestOptions options;
    options.auth = false;
    send("POST", "/auth/password/forgot", nlohmann::json{{"email", email}}, ok(std::move(callback)), std::move(options));
}

// A refusal is also a request: with `approve` false the same POST goes out carrying false, so
// declining needs this call too.
void PlatformApi::approveDevice(const std::string& userCode, bool approve, ApiCallback<bool> callback) {
    nlohmann::json body = {{"user_code", userCode}, {"approve", approve}};
    send("POST", "/auth/device/approve", std::move(body), ok(std::move(callback)));
}

} // namespace zg::services
