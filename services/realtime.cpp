#include "services/realtime.h"
#include "core/json_reader.h"

#include "core/log.h"
#include "core/random.h"
#include "platform/websocket.h"
#include "services/auth_session.h"
#include "services/detail/background.h"
#include "services/detail/realtime_impl.h"

#include <algorithm>
#include <cmath>

namespace zg::services {

const char* realtimeStatusName(RealtimeStatus status) {
    switch (status) {
    case RealtimeStatus::Disconnected: return "disconnected";
    case RealtimeStatus::Connecting: return "connecting";
    case RealtimeStatus::Connected: return "connected";
    }
    return "unknown";
}

std::string realtimeChannelUrl(const std::string& apiUrl) {
    if (apiUrl.starts_with("https://")) return "wss://" + apiUrl.substr(8);
    if (apiUrl.starts_with("http://")) return "ws://" + apiUrl.substr(7);
    return apiUrl;
}

long long reconnectDelayMs(int baseMs, std::uint32_t r) {
    return static_cast<long long>(std::trunc((r / 4294967295.0 * 0.5 + 0.5) * baseMs));
}

int reconnectBaseMs(int failures) {
    const int doublings = std::clamp(failures, 0, 6);
    return std::min(1000 << doublings, 60000);
}

static std::uint32_t systemRandom() {
    std::uint32_t r = 0;
    // A failed fill leaves r at 0, which only makes the delay exactly half of its base.
    (void)zg::randomFill(&r, sizeof r);
    return r;
}

Realtime::Impl::Impl(ApiClient& api, AuthSession& auth, platform::WebSocketFactory& factory, RealtimeOptions options)
    : api(api),
      auth(auth),
      factory(factory),
      clock(options.clock ? std::move(options.clock) : steadyRealtimeClock()),
      random(options.random ? std::move(options.random) : std::function<std::uint32_t()>(systemRandom)) {}

void Realtime::Impl::setStatus(RealtimeStatus next) {
    StatusListener listener;
    {
        std::lock_guard lock(mutex);
        if (status == next) return;
        status = next;
        listener = statusListener;
    }
    if (!listener) return;
    detail::postMain(alive, [listener = std::move(listener), next] { listener(next); });
}

void Realtime::Impl::handleMessage(const std::string& text, std::uint64_t sessionGeneration) {
    const auto frame = parseJson(text);
    if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) {
        zg::log(LogLevel::Warn, "realtime", "ignoring malformed event frame");
        return;
    }
    std::string type = frame["type"].get<std::string>();
    if (type == "ping" || type == "pong") return;
    nlohmann::json data = frame.contains("data") ? frame["data"] : nlohmann::json();
    // Ending the session here, before the event is handed on, means nothing that reacts
    // to the event can still act with the revoked tokens. Only the session the channel
    // was opened for ends: after a sign-out and another sign-in, the old channel's
    // farewell must not end the new account's session.
    if (type == "session.revoked") {
        auth.onSessionRevoked(sessionGeneration);
        // Said to the listener, which hears it later on the main thread, perhaps after another
        // sign-in: it must know which session was meant.
        if (!data.is_object()) data = nlohmann::json::object();
        data["session_generation"] = sessionGeneration;
    }
    EventListener listener;
    {
        std::lock_guard lock(mutex);
        listener = eventListener;
    }
    if (!listener) return;
    detail::postMain(alive, [listener = std::move(listener), type = std::move(type), data = std::move(data)] {
        listener(type, data);
    });
}

Realtime::Realtime(ApiClient& api, AuthSession& auth, platform::WebSocketFactory& factory, RealtimeOptions options)
    : impl_(std::make_unique<Impl>(api, auth, factory, std::move(options))) {}

Realtime::~Realtime() {
    stop();
    impl_->alive.reset();
}

void Realtime::start() {
    Impl& s = *impl_;
    std::lock_guard lock(s.mutex);
    if (s.running) return;
    s.running = true;
    s.presenceDirty = true;
    s.connectionThread = std::thread([&s] { s.connectionLoop(); });
    s.keepAliveThread = std::thread([&s] { s.keepAliveLoop(); });
}

void Realtime::stop() {
    Impl& s = *impl_;
    std::shared_ptr<platform::WebSocket> open;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running && !s.connectionThread.joinable()) return;
        open = s.socket;
        s.running = false;
    }
    if (open) open->close();
    s.wake.notify_all();
    if (s.connectionThread.joinable()) s.connectionThread.join();
    if (s.keepAliveThread.joinable()) s.keepAliveThread.join();
    std::lock_guard lock(s.mutex);
    s.socket.reset();
    // Not reported: the connection thread reported it on its way out.
    s.status = RealtimeStatus::Disconnected;
}

void Realtime::setEventListener(EventListener listener) {
    EventListener previous;
    std::lock_guard lock(impl_->mutex);
    previous = std::exchange(impl_->eventListener, std::move(listener));
}

void Realtime::setStatusListener(StatusListener listener) {
    StatusListener previous;
    std::lock_guard lock(impl_->mutex);
    previous = std::exchange(impl_->statusListener, std::move(listener));
}

RealtimeStatus Realtime::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

void Realtime::setPresence(const std::string& state, const std::string& gameId, const std::string& rich) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->presenceState = state;
        impl_->presenceGameId = gameId;
        impl_->presenceRich = rich;
        impl_->presenceDirty = true;
    }
    impl_->wake.notify_all();
}

} // namespace zg::services
