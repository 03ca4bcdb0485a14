// The model's data sets and where they are loaded from: the per-game and per-player
// loads, the catalogue with its categories and store extras, and the area refreshes.
#include "features/model/app_model.h"
#include "features/model/fetch.h"
#include "features/model/store_readers.h"
#include "features/model/url_encode.h"

#include <string>

namespace zg::features {

// ---- Per-game and per-player loads.

void AppModel::refreshGame(const std::string& id) {
    fetch(gameDetails, id, "/catalog/games/" + urlEncode(id), model::parseGameDetail, true, true);
}

void AppModel::refreshSeries(const std::string& id) {
    fetch(seriesDetails, id, "/catalog/series/" + urlEncode(id), model::parseSeries, true, true);
}

void AppModel::refreshReviews(const std::string& gameId) {
    fetch(reviews, gameId, "/catalog/games/" + urlEncode(gameId) + "/reviews", itemsParser(model::parseReview),
          false, true);
}

void AppModel::refreshAchievements(const std::string& gameId) {
    fetch(achievements, gameId, "/games/" + urlEncode(gameId) + "/achievements",
          itemsParser(model::parseAchievement), true, true);
}

void AppModel::refreshLeaderboards(const std::string& gameId) {
    fetch(leaderboards, gameId, "/games/" + urlEncode(gameId) + "/leaderboards",
          itemsParser(model::parseLeaderboardDef), true, true);
}

std::string AppModel::leaderboardKey(const std::string& gameId, const std::string& board, const std::string& scope) {
    return gameId + "|" + board + "|" + scope;
}

void AppModel::refreshLeaderboard(const std::string& gameId, const std::string& board, const std::string& scope) {
    const std::string path = "/games/" + urlEncode(gameId) + "/leaderboards/" + urlEncode(board) +
                             "/entries?scope=" + urlEncode(scope) + "&limit=50&around_me=false";
    fetch(leaderboardPages, leaderboardKey(gameId, board, scope), path, model::parseLeaderboardPage, false, true);
}

void AppModel::refreshCloudSaves(const std::string& gameId) {
    fetch(cloudSaves, gameId, "/games/" + urlEncode(gameId) + "/saves", model::parseCloudSaves, false, true);
}

void AppModel::refreshPlayer(const std::string& playerId) {
    const std::string base = "/players/" + urlEncode(playerId);
    fetch(players, playerId, base, model::parsePlayer, false, true);
    fetch(playerAchievements, playerId, base + "/achievements", itemsParser(model::parseRecentAchievement), false,
          true);
}

// ---- Catalogue, categories and store extras.

std::string AppModel::catalogPath() const {
    std::string path = "/catalog/games?limit=" + std::to_string(catalogQuery.limit) +
                       "&offset=" + std::to_string(catalogQuery.offset);
    if (!catalogQuery.q.empty()) path += "&q=" + urlEncode(catalogQuery.q);
    if (!catalogQuery.category.empty()) path += "&category=" + urlEncode(catalogQuery.category);
    if (!catalogQuery.sort.empty()) path += "&sort=" + urlEncode(catalogQuery.sort);
    return path;
}

void AppModel::refreshCatalog() {
    const std::string path = catalogPath();
    catalog.ready = false;
    const bool useCache = catalogQuery.q.empty() && catalogQuery.category.empty();
    // A load still running for an earlier query is not let into `catalog`: when it
    // ends, the page of the query now set is asked for instead.
    auto superseded = [this, path] {
        if (catalogPath() == path) return false;
        refreshCatalog();
        return true;
    };
    fetchInto<std::vector<model::GameSummary>>([this] { return &catalog; }, path,
                                               itemsParser(model::parseGameSummary), useCache, true, superseded);
}

void AppModel::refreshCategories() { fetch(categories, "/catalog/categories", readCategories, true, true); }

void AppModel::refreshStoreExtras() {
    fetch(wishlist, "/wishlist", readWishlist, false, true);
    fetch(orders, "/commerce/orders", itemsParser(model::parseOrder), false, true);
}

// ---- Area refreshes.

void AppModel::loadCached() {
    fetch(library, "/library", itemsParser(model::parseLibraryItem), true, false);
    fetch(catalog, "/catalog/games?limit=50&offset=0&sort=popular", itemsParser(model::parseGameSummary), true,
          false);
    fetch(friends, "/friends", itemsParser(model::parseFriend), true, false);
    fetch(friendRequests, "/friends/requests", model::parseFriendRequests, true, false);
    fetch(notifications, "/notifications", itemsParser(model::parseNotification), true, false);
    fetch(announcements, "/catalog/announcements", itemsParser(model::parseAnnouncement), true, false);
    fetch(recentAchievements, "/me/achievements/recent?limit=12", itemsParser(model::parseRecentAchievement), true,
          false);
    fetch(seriesList, "/catalog/series", itemsParser(model::parseSeries), true, false);
}

void AppModel::refreshLibrary() { fetch(library, "/library", itemsParser(model::parseLibraryItem), true, true); }

namespace {
// A running load may have left before the change reached the server: forgetting its
// ticket drops its answer, and the request sent now fills the slot.
template <class T>
void forgetRunningLoad(Loadable<T>& slot) {
    slot.loading = false;
    slot.ticket = 0;
}
} // namespace

void AppModel::reloadLibraryAfterChange() {
    forgetRunningLoad(library);
    refreshLibrary();
}

void AppModel::reloadWishlistAfterChange() {
    forgetRunningLoad(wishlist);
    fetch(wishlist, "/wishlist", readWishlist, false, true);
}

void AppModel::refreshSeriesList() {
    fetch(seriesList, "/catalog/series", itemsParser(model::parseSeries), true, true);
}

void AppModel::refreshFriends() {
    fetch(friends, "/friends", itemsParser(model::parseFriend), true, true);
    fetch(friendRequests, "/friends/requests", model::parseFriendRequests, true, true);
    fetch(blocked, "/blocks", itemsParser(model::parsePlayer), false, true);
}

void AppModel::reloadFriendsAfterChange() {
    forgetRunningLoad(friends);
    forgetRunningLoad(friendRequests);
    forgetRunningLoad(blocked);
    refreshFriends();
}

void AppModel::refreshNotifications() {
    fetch(notifications, "/notifications", itemsParser(model::parseNotification), true, true);
}

void AppModel::reloadNotificationsAfterChange() {
    forgetRunningLoad(notifications);
    refreshNotifications();
}

void AppModel::refreshHomeFeed() {
    fetch(announcements, "/catalog/announcements", itemsParser(model::parseAnnouncement), true, true);
    fetch(recentAchievements, "/me/achievements/recent?limit=12", itemsParser(model::parseRecentAchievement), true,
          true);
}

void AppModel::refreshAccount() {
    fetch(sessions, "/auth/sessions", itemsParser(model::parseSessionInfo), false, true);
    fetch(privacy, "/me/privacy", model::parsePrivacy, false, true);
    if (services.passkeyService)
        fetch(passkeys, "/auth/passkeys", itemsParser(services::parsePasskeyInfo), false, true);
}

void AppModel::refreshAll() {
    refreshLibrary();
    refreshCatalog();
    refreshCategories();
    refreshSeriesList();
    refreshFriends();
    refreshNotifications();
    refreshHomeFeed();
    refreshStoreExtras();
    checkUpdates();
}

} // namespace zg::features
