/*
 * Starts a game in the background and hands it to a thread of its own. launch() marks the id as
 * launching, launchWork() checks the install record, opens a broker endpoint, starts the process
 * and stores a Session, and sessionLoop() follows that session to its end. The mutex guards the
 * session map, the launching set, the thread list and the listeners; it is not held while a
 * process is started. Teardown has a fixed order: set `stopping`, close and join, wait for
 * background work, then close and join again.
 */
#include "services/game_runner.h"

#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/ipc.h"
#include "platform/path_containment.h"
#include "platform/process_launcher.h"
#include "services/auth_session.h"
#include "services/detail/game_runner_impl.h"
#include "services/local_db.h"

namespace zg::services {
namespace fs = std::filesystem;

GameRunner::GameRunner(ApiClient& api, AuthSession& auth, LocalDb& db, platform::ProcessLauncher& launcher,
                       platform::Ipc& ipc, std::shared_ptr<RealtimeClock> clock)
    : impl_(std::make_unique<Impl>(api, auth, db, launcher, ipc, std::move(clock))) {}

namespace {

// Closes every session's channel so its loop notices at once, then joins the session threads.
void closeAndJoinSessions(GameRunner::Impl& impl) {
    std::vector<GameRunner::Impl::SessionThread> taken;
    {
        // The threads are taken out under the lock but joined after it is released: a session loop
        // locks the same mutex to read its listeners and to remove itself, so joining under the
        // lock could wait forever.
        std::lock_guard lock(impl.mutex);
        for (auto& [id, session] : impl.sessions) session->endpoint->close();
        taken.swap(impl.threads);
    }
    for (auto& t : taken)
        if (t.thread.joinable()) t.thread.join();
}

} // namespace

GameRunner::~GameRunner() {
    Impl& impl = *impl_;
    // Must come before the endpoints close. A loop woken by the closing sees the flag and returns
    // without reporting an end; without it, the loop would record the still running game as exited
    // with code -1.
    impl.stopping.exchange(true);
    closeAndJoinSessions(impl);
    impl.alive.reset();
    // Background work holds a bare reference to the Impl, so it has to finish before the Impl is
    // destroyed.
    impl.inflight.closeAndWait();
    // A launch that was still running above may have started a thread after the first
    // join; it sees `stopping` and ends, and must not outlive the runner.
    closeAndJoinSessions(impl);
}

void GameRunner::launch(const std::string& gameId, std::function<void(Result<RunningGame>)> done) {
    Impl& impl = *impl_;
    std::weak_ptr<int> alive = impl.alive;
    {
        std::lock_guard lock(impl.mutex);
        // The check and the insert below share one lock, so of two quick launches of the same game
        // the second finds the first one's mark and gets already_running.
        if (impl.sessions.contains(gameId) || impl.launching.contains(gameId)) {
            detail::postMain(alive, [done] {
                done(fail(Error::Kind::Internal, "already_running", "The game is already running"));
            });
            return;
        }
        impl.launching.insert(gameId);
    }
    // Runs after launchWork() has returned. On success the session is already in the map when the
    // launching mark goes, so isRunning() has no moment in between where it answers false.
    auto finish = [&impl, alive, gameId, done](Result<RunningGame> result) {
        {
            std::lock_guard lock(impl.mutex);
            impl.launching.erase(gameId);
        }
        detail::postMain(alive, [done, result = std::move(result)]() mutable { done(std::move(result)); });
    };
    const bool accepted = detail::runIo(impl.inflight, [&impl, gameId, finish] { finish(impl.launchWork(gameId)); });
    // Refused work will not call finish itself, so it is called here; otherwise the mark would
    // stay and the game would count as running.
    if (!accepted) finish(fail(Error::Kind::Cancelled, "shutting_down", "service is shutting down"));
}

void GameRunner::setLaunchGate(const LaunchGate* gate) { impl_->launchGate.store(gate); }

Result<RunningGame> GameRunner::Impl::launchWork(const std::string& gameId) {
    // This game already counts as running, so no swap of it begins from here on.
    if (const LaunchGate* gate = launchGate.load())
        if (auto allowed = gate->launchAllowed(gameId); !allowed) return fail(allowed.error());
    auto found = db.findInstall(gameId);
    if (!found) return fail(found.error());
    // Two layers: the outer result tells whether the lookup worked, the inner one whether there is
    // a record.
    if (!*found) return fail(Error::Kind::NotFound, "not_installed", "The game is not installed");
    const InstallRecord& record = **found;

    auto executable = checkInstallPaths(record.install_dir, record.executable);
    if (!executable) return fail(executable.error());
    // An empty working_dir means the install folder itself; one that is given passes the same
    // checks as the executable.
    fs::path workingDir = record.install_dir;
    if (!record.working_dir.empty()) {
        auto resolved = checkInstallPaths(record.install_dir, record.working_dir);
        if (!resolved) return fail(resolved.error());
        workingDir = *resolved;
    }
    auto endpoint = ipc.createBrokerEndpoint();
    if (!endpoint) return fail(endpoint.error());

    auto session = std::make_shared<Session>();
    // The user is fixed at launch, so play time queued when the game ends is filed under whoever
    // started it, even if the account has changed by then.
    if (auto user = auth.user()) session->userId = user->id;
    session->nonce = randomHex(16);
    // 16 random bytes make 32 hex digits; any other length means the nonce was not made, and the
    // game must not start without one.
    if (session->nonce.size() != 32) return fail(Error::Kind::Internal, "random_failed", "no OS randomness");
    session->endpoint = std::move(*endpoint);

    platform::LaunchSpec spec;
    spec.executable = *executable;
    spec.args = record.args;
    spec.workingDir = workingDir;
    // The game gets the endpoint name and the nonce joined by a semicolon, and has to send the
    // nonce back in its grant request.
    const std::string broker = session->endpoint->name() + ";" + session->nonce;
    spec.environment = {{"ZENVAR_GAMES_BROKER", broker},
                        {"ZENVAR_GAMES_GAME_ID", gameId},
                        {"PELMAR_GAMES_BROKER", broker},
                        {"PELMAR_GAMES_GAME_ID", gameId}};
    auto process = launcher.launch(spec);
    if (!process) return fail(process.error());

    session->process = std::move(*process);
    session->gameId = gameId;
    session->name = record.name;
    session->pid = session->process->pid();
    session->startedAt = unixNow();
    log(LogLevel::Info, "runner", "launched %s (pid %u)", gameId.c_str(), session->pid);

    {
        std::lock_guard lock(mutex);
        // Joins threads of earlier runs. This may happen under the lock because `done` is set only
        // after sessionLoop() has returned, when the thread no longer needs the mutex.
        std::erase_if(threads, [](SessionThread& t) {
            if (!t.done->load()) return false;
            t.thread.join();
            return true;
        });
        // Stored before its thread starts and under the same lock, so even a game that exits at
        // once is in the map by the time its loop removes it.
        sessions[gameId] = session;
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads.push_back({std::thread([this, session, done] {
                               sessionLoop(session);
                               done->exchange(true);
                           }),
                           done});
    }
    return RunningGame{session->gameId, session->name, session->pid, session->startedAt};
}

Result<fs::path> GameRunner::Impl::checkInstallPaths(const fs::path& installDir, const std::string& relative) {
    if (!isSafeRelativePath(relative))
        return fail(Error::Kind::Integrity, "unsafe_path", "the install record contains an unsafe path");
    // File names are bytes here; a name that is not UTF-8 cannot have come from a checked manifest.
    if (!isValidUtf8(relative))
        return fail(Error::Kind::Integrity, "unsafe_path", "the install record contains an unsafe path");
    // Both paths are resolved through links before they are compared. With `bin` in /games/a
    // linking to /opt, the record's "bin/run" becomes /opt/run, which is not inside /games/a and
    // is refused as path_escape.
    auto root = launcher.canonicalPath(installDir);
    if (!root) return fail(Error::Kind::NotFound, "not_installed", "the install folder is missing");
    auto target = launcher.canonicalPath(installDir / relative);
    if (!target) return fail(target.error());
    if (!platform::isStrictlyInside(*root, *target))
        return fail(Error::Kind::Integrity, "path_escape", "the game path leaves its install folder (link or junction)");
    return *target;
}

// Lists only games whose process has started; one still launching is missing here although
// isRunning() answers true for it.
std::vector<RunningGame> GameRunner::running() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RunningGame> out;
    for (const auto& [id, s] : impl_->sessions) out.push_back({s->gameId, s->name, s->pid, s->startedAt});
    return out;
}

bool GameRunner::isRunning(const std::string& gameId) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.contains(gameId) || impl_->launching.contains(gameId);
}

void GameRunner::stop(const std::string& gameId) {
    std::shared_ptr<Impl::Session> session;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->sessions.find(gameId);
        if (it == impl_->sessions.end()) return;
        // The shared pointer keeps the session alive after the lock is released, even if its loop
        // removes it from the map meanwhile.
        session = it->second;
    }
    // Set before the process is ended, so that the loop, once it notices the exit, already finds
    // the flag and reports code 0.
    session->stopRequested = true;
    session->process->terminate();
}

void GameRunner::setExitListener(std::function<void(const std::string&, int, long long)> listener) {
    std::lock_guard lock(impl_->mutex);
    impl_->exitListener = std::move(listener);
}

void GameRunner::setPresenceListener(std::function<void(const std::string&, const std::string&)> listener) {
    std::lock_guard lock(impl_->mutex);
    impl_->presenceListener = std::move(listener);
}

void GameRunner::flushPending() {
    Impl& impl = *impl_;
    // If the work is refused during shutdown, the entries simply stay in the database.
    detail::runIo(impl.inflight, [&impl] { impl.flushPendingWork(); });
}

} // namespace zg::services
