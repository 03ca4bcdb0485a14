/*
 * Defines many AppModel operations and three free functions with bodies that do nothing or return
 * a fixed or trivially built value. Calling a refresh here sends no request and changes no slot.
 * The three free functions have the same signatures as those in launcher_settings.cpp and
 * url_encode.cpp, so a single program can link only one definition of each.
 */
#include "features/model/app_model.h"
#include "features/model/url_encode.h"

namespace zg::features {

// Returns the bytes unchanged, with no percent-encoding.
std::string urlEncode(std::string_view text) { return std::string(text); }
std::string settingsToJson(const LauncherSettings&) { return "{}"; }
// Leaves the settings exactly as passed in: neither the folder fallback nor the clamps are
// applied.
void readSettingsJson(const std::optional<std::string>&, const std::string&, LauncherSettings&) {}

void AppModel::refreshGame(const std::string&) {}
void AppModel::refreshSeries(const std::string&) {}
void AppModel::refreshReviews(const std::string&) {}
void AppModel::refreshAchievements(const std::string&) {}
void AppModel::refreshLeaderboards(const std::string&) {}
void AppModel::refreshLeaderboard(const std::string&, const std::string&, const std::string&) {}
void AppModel::refreshCloudSaves(const std::string&) {}
void AppModel::refreshPlayer(const std::string&) {}
// Joins the parts unescaped: "g1", "b2" and "friends" give "g1|b2|friends". Keys stay distinct as
// long as no part contains "|".
std::string AppModel::leaderboardKey(const std::string& gameId, const std::string& board, const std::string& scope) {
    return gameId + "|" + board + "|" + scope;
}
void AppModel::refreshCatalog() {}
void AppModel::refreshCategories() {}
void AppModel::refreshStoreExtras() {}
std::string AppModel::catalogPath() const { return {}; }
void AppModel::loadSettings() {}
void AppModel::saveSettings() {}
void AppModel::loadCached() {}
void AppModel::onSignedIn() {}
void AppModel::onSignedOut() {}
void AppModel::refreshAll() {}
void AppModel::refreshLibrary() {}
void AppModel::refreshSeriesList() {}
void AppModel::refreshFriends() {}
void AppModel::refreshNotifications() {}
void AppModel::refreshHomeFeed() {}
void AppModel::refreshAccount() {}
void AppModel::checkUpdates() {}
void AppModel::onAuthStateChanged(services::AuthState) {}
void AppModel::onRestoreFinished() {}
void AppModel::handleEvent(const std::string&, const nlohmann::json&) {}
void AppModel::resetAccountData() {}
void AppModel::beginSession() {}
bool AppModel::holdsAccountData() const { return false; }
void AppModel::clearResponseCache() {}
void AppModel::pushDownloadSettings() {}
std::string AppModel::defaultLibraryDir() const { return {}; }

} // namespace zg::features
