#pragma once
// Starts installed games as child processes, serves each its private broker channel and
// one launch grant, and records each run as a play session (queued when offline).
#include "core/error.h"
#include "services/realtime_clock.h"
#include "services/running_games.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zg::platform {
class ProcessLauncher;
class Ipc;
} // namespace zg::platform

namespace zg::services {

class ApiClient;
class AuthSession;
class LocalDb;

struct RunningGame {
    std::string gameId;
    std::string name;
    std::uint32_t pid = 0;
    std::int64_t startedAt = 0; // seconds since 1970
};

class GameRunner final : public RunningGames {
public:
    // `clock` times the play-session heartbeats; null is the steady clock.
    GameRunner(ApiClient& api, AuthSession& auth, LocalDb& db, platform::ProcessLauncher& launcher, platform::Ipc& ipc,
               std::shared_ptr<RealtimeClock> clock = nullptr);
    // Closes every broker channel and joins the session threads; running games keep running.
    ~GameRunner();
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // `done` runs later on the main thread, at most once.
    void launch(const std::string& gameId, std::function<void(Result<RunningGame>)> done);
    std::vector<RunningGame> running() const;
    // A game whose start is under way counts as running.
    bool isRunning(const std::string& gameId) const override;
    // Ends the game and everything it started; its session then reports the exit.
    void stop(const std::string& gameId);
    // Main-thread listeners: (game id, exit code, seconds played) and (presence state, game id).
    void setExitListener(std::function<void(const std::string&, int, long long)> listener);
    void setPresenceListener(std::function<void(const std::string&, const std::string&)> listener);
    // Asked before every start (not owned; nullptr for none); clear it before the gate goes.
    void setLaunchGate(const LaunchGate* gate);
    // Replays queued play-session ends of the database's current user, in the background.
    void flushPending();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zg::services
