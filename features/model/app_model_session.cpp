// The model's life with the session: the settings, the sign-in reaction, the
// sign-out reset, the update check and the realtime events.
#include "features/model/app_model.h"
#include "features/model/fetch.h"
#include "features/model/json_fields.h"
#include "features/model/notice_subjects.h"
#include "platform/system.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "services/realtime.h"

namespace zg::features {
namespace {

const char* const kSettingsKey = "launcher.settings";

void forgetOwnership(model::GameSummary& game) { game.owned.reset(); }

} // namespace

// ---- Settings.

std::string AppModel::defaultLibraryDir() const {
    if (!services.system) return {};
    return services.system->paths().library.string();
}

void AppModel::pushDownloadSettings() {
    if (!services.downloadManager) return;
    services::DownloadSettings applied = services.downloadManager->settings();
    applied.parallelConnections = settings.parallel_connections;
    applied.bandwidthLimit = settings.bandwidth_limit;
    applied.channel = settings.channel;
    applied.libraryDir = std::filesystem::path(settings.library_dir);
    services.downloadManager->setSettings(applied);
}

void AppModel::loadSettings() {
    std::optional<std::string> stored;
    if (services.localDb) stored = services.localDb->setting(kSettingsKey);
    readSettingsJson(stored, defaultLibraryDir(), settings);
    // The stored download members apply from the start, not only after a first save.
    pushDownloadSettings();
}

void AppModel::saveSettings() {
    const std::string text = settingsToJson(settings);
    if (services.localDb) {
        if (auto stored = services.localDb->setSetting(kSettingsKey, text); !stored)
            log(LogLevel::Error, "model", "saving settings failed: %s", stored.error().message.c_str());
    }
    pushDownloadSettings();
}

// ---- Session cycle.

void AppModel::clearResponseCache() {
    if (!services.localDb) return;
    if (auto cleared = services.localDb->clearCache(); !cleared)
        log(LogLevel::Warn, "model", "cache clear failed: %s", cleared.error().message.c_str());
}

void AppModel::resetAccountData() {
    library = {};
    friends = {};
    friendRequests = {};
    blocked = {};
    notifications = {};
    recentAchievements = {};
    wishlist = {};
    orders = {};
    sessions = {};
    privacy = {};
    passkeys = {};
    achievements.clear();
    leaderboardPages.clear();
    cloudSaves.clear();
    players.clear();
    playerAchievements.clear();
    updates.clear();
    // The public pages stay, but whether the last player owned a game is not public.
    for (auto& game : catalog.value) forgetOwnership(game);
    for (auto& [key, slot] : gameDetails) forgetOwnership(slot.value);
    for (auto& series : seriesList.value) {
        for (auto& entry : series.entries) forgetOwnership(entry.game);
        for (auto& game : series.related) forgetOwnership(game);
    }
    for (auto& [key, slot] : seriesDetails) {
        for (auto& entry : slot.value.entries) forgetOwnership(entry.game);
        for (auto& game : slot.value.related) forgetOwnership(game);
    }
    dataOwner_.clear();
}

bool AppModel::holdsAccountData() const {
    return library.ready || friends.ready || friendRequests.ready || notifications.ready ||
           recentAchievements.ready;
}

void AppModel::onSignedIn() {
    signedInHandled_ = true;
    const std::optional<model::User> current = user();
    const std::string userId = current ? current->id : std::string();
    beginSession();
    if (!userId.empty() && !dataOwner_.empty() && dataOwner_ != userId) {
        // Another account signed in without a sign-out in between.
        resetAccountData();
        clearResponseCache();
    }
    if (!userId.empty()) {
        if (services.localDb) services.localDb->setUser(userId);
        dataOwner_ = userId;
    }
    loadSettings();
    refreshLibrary();
    refreshCatalog();
    refreshCategories();
    refreshSeriesList();
    refreshFriends();
    refreshNotifications();
    refreshHomeFeed();
    refreshStoreExtras();
    checkUpdates();
    if (services.realtime) services.realtime->start();
    if (services.gameRunner) services.gameRunner->flushPending();
}

void AppModel::onSignedOut() {
    signedInHandled_ = false;
    if (services.realtime) services.realtime->stop();
    if (services.localDb) services.localDb->setUser("");
    beginSession();
    resetAccountData();
    clearResponseCache();
    if (redraw) redraw();
}

void AppModel::onAuthStateChanged(services::AuthState state) {
    const bool signedIn = state == services::AuthState::SignedIn;
    if (signedIn && !signedInHandled_) {
        signedOutStartDeferred_ = false;
        onSignedIn();
    } else if (state == services::AuthState::SignedOut && (signedInHandled_ || !dataOwner_.empty())) {
        // A sign-in over a live session that fails ends that session too: its data goes.
        onSignedOut();
    } else if (state == services::AuthState::SignedOut && signedOutStartDeferred_) {
        signedOutStartDeferred_ = false;
        startSignedOut();
    }
    // Every other state clears the flag as well, so a sign-in over a live session
    // (SignedIn, SigningIn, SignedIn) runs the sign-in reaction for the new one.
    signedInHandled_ = signedIn;
    if (redraw) redraw();
}

void AppModel::onRestoreFinished() {
    if (isSignedIn()) {
        if (!signedInHandled_) onSignedIn();
        if (services.authSession && services.authSession->isOffline()) setOffline(true);
    } else if (services.authSession && services.authSession->state() == services::AuthState::SigningIn) {
        // A sign-in started with the restore (the command line's): its reaction loads the
        // public data sets, and loads started now would be asked for again once it lands.
        // A sign-in that fails starts the signed-out run then.
        signedOutStartDeferred_ = true;
    } else {
        startSignedOut();
    }
    if (redraw) redraw();
}

void AppModel::startSignedOut() {
    // What the start-up fill showed belongs to an account that is no longer here.
    if (holdsAccountData()) {
        beginSession();
        resetAccountData();
        clearResponseCache();
    }
    refreshCatalog();
    refreshCategories();
    refreshSeriesList();
}

void AppModel::checkUpdates() {
    if (!services.downloadManager) return;
    auto completion = [this, weak = std::weak_ptr<int>(alive),
                       generation = generation_](Result<std::vector<std::string>> result) {
        if (weak.expired()) return;
        // Asked for by an earlier session: its answer is not this player's.
        if (generation != generation_) return;
        if (!result) {
            log(LogLevel::Warn, "model", "update check failed: %s", result.error().message.c_str());
            return;
        }
        updates = std::set<std::string>(result->begin(), result->end());
        if (settings.auto_update_games && services.downloadManager) {
            for (const auto& gameId : *result) {
                if (services.gameRunner && services.gameRunner->isRunning(gameId)) continue;
                services.downloadManager->install(gameId, gameTitle(gameId));
            }
        }
        if (redraw) redraw();
    };
    services.downloadManager->checkForUpdates(std::move(completion));
}

// ---- Realtime events.

void AppModel::handleEvent(const std::string& type, const nlohmann::json& data) {
    const auto field = [&data](const char* key) { return stringField(data, key); };
    const auto toast = [this](std::string title, std::string body, int kind, std::string subject = {}) {
        if (toastSink) toastSink(std::move(title), std::move(body), kind, std::move(subject));
    };
    constexpr int kInfo = 0;
    constexpr int kSuccess = 1;

    if (type == "presence.updated") {
        const std::string userId = field("user_id");
        for (auto& entry : friends.value) {
            if (entry.user.id != userId) continue;
            const std::string before = entry.presence.state;
            if (auto presence = model::parsePresence(data)) entry.presence = std::move(*presence);
            const std::string& now = entry.presence.state;
            if (settings.notify_friend_online && toastSink && before == "offline" && now != "offline" &&
                now != "invisible") {
                const std::string body =
                    now == "in_game" ? "Playing " + gameTitle(entry.presence.game_id) : std::string();
                toast(entry.user.display_name + " is online", body, kInfo);
            }
        }
        if (redraw) redraw();
    } else if (type == "friend.request") {
        reloadFriendsAfterChange();
        const std::string request = field("request_id");
        toast("New friend request", field("display_name"), kInfo,
              friendRequestSubject(request.empty() ? field("display_name") : request));
    } else if (type == "friend.accepted") {
        reloadFriendsAfterChange();
        toast("Friend request accepted", field("display_name"), kSuccess, friendRequestSubject(field("user_id")));
    } else if (type == "friend.removed") {
        reloadFriendsAfterChange();
    } else if (type == "notification") {
        // The server changed the set after any load now running read it.
        reloadNotificationsAfterChange();
    } else if (type == "achievement.unlocked") {
        refreshHomeFeed();
        const std::string gameId = field("game_id");
        if (!gameId.empty()) refreshAchievements(gameId);
        if (settings.notify_achievements) {
            std::string name = field("name");
            if (name.empty()) name = field("key");
            toast("Achievement unlocked", name, kSuccess);
        }
    } else if (type == "invite.received") {
        reloadNotificationsAfterChange();
        if (settings.notify_invites)
            toast("Game invite",
                  field("from_display_name") + " invited you to play " + gameTitle(field("game_id")), kInfo);
    } else if (type == "entitlement.changed") {
        reloadLibraryAfterChange();
    } else if (type == "session.revoked") {
        // The channel has ended the session it was opened for before handing this on. A
        // sign-in since then is another session, which this farewell must not end.
        services::AuthSession* session = services.authSession;
        const nlohmann::json named = data.is_object() ? data.value("session_generation", nlohmann::json()) : nlohmann::json();
        const bool ofAnotherSession =
            session && named.is_number_unsigned() && named.get<std::uint64_t>() != session->sessionGeneration();
        if (session && !ofAnotherSession) session->signOut([] {});
    }
}

} // namespace zg::features
