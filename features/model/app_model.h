#pragma once
// The single owner of what the screens show: one loadable slot per data set, filled
// from the local response cache and then from the platform API with at most one
// request per slot, errors kept beside the last good value, an offline mode that
// follows the loads, the player's settings, and the reactions to sign-in, sign-out
// and realtime events. Everything here belongs to the main thread and takes no lock;
// the only work off it is the response-cache write on the "io" pool.
#include "core/error.h"
#include "features/model/launcher_settings.h"
#include "features/model/loadable.h"
#include "model/achievement.h"
#include "model/cloud_saves.h"
#include "model/game_detail.h"
#include "model/game_summary.h"
#include "model/leaderboard.h"
#include "model/library_item.h"
#include "model/order.h"
#include "model/review.h"
#include "model/series.h"
#include "model/social.h"
#include "model/user.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/local_db_records.h"
#include "services/passkey_service.h"
#include "services/platform_api.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zg::platform {
class System;
}
namespace zg::services {
class GameRunner;
class LocalDb;
class Realtime;
} // namespace zg::services

namespace zg::features {

class AppModel {
public:
    // The services the model calls; it owns none of them and every one outlives it.
    struct Services {
        services::PlatformApi* platformApi = nullptr;
        services::AuthSession* authSession = nullptr;
        services::LocalDb* localDb = nullptr;
        services::DownloadManager* downloadManager = nullptr;
        services::GameRunner* gameRunner = nullptr;
        services::Realtime* realtime = nullptr;
        platform::System* system = nullptr;
        // Null when passkeys are unsupported: the passkey list is then never fetched.
        services::PasskeyService* passkeyService = nullptr;
    };

    template <class T>
    using Slots = std::map<std::string, Loadable<T>>;

    // Reads nothing and calls no service. `redraw` asks the UI for a new frame.
    AppModel(Services services, std::function<void()> redraw);
    // Neither cancels nor waits for requests in flight: their answers find the
    // liveness token gone and change nothing.
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // --- Data sets, in declaration order (destroyed in reverse). ---
    Loadable<std::vector<model::LibraryItem>> library;
    Loadable<std::vector<model::GameSummary>> catalog;
    // Screens write q, category and sort, then call refreshCatalog.
    services::CatalogQuery catalogQuery;
    Loadable<std::vector<model::Category>> categories;
    // By the game id or slug the page was opened with.
    Slots<model::GameDetail> gameDetails;
    Loadable<std::vector<model::Series>> seriesList;
    // By the series id or slug the page was opened with.
    Slots<model::Series> seriesDetails;
    Loadable<std::vector<model::Friend>> friends;
    Loadable<model::FriendRequests> friendRequests;
    Loadable<std::vector<model::Player>> blocked;
    Loadable<std::vector<model::Notification>> notifications;
    Loadable<std::vector<model::Announcement>> announcements;
    Loadable<std::vector<model::RecentAchievement>> recentAchievements;
    // Product ids; the Shell may edit the value in place (optimistic toggle).
    Loadable<std::vector<std::string>> wishlist;
    Loadable<std::vector<model::Order>> orders;
    Loadable<std::vector<model::SessionInfo>> sessions;
    // Not ready at first, holding the default privacy record.
    Loadable<model::Privacy> privacy;
    Loadable<std::vector<services::PasskeyInfo>> passkeys;
    // By game id.
    Slots<std::vector<model::Achievement>> achievements;
    // By game id.
    Slots<std::vector<model::LeaderboardDef>> leaderboards;
    // By leaderboardKey(game id, board, scope).
    Slots<model::LeaderboardPage> leaderboardPages;
    // By game id.
    Slots<model::CloudSaves> cloudSaves;
    // By game id.
    Slots<std::vector<model::Review>> reviews;
    // By player id.
    Slots<model::Player> players;
    // By player id.
    Slots<std::vector<model::RecentAchievement>> playerAchievements;
    // Ids of installed games with a newer build; the Shell erases an id when its
    // install finishes.
    std::set<std::string> updates;
    LauncherSettings settings;
    // Title, body and kind (0 info, 1 success, 2 error) of a toast the model raises;
    // installed by the Shell. Empty: no toasts, everything else still happens.
    // The last argument names the notice's subject (notice_subjects.h; empty: its own).
    std::function<void(std::string, std::string, int, std::string)> toastSink;
    Services services;
    std::function<void()> redraw;
    // Called when the session that answers belong to changes (a sign-in, a sign-out, the
    // last account's data dropped): the Shell drops the work it queued for the old one.
    // Installed by the Shell; may be empty.
    std::function<void()> sessionChanged;
    // Offline mode; written only by setOffline.
    bool offline = false;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // --- Offline switch. ---
    // Coming back online sends the play-session reports queued while offline.
    void setOffline(bool value);

    // --- Queries (main thread, change nothing). ---
    bool isSignedIn() const;
    std::optional<model::User> user() const;
    // The session answers belong to: it changes at every sign-in and sign-out, so an answer
    // asked for under an earlier value is another session's and must change nothing.
    std::uint64_t session() const { return generation_; }
    // Every install record, ordered by name.
    std::vector<services::InstallRecord> installedGames() const;
    std::optional<services::InstallRecord> installedGame(const std::string& gameId) const;
    // Valid until `library` next changes; null when the library has no such game.
    const model::LibraryItem* libraryItem(const std::string& gameId) const;
    // In the library, or the loaded game detail says owned.
    bool owns(const std::string& gameId) const;
    // Unread notifications plus incoming friend requests.
    int friendsBadgeCount() const;
    // Jobs that are not Installed, Failed or Cancelled.
    int activeDownloadCount() const;
    // A request for any data set, keyed ones included, is still in flight.
    bool anyLoading() const;
    std::optional<services::JobSnapshot> downloadJob(const std::string& gameId) const;
    // Library, loaded game detail, catalogue page, install record; else "Game".
    std::string gameTitle(const std::string& gameId) const;

    // --- Fetch pipeline (definition in features/model/fetch.h). ---
    // Cache step while the slot is not ready (when useCache), then a network request
    // unless one is in flight (when refresh). Member slots only: per-id slots go
    // through the map form, whose completion looks its entry up again by key.
    template <class T, class Parse>
    void fetch(Loadable<T>& slot, const std::string& path, Parse parse, bool useCache, bool refresh);
    template <class T, class Parse>
    void fetch(Slots<T>& map, const std::string& key, const std::string& path, Parse parse, bool useCache,
               bool refresh);

    // --- Per-game and per-player loads. ---
    void refreshGame(const std::string& id);
    void refreshSeries(const std::string& id);
    void refreshReviews(const std::string& gameId);
    void refreshAchievements(const std::string& gameId);
    void refreshLeaderboards(const std::string& gameId);
    void refreshLeaderboard(const std::string& gameId, const std::string& board, const std::string& scope);
    void refreshCloudSaves(const std::string& gameId);
    void refreshPlayer(const std::string& playerId);
    // The key of a leaderboard page: game id, "|", board, "|", scope, unescaped.
    static std::string leaderboardKey(const std::string& gameId, const std::string& board,
                                      const std::string& scope);

    // --- Catalogue, categories and store extras. ---
    // Loads the page of `catalogQuery`; a query changed while a load runs is asked
    // for as soon as that load ends, and the older page never fills `catalog`.
    void refreshCatalog();
    void refreshCategories();
    // Wishlist and orders.
    void refreshStoreExtras();
    // After this client changed the wishlist on the server: an answer already on its way
    // may predate the change, so it is dropped and the wishlist asked for again.
    void reloadWishlistAfterChange();
    // The path of `catalogQuery`'s page.
    std::string catalogPath() const;

    // --- Settings. ---
    // Reads the stored record into `settings` and hands its download members to the
    // download manager.
    void loadSettings();
    // Stores `settings` and hands its download members to the download manager.
    void saveSettings();

    // --- Sign-in, sign-out and refresh cycle. ---
    // Start-up fill from the response cache only; sends nothing.
    void loadCached();
    // The whole reaction to a session becoming signed in.
    void onSignedIn();
    // The sign-out reset: stops the realtime channel, forgets the database's user,
    // empties every per-user data set and clears the response cache.
    void onSignedOut();
    void refreshAll();
    void refreshLibrary();
    // After the library changed on the server (this client's favourite, or an entitlement
    // the realtime channel announced): forgets a running load, whose answer may predate the
    // change, and loads again.
    void reloadLibraryAfterChange();
    void refreshSeriesList();
    // Friends, friend requests and blocked players.
    void refreshFriends();
    // After a friend change (this client's, or one the realtime channel announced): as
    // reloadLibraryAfterChange, for the three sets above.
    void reloadFriendsAfterChange();
    void refreshNotifications();
    // After this client marked notifications read, or the realtime channel announced a new
    // one: as reloadLibraryAfterChange.
    void reloadNotificationsAfterChange();
    // Announcements and recent achievements.
    void refreshHomeFeed();
    // Sessions, privacy and (with a passkey service) passkeys.
    void refreshAccount();
    void checkUpdates();

    // What main wires to the session. The listener of AuthSession::subscribe:
    // SignedIn runs onSignedIn once per sign-in, SignedOut after a sign-in runs
    // onSignedOut; every state then sets the flag to whether it is SignedIn, so a
    // sign-in over a live session runs onSignedIn again; then asks for a redraw.
    void onAuthStateChanged(services::AuthState state);
    // The completion of AuthSession::restore: signed in, it runs onSignedIn unless
    // the listener already did (and switches offline when the session was restored
    // without the server); otherwise it drops what the cache showed of the last
    // account and loads the signed-out store.
    void onRestoreFinished();

    // --- Realtime events. ---
    // One event of the realtime channel, in arrival order. Never throws.
    void handleEvent(const std::string& type, const nlohmann::json& data);

private:
    struct CacheGate;

    template <class T, class Parse, class Locate, class Again>
    void fetchInto(Locate locate, const std::string& path, Parse parse, bool useCache, bool refresh, Again again);
    template <class T, class Parse>
    bool readCache(Loadable<T>& slot, const std::string& key, Parse& parse);
    void writeCache(const std::string& key, const nlohmann::json& document);
    // A new session: answers and cache writes asked for before it are dropped.
    void beginSession();
    // Empties every per-user data set and forgets which games the player owned.
    void resetAccountData();
    bool holdsAccountData() const;
    void clearResponseCache();
    void pushDownloadSettings();
    std::string defaultLibraryDir() const;

    // Bumped at every sign-in and sign-out: answers and cache writes of an earlier
    // session are dropped.
    std::uint64_t generation_ = 1;
    std::uint64_t nextTicket_ = 1;
    // Shared with the cache-write tasks on the io pool.
    std::shared_ptr<CacheGate> cacheGate_;
    // Whose data the per-user data sets hold: "" none or unknown.
    std::string dataOwner_;
    // The sign-in reaction ran for the current session.
    bool signedInHandled_ = false;
    // The restore ended while a sign-in was under way: the signed-out start waits for its end.
    bool signedOutStartDeferred_ = false;
    // A start without a session: the public data sets, nothing of the last account.
    void startSignedOut();
};

} // namespace zg::features
