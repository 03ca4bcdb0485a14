// Answers nested far deeper than any record, from a hostile server, through the real client.
#include "platform/desktop/network.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "tests/platform/loopback_server.h"
#include "tests/services/memory_store.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace zg;
using test::Conn;

// 100,000 levels in 200 KB: more than any stack holds when walked recursively.
std::string deepArray() { return std::string(100000, '[') + std::string(100000, ']'); }

TEST(DeepJson, ASignInAnswerWithADeepUserIsRefusedAndNothingIsKept) {
    // Valid JSON with the sign-in fields in place; only the depth of profile sets it apart from an
    // ordinary answer. The tokens come before the deep part, so a reader that kept values as it
    // went would already have them.
    const std::string answer = R"({"access_token":"acc","refresh_token":"ref","token_type":"Bearer","expires_in":900,)"
                               R"("user":{"id":"u1","display_name":"Deep","handle":"deep","profile":)" +
                               deepArray() + "}}";
    // Gives the same answer to each request on a connection. The handler refers to answer, which
    // is declared first and so outlives the server.
    test::LoopbackServer server([&](Conn& conn) {
        Conn::Request request;
        while (conn.readRequest(request)) conn.respond(200, {{"Content-Type", "application/json"}}, answer);
    });
    test::Pools pools;
    auto transport = platform::desktop::makeHttpTransport("zg-tests/1");
    services::ApiConfig config;
    config.baseUrl = "http://127.0.0.1:" + std::to_string(server.port());
    services::ApiClient api(*transport, config);
    test::MemoryStore store;
    services::AuthSession session(api, store);

    // Stays empty until the callback has run, which lets the wait below tell "no answer yet" from
    // "failed".
    std::optional<Result<model::User>> result;
    session.signIn("deep@example.test", "pw", "", [&](Result<model::User> r) { result = std::move(r); });
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    // The request itself worked, with status 200, so the error must be about the data and not the
    // network.
    EXPECT_EQ(result->error().kind, Error::Kind::InvalidData);
    EXPECT_EQ(result->error().code, "invalid_json");
    EXPECT_FALSE(session.user());
    // Neither the token nor the user may reach the store: a refused answer must not leave half a
    // session behind.
    EXPECT_FALSE(store.get("refresh_token"));
    EXPECT_FALSE(store.get("cached_user"));
}

} // namespace
