#pragma once
// Private state of the game runner, shared by the launch, the session threads and the broker handler.
#include "platform/broker.h"
#include "platform/process.h"
#include "services/detail/background.h"
#include "services/game_runner.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace zg::services {

struct GameRunner::Impl {
    std::atomic<const LaunchGate*> launchGate{nullptr};
    struct Session {
        std::string gameId;
        std::string name;
        std::uint32_t pid = 0;
        std::int64_t startedAt = 0;
        std::unique_ptr<platform::Process> process;
        std::unique_ptr<platform::BrokerEndpoint> endpoint;
        std::string nonce;
        bool grantIssued = false; // session thread only
        std::string sessionId;    // session thread only
        std::string userId;
        // Set by stop(): the exit that follows was asked for, not a crash.
        std::atomic<bool> stopRequested{false};
    };

    struct SessionThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Impl(ApiClient& api, AuthSession& auth, LocalDb& db, platform::ProcessLauncher& launcher, platform::Ipc& ipc,
         std::shared_ptr<RealtimeClock> clock)
        : api(api), auth(auth), db(db), launcher(launcher), ipc(ipc),
          clock(clock ? std::move(clock) : steadyRealtimeClock()) {}

    ApiClient& api;
    AuthSession& auth;
    LocalDb& db;
    platform::ProcessLauncher& launcher;
    platform::Ipc& ipc;
    const std::shared_ptr<RealtimeClock> clock;

    std::vector<SessionThread> threads;
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<Session>> sessions;
    std::set<std::string> launching;
    std::function<void(const std::string&, int, long long)> exitListener;
    std::function<void(const std::string&, const std::string&)> presenceListener;
    std::atomic<bool> stopping{false};
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    detail::Inflight inflight;

    Result<RunningGame> launchWork(const std::string& gameId);
    Result<std::filesystem::path> checkInstallPaths(const std::filesystem::path& installDir, const std::string& relative);
    void sessionLoop(std::shared_ptr<Session> session);
    void setPresence(const std::string& state, const std::string& gameId);
    void handleBrokerRequest(Session& session, platform::BrokerConnection& connection);
    void flushPendingWork();
};

// The failure reply sent to a game: {"error":code,"ok":false,"v":1}.
std::string brokerErrorReply(const std::string& code);
// Network failures and 429/5xx answers may succeed later; everything else is final.
bool isRetryable(const Error& error);

} // namespace zg::services
