// The connection thread: token, connect, receive, reconnect.
#include "core/log.h"
#include "platform/websocket.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/detail/realtime_impl.h"

namespace zg::services {

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kAfterLostConnectionMs = 1000;
constexpr int kAfterRefusedSessionMs = 60000;

} // namespace

bool Realtime::Impl::waitReconnect(int baseMs) {
    const std::uint32_t r = random();
    std::unique_lock lock(mutex);
    const auto deadline = clock->now() + std::chrono::milliseconds(reconnectDelayMs(baseMs, r));
    while (running && clock->now() < deadline) clock->waitUntil(lock, wake, deadline);
    return running;
}

void Realtime::Impl::connectionLoop() {
    int failures = 0;
    // Set while the last refusal as unauthorized has had its one refresh and immediate
    // retry; cleared again once an established connection has ended.
    bool unauthorizedRetried = false;
    const std::string url = realtimeChannelUrl(api.url("/events"));
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (!running) break;
        }
        setStatus(RealtimeStatus::Connecting);

        // Read before the token: should a sign-in come between the two, the channel is
        // taken for the older session and at worst ignores a revocation, which the next
        // request's 401 still ends; never the other way round.
        const std::uint64_t sessionGeneration = auth.sessionGeneration();
        std::string token = auth.accessToken();
        if (token.empty()) {
            auto refreshed = auth.refreshAccessToken();
            if (!refreshed) {
                setStatus(RealtimeStatus::Disconnected);
                if (refreshed.error().kind == Error::Kind::Unauthorized) {
                    // No session to open the channel with: look again now and then.
                    if (!waitReconnect(kAfterRefusedSessionMs)) break;
                } else {
                    if (!waitReconnect(reconnectBaseMs(failures))) break;
                    ++failures;
                }
                continue;
            }
            token = std::move(*refreshed);
        }

        auto connected = factory.connect(url, {{"Authorization", "Bearer " + token}}, kConnectTimeoutMs);
        if (!connected) {
            setStatus(RealtimeStatus::Disconnected);
            const Error& error = connected.error();
            if (error.kind == Error::Kind::Unauthorized && !unauthorizedRetried) {
                // A different token means another caller has refreshed already.
                if (auth.accessToken() == token) {
                    auto refreshed = auth.refreshAccessToken();
                    if (!refreshed)
                        zg::log(LogLevel::Warn, "realtime", "token refresh failed: %s", refreshed.error().code.c_str());
                }
                unauthorizedRetried = true;
                continue;
            }
            zg::log(LogLevel::Debug, "realtime", "connect failed: %s", error.message.c_str());
            if (!waitReconnect(reconnectBaseMs(failures))) break;
            ++failures;
            continue;
        }

        std::shared_ptr<platform::WebSocket> channel(std::move(*connected));
        {
            std::lock_guard lock(mutex);
            if (!running) {
                // stop() is waiting for this thread; the channel is never installed.
                channel->close();
                break;
            }
            socket = channel;
        }
        wake.notify_all();
        setStatus(RealtimeStatus::Connected);
        zg::log(LogLevel::Info, "realtime", "connected");

        for (;;) {
            auto message = channel->receive();
            unauthorizedRetried = message.has_value();
            if (!message) {
                zg::log(LogLevel::Info, "realtime", "disconnected: %s", message.error().code.c_str());
                break;
            }
            handleMessage(*message, sessionGeneration);
        }
        channel->close();
        {
            std::lock_guard lock(mutex);
            if (socket == channel) socket.reset();
        }
        channel.reset();
        setStatus(RealtimeStatus::Disconnected);
        if (!waitReconnect(kAfterLostConnectionMs)) break;
        failures = 1;
    }
    setStatus(RealtimeStatus::Disconnected);
}

} // namespace zg::services
