#pragma once
// The player-facing platform API as typed calls. Each method builds its request,
// hands it to the ApiClient and returns at once; the callback runs later on the
// main thread with the answer read into a record (or the error), and not at all
// once the client is gone. The facade keeps no state of its own.
#include "core/error.h"
#include "model/achievement.h"
#include "model/cloud_saves.h"
#include "model/game_detail.h"
#include "model/game_summary.h"
#include "model/items.h"
#include "model/leaderboard.h"
#include "model/library_item.h"
#include "model/order.h"
#include "model/release.h"
#include "model/review.h"
#include "model/series.h"
#include "model/social.h"
#include "model/user.h"
#include "services/api_client.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zg::services {

template <class T>
using ApiCallback = std::function<void(Result<T>)>;

struct CatalogQuery {
    // Free-text search; left out when empty.
    std::string q;
    // Category slug; left out when empty.
    std::string category;
    // Sort key; empty means "popular".
    std::string sort = "popular";
    // Negative values are sent as 0.
    std::int32_t offset = 0;
    // Clamped to 1..100.
    std::int32_t limit = 50;
};

class PlatformApi {
public:
    // Makes the Idempotency-Key of a checkout or friend request: 32 lower-case hex
    // characters, or empty when no random bytes could be had.
    using KeySource = std::function<std::string()>;

    // The facade must not outlive `client`. Keys come from the system's random
    // generator unless a source is given.
    explicit PlatformApi(ApiClient& client, KeySource keys = {});

    // The client every call of the facade sends through.
    ApiClient& client() const { return client_; }

    // Account, players and social.
    void me(ApiCallback<model::User> callback);
    void privacy(ApiCallback<model::Privacy> callback);
    void player(const std::string& playerId, ApiCallback<model::Player> callback);
    void playerByHandle(const std::string& handle, ApiCallback<model::Player> callback);
    void searchPlayers(const std::string& text, ApiCallback<std::vector<model::Player>> callback);
    void playerAchievements(const std::string& playerId, ApiCallback<std::vector<model::RecentAchievement>> callback);
    void recentAchievements(std::int32_t limit, ApiCallback<std::vector<model::RecentAchievement>> callback);
    void sessions(ApiCallback<std::vector<model::SessionInfo>> callback);
    void revokeSession(const std::string& sessionId, ApiCallback<bool> callback);
    void friends(ApiCallback<std::vector<model::Friend>> callback);
    void friendRequests(ApiCallback<model::FriendRequests> callback);
    // `action` is "accept", "decline" or "cancel"; any other word sends nothing and
    // answers "invalid_request" through the main-thread queue.
    void respondFriendRequest(const std::string& requestId, const std::string& action, ApiCallback<bool> callback);
    void removeFriend(const std::string& userId, ApiCallback<bool> callback);
    void blocks(ApiCallback<std::vector<model::Player>> callback);
    void unblockPlayer(const std::string& userId, ApiCallback<bool> callback);
    void notifications(ApiCallback<std::vector<model::Notification>> callback);
    void markNotificationRead(const std::string& notificationId, ApiCallback<bool> callback);

    // Catalogue, store and commerce.
    void catalog(const CatalogQuery& query, ApiCallback<model::Page<model::GameSummary>> callback);
    void game(const std::string& idOrSlug, ApiCallback<model::GameDetail> callback);
    void reviews(const std::string& gameId, ApiCallback<std::vector<model::Review>> callback);
    // (slug, name) pairs; the name is the slug when the answer gives none.
    void categories(ApiCallback<std::vector<std::pair<std::string, std::string>>> callback);
    void seriesList(ApiCallback<std::vector<model::Series>> callback);
    void series(const std::string& seriesId, ApiCallback<model::Series> callback);
    void announcements(ApiCallback<std::vector<model::Announcement>> callback);
    // Product ids.
    void wishlist(ApiCallback<std::vector<std::string>> callback);
    void setWishlisted(const std::string& productId, bool wishlisted, ApiCallback<bool> callback);
    void orders(ApiCallback<std::vector<model::Order>> callback);
    void order(const std::string& orderId, ApiCallback<model::Order> callback);
    void entitlements(ApiCallback<std::vector<model::Entitlement>> callback);

    // Library, play sessions and game data.
    void library(ApiCallback<std::vector<model::LibraryItem>> callback);
    void setFavorite(const std::string& gameId, bool favorite, ApiCallback<bool> callback);
    void heartbeatPlaySession(const std::string& playSessionId, ApiCallback<bool> callback);
    void endPlaySession(const std::string& playSessionId, ApiCallback<bool> callback);
    void achievements(const std::string& gameId, ApiCallback<std::vector<model::Achievement>> callback);
    void leaderboards(const std::string& gameId, ApiCallback<std::vector<model::LeaderboardDef>> callback);
    // An empty scope means "global"; offset below 0 is sent as 0, limit clamped to 1..100.
    void leaderboardEntries(const std::string& gameId, const std::string& key, const std::string& scope,
                            std::int32_t offset, std::int32_t limit, ApiCallback<model::LeaderboardPage> callback);
    void cloudSaves(const std::string& gameId, ApiCallback<model::CloudSaves> callback);
    // The release for the host platform, then for each platform it can also run,
    // until one is found. An empty channel means "stable".
    void currentRelease(const std::string& gameId, const std::string& channel, ApiCallback<model::Release> callback);

    // Account, profile and privacy changes.
    void updateProfile(const std::string& displayName, const std::string& bio, ApiCallback<model::Player> callback);
    // Answers the stored settings, or the ones sent when the server answers with no body.
    void setPrivacy(const model::Privacy& settings, ApiCallback<model::Privacy> callback);
    void changePassword(const std::string& currentPassword, const std::string& newPassword, ApiCallback<bool> callback);
    // Sent without the bearer token.
    void resendVerification(const std::string& email, ApiCallback<bool> callback);
    // Sent without the bearer token.
    void forgotPassword(const std::string& email, ApiCallback<bool> callback);
    void approveDevice(const std::string& userCode, bool approve, ApiCallback<bool> callback);

    // Reviews, commerce, play sessions and social actions.
    void submitReview(const std::string& gameId, bool recommended, const std::string& text, ApiCallback<bool> callback);
    // Carries a fresh Idempotency-Key; without random bytes nothing is sent and the
    // answer is "random_failed".
    void checkout(const std::string& productId, const std::string& currency, ApiCallback<model::Order> callback);
    // Answers the new play session's id.
    void startPlaySession(const std::string& gameId, ApiCallback<std::string> callback);
    // Answers the request's status ("accepted" when the other side had asked too).
    void sendFriendRequest(const std::string& target, bool byHandle, ApiCallback<std::string> callback);
    void blockPlayer(const std::string& userId, ApiCallback<bool> callback);
    void setPresence(const std::string& state, const std::string& gameId, const std::string& statusText,
                     ApiCallback<bool> callback);
    void sendInvite(const std::string& toUserId, const std::string& gameId, const std::string& message,
                    ApiCallback<bool> callback);
    void reportPlayer(const std::string& playerId, const std::string& reason, const std::string& details,
                      ApiCallback<bool> callback);

private:
    void send(std::string method, std::string path, nlohmann::json body, JsonCallback completion,
              RequestOptions options = {});

    ApiClient& client_;
    KeySource keys_;
};

} // namespace zg::services
