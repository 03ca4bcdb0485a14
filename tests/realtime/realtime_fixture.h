/*
 * Runs the realtime service against a real local server while the test controls time and sees the
 * traffic. Requests pass from the API client through a recording transport, and channels pass
 * through the probe factory, before either reaches the network. Callbacks arrive while the test
 * thread pumps the main queue and are appended to plain vectors, so a test acts, pumps until a
 * condition holds and then compares. A test signs in, builds the service with makeRealtime() and
 * starts it. Delays pass only when the test advances the clock.
 */
#pragma once
// A signed-in player against a started local platform server, over the real HTTP
// transport and WebSocket factory, with probes in front of both and a manual clock
// for the realtime threads.
#include "core/main_queue.h"
#include "platform/desktop/network.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/realtime.h"
#include "tests/realtime/manual_clock.h"
#include "tests/realtime/probe_factory.h"
#include "tests/realtime/recording_transport.h"
#include "tests/services/memory_store.h"
#include "tests/support/main_loop.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zg::test {

// One call of the event listener, with the thread it ran on, so a test can check that delivery
// happened on the main thread.
struct ReceivedEvent {
    std::string type;
    nlohmann::json data;
    std::thread::id thread;
};

// Later members are built on references to earlier ones, so the order of declaration and the order
// of teardown both matter.
class RealtimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tools::ServerOptions options;
        options.passwordHashIterations = 2000;
        options.logRequests = false;
        options.buildDemoGames = false;
        server = std::make_unique<tools::LocalPlatformServer>(options);
        auto started = server->start();
        // A fatal failure here skips the test body, but TearDown() still runs and has to cope with
        // members that were never created.
        ASSERT_TRUE(started) << started.error().message;

        httpTransport = platform::desktop::makeHttpTransport("realtime-test");
        socketFactory = platform::desktop::makeWebSocketFactory("realtime-test");
        transport = std::make_unique<RecordingTransport>(*httpTransport);
        probe = std::make_unique<ProbeFactory>(*socketFactory);
        services::ApiConfig config;
        config.baseUrl = server->baseUrl();
        api = std::make_unique<services::ApiClient>(*transport, config);
        session = std::make_unique<services::AuthSession>(*api, store);
        // The callback writes into the fixture, which is fine as long as the session is destroyed
        // before the vector it fills.
        session->subscribe([this](services::AuthState s) { states.push_back(s); });
    }

    void TearDown() override {
        // The service goes first because it uses the session, the client and the probe. The queue
        // is drained last, so callbacks still waiting run while the fixture's vectors exist.
        realtime.reset();
        session.reset();
        api.reset();
        if (server) server->stop();
        mainQueue().drain();
    }

    // Signs the demo player in; returns the server's session id.
    std::string signIn() {
        // The tokens come straight from the server and are then adopted, so signing in leaves no
        // login request in the recorded transport.
        auto tokens = server->signIn(tools::LocalPlatformServer::kDemoEmail, server->demoPassword());
        // EXPECT is used because ASSERT cannot return from a function that gives back a value. On
        // failure the caller gets an empty session id.
        EXPECT_TRUE(tokens) << (tokens ? "" : tokens.error().message);
        if (!tokens) return {};
        auto adopted = session->adoptTokenResponse(
            {{"access_token", tokens->accessToken}, {"refresh_token", tokens->refreshToken}});
        EXPECT_TRUE(adopted) << (adopted ? "" : adopted.error().message);
        pumpUntil([&] { return session->state() == services::AuthState::SignedIn; });
        // Drops the changes caused by signing in, so tests see only what happens afterwards.
        states.clear();
        return tokens->sessionId;
    }

    // `random` fixed at its top value makes every reconnect delay exactly its base.
    void makeRealtime(std::uint32_t random = 0xFFFFFFFFu) {
        services::RealtimeOptions options;
        options.clock = clock;
        options.random = [random] { return random; };
        realtime = std::make_unique<services::Realtime>(*api, *session, *probe, options);
        // Both listeners are set before any start(), so the first status notice is not missed.
        realtime->setEventListener([this](const std::string& type, const nlohmann::json& data) {
            events.push_back({type, data, std::this_thread::get_id()});
        });
        realtime->setStatusListener([this](services::RealtimeStatus s) { statuses.push_back(s); });
    }

    // Generous: a refused upgrade can take the whole connect time-out to come back.
    static constexpr std::chrono::seconds kPatience{60};

    bool waitConnected() {
        return pumpUntil([&] { return realtime->status() == services::RealtimeStatus::Connected; }, kPatience);
    }
    // The lengths of the waits the connection thread began.
    std::vector<ManualClock::Ms> connectionWaits() { return clock->waitsOf(probe->connectionThread()); }
    // The count covers the whole test, not the time since the last call, so callers pass a running
    // total.
    bool waitForConnectionWaits(std::size_t count) {
        return pumpUntil([&] { return connectionWaits().size() >= count; }, kPatience);
    }
    // Counted at the server, so it covers refreshes from every thread of the client.
    int refreshes() const { return server->requestCount("/v1/auth/refresh"); }

    Pools pools;
    std::unique_ptr<tools::LocalPlatformServer> server;
    std::unique_ptr<platform::HttpTransport> httpTransport;
    std::unique_ptr<platform::WebSocketFactory> socketFactory;
    std::unique_ptr<RecordingTransport> transport;
    std::unique_ptr<ProbeFactory> probe;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MemoryStore store;
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<services::AuthSession> session;
    std::unique_ptr<services::Realtime> realtime;
    // These three have no lock, so they may be touched only on the thread that pumps the main
    // queue.
    std::vector<services::AuthState> states;
    std::vector<ReceivedEvent> events;
    std::vector<services::RealtimeStatus> statuses;
};

} // namespace zg::test
