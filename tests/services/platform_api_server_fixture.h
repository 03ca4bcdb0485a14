/*
 * Gives each test a fresh server and a signed-in facade, and turns the facade's callbacks into
 * plain return values. SetUp has to start the server before it reads the base URL or signs in, and
 * the facade comes last because it is built on the client. The client holds only a pointer to the
 * token source, so TearDown detaches it before the client goes. Tests reach the facade through
 * call, which pumps until the callback has stored its result.
 */
#pragma once
// A local platform server started in-process, the facade over a real ApiClient and
// HTTP transport pointed at it, and the demo player signed in.
#include "platform/desktop/network.h"
#include "services/api_client.h"
#include "services/platform_api.h"
#include "tests/support/main_loop.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

namespace zg::services {

using zg::tools::LocalPlatformServer;

// Tokens of one server sign-in; a refresh signs in again.
class ServerTokens final : public TokenSource {
public:
    ServerTokens(LocalPlatformServer& server, std::string login) : server_(server), login_(std::move(login)) {}

    std::string accessToken() const override {
        std::lock_guard lock(mutex_);
        return token_;
    }
    // The sign-in runs outside the lock, so readers of the current token do not wait for it. If it
    // fails, the old token and session id stay in place.
    Result<std::string> refreshAccessToken() override {
        auto tokens = server_.signIn(login_, server_.demoPassword());
        if (!tokens) return fail(tokens.error());
        std::lock_guard lock(mutex_);
        token_ = tokens->accessToken;
        sessionId_ = tokens->sessionId;
        return token_;
    }
    std::string sessionId() const {
        std::lock_guard lock(mutex_);
        return sessionId_;
    }

private:
    LocalPlatformServer& server_;
    std::string login_;
    mutable std::mutex mutex_;
    std::string token_;
    std::string sessionId_;
};

inline zg::tools::ServerOptions quickServer() {
    zg::tools::ServerOptions options;
    options.passwordHashIterations = 2000;
    options.logRequests = false;
    options.buildDemoGames = false;
    return options;
}

class PlatformApiServer : public ::testing::Test {
protected:
    explicit PlatformApiServer(zg::tools::ServerOptions options = quickServer()) : server(std::move(options)) {}

    void SetUp() override {
        auto started = server.start();
        ASSERT_TRUE(started) << started.error().message;
        ApiConfig config;
        config.baseUrl = server.baseUrl();
        client = std::make_unique<ApiClient>(*transport, config);
        ASSERT_TRUE(tokens.refreshAccessToken());
        client->setTokenSource(&tokens);
        api = std::make_unique<PlatformApi>(*client);
    }
    void TearDown() override {
        api.reset();
        // The client is still null if the server failed to start, since TearDown also runs after a
        // fatal failure in SetUp.
        if (client) client->setTokenSource(nullptr);
        client.reset();
        server.stop();
    }

    template <class T, class Start>
    Result<T> call(Start start) {
        std::optional<Result<T>> out;
        start([&](Result<T> result) { out = std::move(result); });
        EXPECT_TRUE(zg::test::pumpUntil([&] { return out.has_value(); }));
        if (!out) return fail(Error::Kind::Internal, "test", "no answer");
        return std::move(*out);
    }

    zg::test::Pools pools;
    LocalPlatformServer server;
    std::unique_ptr<platform::HttpTransport> transport = platform::desktop::makeHttpTransport("zg-tests/1");
    // Must be declared after server, because members are built in this order and this one keeps a
    // reference to it.
    ServerTokens tokens{server, LocalPlatformServer::kDemoEmail};
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<PlatformApi> api;
};

} // namespace zg::services
