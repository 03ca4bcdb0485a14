#include "features/model/app_model.h"

#include "core/json_text.h"
#include "core/thread_pool.h"
#include "features/model/fetch.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"

#include <mutex>

namespace zg::features {

struct AppModel::CacheGate {
    std::mutex mutex;
    std::uint64_t generation = 1;
};

std::string requestKey(const std::string& path) { return "GET " + path; }

AppModel::AppModel(Services services, std::function<void()> redraw)
    : services(services), redraw(std::move(redraw)), cacheGate_(std::make_shared<CacheGate>()) {}

AppModel::~AppModel() {
    // The database outlives the model, not its cache writes still queued on the io pool: none
    // starts once the generation has moved, and taking the gate waits for one being written.
    std::lock_guard lock(cacheGate_->mutex);
    ++cacheGate_->generation;
}

void AppModel::setOffline(bool value) {
    if (value == offline) return;
    offline = value;
    if (!value && services.gameRunner) services.gameRunner->flushPending();
    if (redraw) redraw();
}

bool AppModel::isSignedIn() const {
    return services.authSession && services.authSession->state() == services::AuthState::SignedIn;
}

std::optional<model::User> AppModel::user() const {
    if (!services.authSession) return std::nullopt;
    return services.authSession->user();
}

std::vector<services::InstallRecord> AppModel::installedGames() const {
    if (!services.localDb) return {};
    return services.localDb->installs();
}

std::optional<services::InstallRecord> AppModel::installedGame(const std::string& gameId) const {
    if (!services.localDb) return std::nullopt;
    return services.localDb->install(gameId);
}

const model::LibraryItem* AppModel::libraryItem(const std::string& gameId) const {
    for (const auto& item : library.value)
        if (item.game.id == gameId) return &item;
    return nullptr;
}

bool AppModel::owns(const std::string& gameId) const {
    if (libraryItem(gameId)) return true;
    auto found = gameDetails.find(gameId);
    return found != gameDetails.end() && found->second.ready && found->second.value.owned.value_or(false);
}

int AppModel::friendsBadgeCount() const {
    int count = 0;
    for (const auto& notification : notifications.value)
        if (notification.read_at == 0) ++count;
    return count + static_cast<int>(friendRequests.value.incoming.size());
}

bool AppModel::anyLoading() const {
    const auto keyed = [](const auto& slots) {
        for (const auto& [key, slot] : slots)
            if (slot.loading) return true;
        return false;
    };
    return library.loading || catalog.loading || categories.loading || seriesList.loading || friends.loading ||
           friendRequests.loading || blocked.loading || notifications.loading || announcements.loading ||
           recentAchievements.loading || wishlist.loading || orders.loading || sessions.loading || privacy.loading ||
           passkeys.loading || keyed(gameDetails) || keyed(seriesDetails) || keyed(achievements) ||
           keyed(leaderboards) || keyed(leaderboardPages) || keyed(cloudSaves) || keyed(reviews) || keyed(players) ||
           keyed(playerAchievements);
}

int AppModel::activeDownloadCount() const {
    if (!services.downloadManager) return 0;
    int count = 0;
    for (const auto& job : services.downloadManager->jobs()) {
        using services::JobState;
        if (job.state != JobState::Installed && job.state != JobState::Failed && job.state != JobState::Cancelled)
            ++count;
    }
    return count;
}

std::optional<services::JobSnapshot> AppModel::downloadJob(const std::string& gameId) const {
    if (!services.downloadManager) return std::nullopt;
    for (auto& job : services.downloadManager->jobs())
        if (job.gameId == gameId) return job;
    return std::nullopt;
}

std::string AppModel::gameTitle(const std::string& gameId) const {
    if (const auto* item = libraryItem(gameId)) return item->game.name;
    if (auto found = gameDetails.find(gameId); found != gameDetails.end() && found->second.ready)
        return found->second.value.name;
    for (const auto& game : catalog.value)
        if (game.id == gameId) return game.name;
    if (auto record = installedGame(gameId)) return record->name;
    return "Game";
}

void AppModel::beginSession() {
    ++generation_;
    {
        std::lock_guard lock(cacheGate_->mutex);
        cacheGate_->generation = generation_;
    }
    if (sessionChanged) sessionChanged();
}

void AppModel::writeCache(const std::string& key, const nlohmann::json& document) {
    ThreadPool* pool = ioPool();
    if (!services.localDb || !pool) return;
    services::LocalDb* db = services.localDb;
    // The gate's lock spans the check and the write, so a sign-out that bumps the
    // generation and then clears the cache never has a row of the old session land
    // after the clear.
    auto task = [db, gate = cacheGate_, generation = generation_, key, text = compactJson(document)] {
        std::lock_guard lock(gate->mutex);
        if (gate->generation != generation) return;
        if (auto stored = db->cachePut(key, text); !stored)
            log(LogLevel::Warn, "model", "cache write failed: %s", stored.error().message.c_str());
    };
    try {
        pool->submit(std::move(task));
    } catch (const std::exception&) {
        // The pools are stopping: the program is ending and the row is not needed.
    }
}

} // namespace zg::features
