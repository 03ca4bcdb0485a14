#pragma once
// A platform API facade over a real ApiClient whose transport a test scripts, with
// a signed-in token source, and a helper that waits for one call's answer.
#include "services/api_client.h"
#include "services/platform_api.h"
#include "tests/services/scripted_transport.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

namespace zg::test {

class FixedTokens final : public services::TokenSource {
public:
    std::string accessToken() const override { return "tok-1"; }
    Result<std::string> refreshAccessToken() override { return std::string("tok-1"); }
};

inline services::ApiConfig scriptedConfig(std::string platform = "linux-x64") {
    services::ApiConfig c;
    c.baseUrl = "http://127.0.0.1:9";
    c.platform = std::move(platform);
    return c;
}

class PlatformApiTest : public ::testing::Test {
protected:
    explicit PlatformApiTest(std::string platform = "linux-x64") : client(transport, scriptedConfig(std::move(platform))) {
        client.setTokenSource(&tokens);
    }
    ~PlatformApiTest() override { client.setTokenSource(nullptr); }

    // Every request of the test is answered by `handler`.
    void answerWith(ScriptedTransport::Handler handler) { transport.setHandler(std::move(handler)); }
    void answerAll(platform::HttpResponse response) {
        transport.setHandler([response](const SentRequest&, const platform::HttpRequest&) { return response; });
    }

    // Starts one call with a callback that keeps its result, checks that the
    // callback did not run inside the call, and pumps the main queue until it runs.
    template <class T, class Start>
    Result<T> call(Start start) {
        std::optional<Result<T>> out;
        int calls = 0;
        start([&](Result<T> result) {
            ++calls;
            out = std::move(result);
        });
        EXPECT_EQ(calls, 0) << "the callback ran inside the call";
        EXPECT_TRUE(pumpUntil([&] { return out.has_value(); }));
        EXPECT_EQ(calls, 1);
        if (!out) return fail(Error::Kind::Internal, "test", "no answer");
        return std::move(*out);
    }

    // Keys are drawn on the calling thread, so the test may change them between calls.
    std::string nextKey() const { return keys.empty() ? std::string() : keys.front(); }

    Pools pools;
    ScriptedTransport transport;
    FixedTokens tokens;
    services::ApiClient client;
    std::vector<std::string> keys{"0123456789abcdef0123456789abcdef"};
    services::PlatformApi api{client, [this] { return nextKey(); }};
};

} // namespace zg::test
