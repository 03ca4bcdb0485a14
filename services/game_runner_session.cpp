/*
 * Follows one running game from its start to its exit on a thread of its own. sessionLoop() opens
 * a play session on the server, then alternates between polling the process, serving broker
 * requests and sending heartbeats, and at the end reports the play time and tells the listener.
 * What the server cannot take now goes into the database's pending queue, from which
 * flushPendingWork() later replays the session ends. isRetryable() decides in both places whether
 * an end is worth sending again.
 */
#include "core/json_text.h"
#include "core/json_reader.h"
#include "core/format.h"
#include "core/log.h"
#include "services/api_client.h"
#include "services/detail/game_runner_impl.h"
#include "services/local_db.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace zg::services {
namespace {

using Json = nlohmann::json;

// One nanosecond short of 60 seconds: as the loop tests for strictly more, a beat is due once a
// full 60 seconds have passed.
constexpr auto kHeartbeatEvery = std::chrono::nanoseconds(59999999999);
// A request is one short line; a client that has not sent it by then is closed.
constexpr std::size_t kMaxRequestBytes = 4096;
constexpr int kFirstLineMs = 2000;

} // namespace

// True for failures that may pass: no connection, too many requests (429) or a server fault. A 503
// is tried again, a 404 is final.
bool isRetryable(const Error& error) {
    if (error.kind == Error::Kind::Network) return true;
    return error.kind == Error::Kind::Server && (error.status == 429 || error.status >= 500);
}

void GameRunner::Impl::sessionLoop(std::shared_ptr<Session> session) {
    const std::string gameId = session->gameId;
    const char* id = gameId.c_str();
    bool trackedOffline = false;
    auto started = api.requestSync("POST", "/play-sessions", Json{{"game_id", gameId}}, {});
    // Only an answer with a string id counts as a started session. Anything else leaves sessionId
    // empty, which turns heartbeats off and has the whole run queued at the end.
    if (started && started->is_object() && started->contains("id") && (*started)["id"].is_string()) {
        session->sessionId = (*started)["id"].get<std::string>();
    } else {
        trackedOffline = true;
        log(LogLevel::Info, "runner", "%s: play session not started on the server (%s); tracking offline", id,
            started ? "malformed response" : started.error().code.c_str());
    }
    setPresence("in_game", gameId);

    // Only the game and what it started may talk to the broker; everyone else is answered at
    // once, before anything it sent is read, so no number of strangers can keep the game waiting.
    int refused = 0;
    // Refusals 1, 2 and 3 are logged, then 100, 200 and so on, so that a process that keeps
    // connecting cannot flood the log.
    const auto admit = [&](std::uint32_t pid) {
        if (session->process->contains(pid)) return true;
        if (++refused <= 3 || refused % 100 == 0)
            log(LogLevel::Warn, "broker", "%s: rejected request (forbidden_process, peer pid %u; %d so far)", id, pid, refused);
        return false;
    };
    const std::string refusal = brokerErrorReply("forbidden_process");

    auto lastHeartbeat = clock->now();
    std::optional<int> exitCode;
    while (!stopping.load()) {
        // Polled before each accept, so an exit is noticed on the next turn even when no one
        // connects.
        exitCode = session->process->wait(0);
        if (exitCode) break;
        auto connection = session->endpoint->acceptRequest(admit, refusal, kMaxRequestBytes, kFirstLineMs, 500);
        if (connection) {
            handleBrokerRequest(*session, **connection);
        } else if (connection.error().kind == Error::Kind::Cancelled) {
            // The endpoint is closed, so no more requests can come. One last poll tells a game
            // that has just exited from an endpoint that closed under a running one.
            exitCode = session->process->wait(0);
            if (!exitCode && !stopping.load()) log(LogLevel::Warn, "runner", "%s: broker endpoint closed unexpectedly", id);
            break;
        } else if (connection.error().code != "timeout") {
            log(LogLevel::Warn, "runner", "%s: broker accept failed: %s", id, connection.error().message.c_str());
        }
        if (!session->sessionId.empty() && clock->now() - lastHeartbeat > kHeartbeatEvery) {
            // Renewed before the request is sent, so a failed heartbeat is not repeated until the
            // next one is due.
            lastHeartbeat = clock->now();
            auto beat = api.requestSync("POST", "/play-sessions/" + urlEncode(session->sessionId) + "/heartbeat", nullptr, {});
            if (!beat) log(LogLevel::Warn, "runner", "%s: heartbeat failed: %s", id, beat.error().code.c_str());
        }
    }
    session->endpoint->close();
    if (!exitCode) {
        // On shutdown the game may still be running, so neither an end nor an exit is reported.
        // Otherwise -1 stands for an exit code that could not be learned.
        if (stopping.load()) return;
        exitCode = -1;
    }
    // A stop the player asked for ends the whole process group by signal; that is not a crash.
    if (session->stopRequested.load()) exitCode = 0;

    const std::int64_t end = unixNow();
    // The wall clock can be set back during play: a start at 1000 and an end at 940 would give
    // -60, which is recorded as 0.
    const long long seconds = std::max<std::int64_t>(0, end - session->startedAt);
    if (!session->sessionId.empty()) {
        auto ended = api.requestSync("POST", "/play-sessions/" + urlEncode(session->sessionId) + "/end", nullptr, {});
        // Only an end that may succeed later is queued; one the server refuses for good is just
        // logged.
        if (!ended && isRetryable(ended.error())) {
            auto queued = db.addPending(session->userId, "play_session_end", compactJson(Json{{"session_id", session->sessionId}}));
            if (!queued) log(LogLevel::Warn, "runner", "cannot queue play session end: %s", queued.error().message.c_str());
        } else if (!ended) {
            log(LogLevel::Warn, "runner", "%s: ending play session failed: %s", id, ended.error().code.c_str());
        }
    } else if (trackedOffline) {
        // The server knows nothing of this run, so the entry carries the game, both times and the
        // length instead of a session id.
        const Json payload{{"ended_at", formatIsoTime(end)},
                           {"game_id", gameId},
                           {"seconds", seconds},
                           {"started_at", formatIsoTime(session->startedAt)}};
        auto queued = db.addPending(session->userId, "offline_play_session", compactJson(payload));
        if (!queued) log(LogLevel::Warn, "runner", "cannot queue offline play session: %s", queued.error().message.c_str());
    }
    setPresence("online", "");
    log(LogLevel::Info, "runner", "%s exited with code %d after %lld s", id, *exitCode, seconds);

    std::function<void(const std::string&, int, long long)> listener;
    {
        std::lock_guard lock(mutex);
        listener = exitListener;
        // Removed before the listener is posted, so the finished run no longer makes the game
        // count as running when the listener is called. The comparison keeps the loop from
        // removing an entry that belongs to another run.
        if (auto it = sessions.find(gameId); it != sessions.end() && it->second == session) sessions.erase(it);
    }
    if (listener)
        detail::postMain(alive, [listener, gameId, code = *exitCode, seconds] { listener(gameId, code, seconds); });
}

// A listener, once set, takes over presence entirely; the server is called from here only when
// there is none. The listener is copied under the lock and used after it is released.
void GameRunner::Impl::setPresence(const std::string& state, const std::string& gameId) {
    std::function<void(const std::string&, const std::string&)> listener;
    {
        std::lock_guard lock(mutex);
        listener = presenceListener;
    }
    if (listener) {
        detail::postMain(alive, [listener, state, gameId] { listener(state, gameId); });
        return;
    }
    Json body{{"state", state}};
    if (!gameId.empty()) body["game_id"] = gameId;
    auto sent = api.requestSync("PUT", "/presence", body, {});
    if (!sent) log(LogLevel::Debug, "runner", "presence update failed: %s", sent.error().code.c_str());
}

void GameRunner::Impl::flushPendingWork() {
    auto entries = db.loadPending();
    if (!entries) {
        log(LogLevel::Warn, "runner", "%s", entries.error().message.c_str());
        return;
    }
    for (const auto& entry : *entries) {
        // Entries of other kinds, such as offline_play_session, are passed over and stay in the
        // queue.
        if (entry.kind != "play_session_end") continue;
        const Json payload = parseJson(entry.payload);
        if (!payload.is_object() || !payload.contains("session_id") || !payload["session_id"].is_string()) {
            log(LogLevel::Warn, "runner", "dropping malformed pending entry %lld", static_cast<long long>(entry.id));
            (void)db.removePending(entry.id);
            continue;
        }
        const std::string sessionId = payload["session_id"].get<std::string>();
        auto ended = api.requestSync("POST", "/play-sessions/" + urlEncode(sessionId) + "/end", nullptr, {});
        // One failure of this sort suggests the rest would fail too, so this entry and all after
        // it wait for a later flush.
        if (!ended && isRetryable(ended.error())) return;
        if (!ended)
            log(LogLevel::Info, "runner", "pending session end not accepted (%s); dropped", ended.error().code.c_str());
        // Removed only once the server has answered, whether it accepted the end or refused it for
        // good. An entry that cannot be removed is sent again by a later flush.
        if (auto removed = db.removePending(entry.id); !removed)
            log(LogLevel::Warn, "runner", "%s", removed.error().message.c_str());
    }
}

} // namespace zg::services
