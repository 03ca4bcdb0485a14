#pragma once
// The private record of zg::services::Realtime, shared by its connection thread, its
// keep-alive thread and its public operations. One mutex guards every field below it;
// no blocking call and no listener runs while it is held.
#include "services/realtime.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zg::platform {
class WebSocket;
}

namespace zg::services {

struct Realtime::Impl {
    Impl(ApiClient& api, AuthSession& auth, platform::WebSocketFactory& factory, RealtimeOptions options);

    ApiClient& api;
    AuthSession& auth;
    platform::WebSocketFactory& factory;
    const std::shared_ptr<RealtimeClock> clock;
    const std::function<std::uint32_t()> random;

    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    std::thread connectionThread;
    std::thread keepAliveThread;
    std::shared_ptr<platform::WebSocket> socket;
    RealtimeStatus status = RealtimeStatus::Disconnected;
    EventListener eventListener;
    StatusListener statusListener;
    std::string presenceState = "online";
    std::string presenceGameId;
    std::string presenceRich;
    bool presenceDirty = true;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    void connectionLoop();
    void keepAliveLoop();
    // `sessionGeneration`: the session the channel that carried `text` was opened for.
    void handleMessage(const std::string& text, std::uint64_t sessionGeneration);
    void setStatus(RealtimeStatus next);
    // Waits about `baseMs` (half of it to all of it) unless stopped; false once stopped.
    bool waitReconnect(int baseMs);
    // With `mutex` held.
    nlohmann::json presenceBody() const;
};

} // namespace zg::services
