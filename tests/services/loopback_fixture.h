#pragma once
// The client's sign-in stack against the local platform server over real loopback
// HTTP: the libcurl transport, a sealed secure store in a temporary folder, the API
// client and the session.
#include "platform/desktop/network.h"
#include "platform/desktop/secure_store.h"
#include "tests/support/keyring_stand_in.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "tests/support/local_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zg::test {

class LoopbackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<tools::LocalPlatformServer>(quietServerOptions());
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
        transport = platform::desktop::makeHttpTransport("ZenvarGamesLauncher/test");
        // As on a desktop with a keyring; the tests of a desktop without one say so.
        store = sealedStoreWithKeyring(dir / "secrets");
        services::ApiConfig config;
        config.baseUrl = server->baseUrl();
        config.device = "Loopback Rig";
        api = std::make_unique<services::ApiClient>(*transport, config);
        session = std::make_unique<services::AuthSession>(*api, *store);
        session->subscribe([this](services::AuthState s) { states.push_back(s); });
    }
    void TearDown() override {
        session.reset();
        api.reset();
        if (server) server->stop();
    }

    // A second program start over the same secure store.
    std::unique_ptr<services::AuthSession> restart() {
        session.reset();
        return std::make_unique<services::AuthSession>(*api, *store);
    }

    Result<model::User> signIn(const std::string& login, const std::string& password, const std::string& mfa = "") {
        std::optional<Result<model::User>> result;
        session->signIn(login, password, mfa, [&](Result<model::User> r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result ? *result : Result<model::User>(fail(Error()));
    }

    static bool restoreAndWait(services::AuthSession& s) {
        bool done = false;
        s.restore([&] { done = true; });
        return pumpUntil([&] { return done; });
    }

    Pools pools;
    TempDir dir;
    std::unique_ptr<tools::LocalPlatformServer> server;
    std::unique_ptr<platform::HttpTransport> transport;
    std::unique_ptr<platform::SecureStore> store;
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<services::AuthSession> session;
    std::vector<services::AuthState> states;
};

} // namespace zg::test
