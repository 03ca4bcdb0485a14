#pragma once
// The realtime link to the platform: while started it keeps the events WebSocket open
// (reconnecting with back-off, refreshing the token once when the upgrade is refused),
// hands every event frame to one listener on the main thread, pings the channel every
// 25 s and keeps the player's presence current with the server.
#include "services/realtime_clock.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zg::platform {
class WebSocketFactory;
}

namespace zg::services {

class ApiClient;
class AuthSession;

enum class RealtimeStatus : int { Disconnected = 0, Connecting = 1, Connected = 2 };

const char* realtimeStatusName(RealtimeStatus status);

struct RealtimeOptions {
    // Null: the steady clock.
    std::shared_ptr<RealtimeClock> clock;
    // The 32 random bits that spread each reconnect delay; null: the system generator.
    std::function<std::uint32_t()> random;
};

// The events channel URL for an API URL: "https://" becomes "wss://", "http://"
// becomes "ws://", anything else stays as it is.
std::string realtimeChannelUrl(const std::string& apiUrl);
// The wait before a reconnect for the base delay `baseMs` and the random bits `r`:
// between half of the base (r = 0) and the whole base (r = 2^32 - 1).
long long reconnectDelayMs(int baseMs, std::uint32_t r);
// The base delay after `failures` consecutive failed attempts: 1 s doubling up to 60 s.
int reconnectBaseMs(int failures);

class Realtime {
public:
    using EventListener = std::function<void(const std::string& type, const nlohmann::json& data)>;
    using StatusListener = std::function<void(RealtimeStatus)>;

    // Starts nothing; all three must outlive the object.
    Realtime(ApiClient& api, AuthSession& auth, platform::WebSocketFactory& factory, RealtimeOptions options = {});
    // Stops; events and status changes still queued for the main thread are dropped.
    ~Realtime();
    Realtime(const Realtime&) = delete;
    Realtime& operator=(const Realtime&) = delete;

    // Starts the connection and keep-alive threads and sends the presence at once;
    // does nothing while already started.
    void start();
    // Ends both threads and returns once they have; a connect or presence request under
    // way is finished first (each has a 10 s limit). Can be started again afterwards.
    void stop();

    // Listeners run on the main thread only.
    void setEventListener(EventListener listener);
    void setStatusListener(StatusListener listener);
    RealtimeStatus status() const;

    // Stored and sent at the keep-alive thread's next pass; empty game id and rich text
    // are left out of the request.
    void setPresence(const std::string& state, const std::string& gameId, const std::string& rich);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zg::services
