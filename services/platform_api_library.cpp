// Library, play-session and per-game reads of the platform API facade.
#include "services/platform_api.h"

#include "services/detail/api_adapters.h"

namespace zg::services {

using detail::items;
using detail::itemsOrArray;
using detail::ok;
using detail::typed;

void PlatformApi::library(ApiCallback<std::vector<model::LibraryItem>> callback) {
    send("GET", "/library", nullptr, items<model::LibraryItem>(std::move(callback), model::parseLibraryItem));
}

// Sets the state instead of toggling it: for game "g1", true is PUT and false is DELETE on
// "/library/g1/favorite". The callback gets only a bool, so a caller that shows the library must
// update its own copy or read it again.
void PlatformApi::setFavorite(const std::string& gameId, bool favorite, ApiCallback<bool> callback) {
    send(favorite ? "PUT" : "DELETE", "/library/" + urlEncode(gameId) + "/favorite", nullptr, ok(std::move(callback)));
}

// Sends a single heartbeat for a session that startPlaySession opened. No timer is kept here, so
// the caller decides when the next one goes out.
void PlatformApi::heartbeatPlaySession(const std::string& playSessionId, ApiCallback<bool> callback) {
    send("POST", "/play-sessions/" + urlEncode(playSessionId) + "/heartbeat", nullptr, ok(std::move(callback)));
}

// Uses the same session id as the heartbeats; the caller should stop those once it ends the
// session.
void PlatformApi::endPlaySession(const std::string& playSessionId, ApiCallback<bool> callback) {
    send("POST", "/play-sessions/" + urlEncode(playSessionId) + "/end", nullptr, ok(std::move(callback)));
}

// Per-game reads such as this one live under "/games/", not under the "/catalog/games/" prefix of
// the catalogue reads.
void PlatformApi::achievements(const std::string& gameId, ApiCallback<std::vector<model::Achievement>> callback) {
    send("GET", "/games/" + urlEncode(gameId) + "/achievements", nullptr,
         items<model::Achievement>(std::move(callback), model::parseAchievement));
}

void PlatformApi::leaderboards(const std::string& gameId, ApiCallback<std::vector<model::LeaderboardDef>> callback) {
    send("GET", "/games/" + urlEncode(gameId) + "/leaderboards", nullptr,
         itemsOrArray<model::LeaderboardDef>(std::move(callback), model::parseLeaderboardDef));
}

// Reads one page of one board. For game "g1", key "weekly" and an empty scope the path starts
// "/games/g1/leaderboards/weekly/entries?scope=global".
void PlatformApi::leaderboardEntries(const std::string& gameId, const std::string& key, const std::string& scope,
                                     std::int32_t offset, std::int32_t limit,
                                     ApiCallback<model::LeaderboardPage> callback) {
    std::string path = "/games/" + urlEncode(gameId) + "/leaderboards/" + urlEncode(key);
    // Scope is always sent, which lets offset and limit follow with a plain "&".
    path += "/entries?scope=" + urlEncode(scope.empty() ? "global" : scope);
    path += "&offset=" + std::to_string(detail::clampOffset(offset));
    path += "&limit=" + std::to_string(detail::clampLimit(limit));
    // The page is parsed as a whole by typed, not entry by entry as the list of boards is.
    send("GET", std::move(path), nullptr, typed(std::move(callback), model::parseLeaderboardPage));
}

void PlatformApi::cloudSaves(const std::string& gameId, ApiCallback<model::CloudSaves> callback) {
    send("GET", "/games/" + urlEncode(gameId) + "/saves", nullptr, typed(std::move(callback), model::parseCloudSaves));
}

} // namespace zg::services
