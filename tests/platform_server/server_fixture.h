/*
 * Each test starts its own server on quickOptions and points http at the port that server reports.
 * A test that needs other options calls startServer again, which replaces both objects.
 */
#pragma once
// A started server with the demo data, and a client for it.
#include "tests/platform_server/test_http.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace zg::test {

inline zg::tools::ServerOptions quickOptions() {
    zg::tools::ServerOptions options;
    options.passwordHashIterations = 2000;  // the hashing itself is tested separately
    options.logRequests = false;
    return options;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer(quickOptions()); }

    void startServer(zg::tools::ServerOptions options) {
        server = std::make_unique<zg::tools::LocalPlatformServer>(std::move(options));
        // A failed assertion leaves only this function, before http is set; when SetUp was the
        // caller, GoogleTest then skips the test body.
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
        http = std::make_unique<TestHttp>(server->port());
    }

    std::string demoToken() {
        auto tokens = server->signIn(zg::tools::LocalPlatformServer::kDemoEmail, server->demoPassword());
        // A failed sign-in ends in an empty token, which TestHttp sends as a request without
        // credentials.
        EXPECT_TRUE(tokens) << (tokens ? "" : tokens.error().message);
        return tokens ? tokens->accessToken : std::string();
    }

    std::unique_ptr<zg::tools::LocalPlatformServer> server;
    std::unique_ptr<TestHttp> http;
};

} // namespace zg::test
