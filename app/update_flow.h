#pragma once
// The user-facing side of self-update: when to check, what runs in the background, and the
// state the update screen and the toasts show. Main thread only, except where noted.
#include "core/cancel_token.h"
#include "services/selfupdate/update_overlay.h"
#include "services/selfupdate/updater.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zg::services {
class LocalDb;
}

namespace zg::app {

// Defined below the app layer so the screens can draw it.
using UpdateOverlay = services::selfupdate::UpdateOverlay;

class UpdateFlow {
public:
    enum class Phase : std::int32_t {
        Idle = 0,
        Checking = 1,
        Downloading = 2,
        Verifying = 3,
        Installing = 4,
        Restarting = 5,
        Staged = 6,
        Unavailable = 7,
        Failed = 8,
        UpToDate = 9,
    };

    // Every member must be set; all are called on the main thread.
    struct Hooks {
        services::selfupdate::Updater* updater = nullptr;  // outlives the flow
        services::LocalDb* db = nullptr;                   // outlives the flow
        std::function<void()> redraw;
        std::function<bool()> anyGameRunning;
        std::function<void(const std::string& title, const std::string& body, bool error)> toast;
        std::function<void(double seconds, std::function<void()> task)> after;
        std::function<void()> quit;
        // Called as the flow decides to restart into the build it installed, before the quit:
        // the window is about to go, so from then on this launcher shows it to nobody who asks.
        std::function<void()> quitting;
    };

    // Web address named in the message of a copy that cannot update itself.
    static constexpr const char* kPublicWebHost = "https://zenvar.games";

    explicit UpdateFlow(Hooks hooks);
    // Sets the cancel flag. The owner joins the "io" pool before destroying the flow.
    ~UpdateFlow();
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // The first check, once start-up is complete; returns at once.
    void checkOnStart();
    // The update screen's content while an update runs in the foreground; called every frame.
    std::optional<UpdateOverlay> overlay() const;
    // True once an update was installed: the owner relaunches after the run loop.
    bool restartRequested() const { return restarting_.load(); }
    // Stops a download in progress.
    void stop() { cancel_.cancel(); }
    // The shared cancel flag, also set by the owner at shut-down.
    const CancelToken& cancelToken() const { return cancel_; }

    Phase phase() const;
    std::string targetVersion() const;
    std::string lastError() const;

    void check(bool atStart);

private:
    void schedule();
    void onFound(const services::selfupdate::Release& release, bool foreground);
    void onPrepared(const services::selfupdate::Release& release, const std::filesystem::path& preparedRoot);
    // `removePrepared`: the version's work folder goes; a swap left to undo still needs it.
    void fail(const services::selfupdate::Release& release, const std::string& message, bool removePrepared = true);
    // Nothing moved because another process holds the update's files: no failure, the next check tries again.
    // `removePrepared`: the version's work folder is this flow's own and goes.
    void postpone(const services::selfupdate::Release& release, const std::string& why, bool removePrepared = true);
    // This build is itself on trial: an install now would set it aside in place of the copies
    // its own put-back needs. The release waits until the trial is decided and is then offered
    // again (looked at every few seconds, in place of the six-hour timer, while its watcher
    // holds the trial).
    void waitForOwnTrial(const services::selfupdate::Release& release);
    void lookForTrialEnd();
    void setState(Phase phase, std::string text, float progress);

    Hooks hooks_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    CancelToken cancel_;
    mutable std::mutex mutex_;
    Phase phase_ = Phase::Idle;
    std::string targetVersion_;
    float progress_ = -1.0f;
    std::string lastError_;
    bool showOverlay_ = false;
    bool busy_ = false;
    bool toldUnavailable_ = false;
    std::atomic<bool> restarting_{false};
};

} // namespace zg::app
