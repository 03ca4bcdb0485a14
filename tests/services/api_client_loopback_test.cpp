/*
 * Sends requests from the API client to a loopback server that can be told to fail or stall a
 * path. The fixture owns the server, transport, session and client, and the last test builds a
 * second client on the same transport. Synchronous calls return their result directly, while
 * asynchronous ones need the main queue pumped by the test.
 */
#include "tests/services/loopback_fixture.h"

#include "core/main_queue.h"

namespace {

using nlohmann::json;
using zg::Error;
using zg::tools::LocalPlatformServer;

class ApiClientLoopbackTest : public zg::test::LoopbackFixture {};

TEST_F(ApiClientLoopbackTest, ServerErrorsMapToErrors) {
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail, server->demoPassword()));
    // The server matches the full path with its /v1 prefix, while the client is given the path
    // without it.
    server->failNext("/v1/library", 1, 503, "maintenance", "Back soon.");
    auto coded = api->requestSync("GET", "/library", nullptr, {});
    ASSERT_FALSE(coded);
    EXPECT_EQ(coded.error(), Error(Error::Kind::Server, "maintenance", "Back soon.", 503));

    // With no code or message given, the expected error takes both from the status.
    server->failNext("/v1/library", 1, 429);
    auto bare = api->requestSync("GET", "/library", nullptr, {});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), Error(Error::Kind::Server, "rate_limited", "Server returned HTTP 429", 429));

    auto missing = api->requestSync("GET", "/no-such-endpoint", nullptr, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Error::Kind::NotFound);
    EXPECT_EQ(missing.error().status, 404);
}

TEST_F(ApiClientLoopbackTest, AsyncAnswerArrivesOnTheMainThread) {
    std::optional<zg::Result<json>> got;
    zg::services::RequestOptions plain;
    plain.auth = false;
    api->request("POST", "/auth/login",
                 {{"login", LocalPlatformServer::kDemoEmail}, {"password", server->demoPassword()}},
                 [&](zg::Result<json> r) { got = std::move(r); }, plain);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(*got) << got->error().message;
    EXPECT_TRUE((**got)["access_token"].is_string());
}

TEST_F(ApiClientLoopbackTest, DestroyingTheClientAbortsASlowServer) {
    server->delay("/v1/slow*", 60000);
    std::atomic<int> callbacks{0};
    zg::services::RequestOptions plain;
    plain.auth = false;
    // Longer than the server's 60 s delay, so neither a timeout nor an answer can end the
    // transfers within the 30 s bound below.
    plain.timeoutMs = 120000;
    for (int i = 0; i < 3; ++i) api->request("GET", "/slow", nullptr, [&](auto) { ++callbacks; }, plain);
    while (server->requestCount("/v1/slow*") < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Destroyed before the clock starts, so the time measured is the client's own teardown.
    session.reset();
    const auto started = std::chrono::steady_clock::now();
    api.reset();  // the transfers are aborted instead of waiting a minute for the server
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    zg::mainQueue().drain();
    EXPECT_EQ(callbacks.load(), 0);
}

TEST_F(ApiClientLoopbackTest, InsecureBaseUrlIsRefusedBeforeTheNetwork) {
    zg::services::ApiConfig config;
    // Plain http is refused for this host, although it is accepted for 127.0.0.1.
    config.baseUrl = "http://api.zenvar.example";
    zg::services::ApiClient remote(*transport, config);
    zg::services::RequestOptions plain;
    plain.auth = false;
    auto result = remote.requestSync("GET", "/me", nullptr, plain);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "insecure_url");
}

} // namespace
