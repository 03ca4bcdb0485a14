#pragma once
// A sign-in session over a scripted transport and an in-memory store, with the
// announced states recorded as the main thread receives them.
#include "services/api_client.h"
#include "services/auth_session.h"
#include "tests/services/memory_store.h"
#include "tests/services/scripted_transport.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zg::test {

inline nlohmann::json userJson(const std::string& id, const std::string& name = "Player") {
    return {{"id", id}, {"handle", id + "_handle"}, {"display_name", name}};
}

inline nlohmann::json tokenAnswer(const std::string& access, const std::string& refresh,
                                  std::optional<nlohmann::json> user = std::nullopt) {
    nlohmann::json body = {{"access_token", access}, {"refresh_token", refresh}};
    if (user) body["user"] = *user;
    return body;
}

class AuthFixture : public ::testing::Test {
protected:
    explicit AuthFixture(unsigned ioThreads = 8) : pools(ioThreads) {}

    void SetUp() override {
        services::ApiConfig config;
        config.baseUrl = "http://127.0.0.1:9";
        config.device = "Test Rig";
        config.platform = "linux-x64";
        api = std::make_unique<services::ApiClient>(transport, config);
        session = std::make_unique<services::AuthSession>(*api, store);
        session->subscribe([this](services::AuthState s) { states.push_back(s); });
    }
    void TearDown() override {
        session.reset();
        api.reset();
    }

    // Signs in as if a ceremony had obtained `answer` (no request is needed when it
    // carries a user), then lets the announcement through.
    void signedInAs(const std::string& access, const std::string& refresh, const std::string& userId = "u1") {
        ASSERT_TRUE(session->adoptTokenResponse(tokenAnswer(access, refresh, userJson(userId))));
        drain();
        states.clear();
    }

    void drain() { pumpFor(std::chrono::milliseconds(5)); }
    bool waitFor(const std::function<bool()>& done) { return pumpUntil(done); }

    Pools pools;
    ScriptedTransport transport;
    MemoryStore store;
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<services::AuthSession> session;
    std::vector<services::AuthState> states;
};

} // namespace zg::test
