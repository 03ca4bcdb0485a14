// The keep-alive thread: the channel ping every 25 s and the presence every 30 s and
// on each change.
#include "core/log.h"
#include "platform/websocket.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/detail/realtime_impl.h"

#include <algorithm>

namespace zg::services {

namespace {

constexpr auto kPingEvery = std::chrono::seconds(25);
constexpr auto kPresenceEvery = std::chrono::seconds(30);
constexpr int kPresenceTimeoutMs = 10000;
constexpr const char* kPingFrame = R"({"type":"ping"})";

} // namespace

nlohmann::json Realtime::Impl::presenceBody() const {
    nlohmann::json body = {{"state", presenceState}};
    if (!presenceGameId.empty()) body["game_id"] = presenceGameId;
    if (!presenceRich.empty()) body["rich"] = {{"status", presenceRich}};
    return body;
}

void Realtime::Impl::keepAliveLoop() {
    const auto start = clock->now();
    auto pingAt = start + kPingEvery;
    auto presenceAt = start;
    std::unique_lock lock(mutex);
    while (running) {
        const auto now = clock->now();
        if (socket && now >= pingAt) {
            auto channel = socket;
            lock.unlock();
            if (auto sent = channel->send(kPingFrame); !sent) {
                zg::log(LogLevel::Info, "realtime", "ping failed (%s); reconnecting", sent.error().code.c_str());
                // The connection thread's receive fails now and it reconnects.
                channel->close();
            }
            channel.reset();
            lock.lock();
            pingAt = clock->now() + kPingEvery;
            continue;
        }
        // While the channel is closed the ping keeps moving, so a new channel gets its
        // first ping no sooner than 25 s after it was last found closed.
        if (!socket) pingAt = std::max(pingAt, now + kPingEvery);
        if (presenceDirty || now >= presenceAt) {
            presenceDirty = false;
            const nlohmann::json body = presenceBody();
            lock.unlock();
            if (auth.state() == AuthState::SignedIn && !auth.isOffline()) {
                RequestOptions options;
                options.timeoutMs = kPresenceTimeoutMs;
                auto answer = api.requestSync("PUT", "/presence", body, options);
                if (!answer)
                    zg::log(LogLevel::Debug, "realtime", "presence heartbeat failed: %s", answer.error().code.c_str());
            }
            lock.lock();
            presenceAt = clock->now() + kPresenceEvery;
            continue;
        }
        const auto deadline = socket ? std::min(pingAt, presenceAt) : presenceAt;
        for (;;) {
            clock->waitUntil(lock, wake, deadline);
            const auto woke = clock->now();
            if (!running || presenceDirty || woke >= deadline || (socket && woke >= pingAt)) break;
        }
    }
}

} // namespace zg::services
