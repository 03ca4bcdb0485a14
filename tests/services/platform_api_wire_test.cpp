// What the facade's requests look like on a real socket, after the HTTP transport:
// the raw request line, headers and body as a loopback server receives them.
#include "platform/desktop/network.h"
#include "services/api_client.h"
#include "services/platform_api.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace zg::services {
namespace {

using zg::test::Conn;
using zg::test::LoopbackServer;

// Hands out the same token before and after a refresh, so the Authorization header is known in
// advance: "Bearer tok-wire".
class FixedTokens final : public TokenSource {
public:
    std::string accessToken() const override { return "tok-wire"; }
    Result<std::string> refreshAccessToken() override { return std::string("tok-wire"); }
};

// The headers are optional so that a header that was not sent (nullopt) stays distinct from one
// sent with an empty value.
struct Received {
    std::string method, target, body;
    std::optional<std::string> contentType, authorization, idempotencyKey;
};

class PlatformApiWire : public ::testing::Test {
protected:
    PlatformApiWire() {
        ApiConfig config;
        // Members are built before the constructor body runs, so the server already listens and
        // its port can be read here.
        config.baseUrl = "http://127.0.0.1:" + std::to_string(server.port());
        client = std::make_unique<ApiClient>(*transport, config);
        client->setTokenSource(&tokens);
        // A constant key generator makes the Idempotency-Key header something a test can compare
        // literally.
        api = std::make_unique<PlatformApi>(*client, [] { return std::string("00112233445566778899aabbccddeeff"); });
    }
    ~PlatformApiWire() override {
        // Taken down from user to used: the facade goes before the client it was built on, and the
        // client goes while the transport and tokens still exist.
        api.reset();
        client->setTokenSource(nullptr);
        client.reset();
    }

    // Runs one call and returns what the server received for it.
    template <class Start>
    Received receive(Start start) {
        // The handler stores a request before it answers, so once the callback has run, the
        // request is the last element of received.
        bool done = false;
        start([&](auto&&) { done = true; });
        EXPECT_TRUE(zg::test::pumpUntil([&] { return done; }));
        std::lock_guard lock(mutex);
        EXPECT_FALSE(received.empty());
        // EXPECT does not stop the function, so an empty list needs its own result here: back() on
        // an empty vector is undefined.
        return received.empty() ? Received{} : received.back();
    }

    // Declared before server, as its handler uses both: they exist before the first connection and
    // are destroyed after the server.
    std::mutex mutex;
    std::vector<Received> received;
    zg::test::Pools pools;
    LoopbackServer server{[this](Conn& conn) {
        Conn::Request request;
        // One connection may carry several requests; the loop ends when no further one can be
        // read.
        while (conn.readRequest(request)) {
            Received r{request.method(), request.target(), request.body, std::nullopt, std::nullopt, std::nullopt};
            if (request.hasHeader("content-type")) r.contentType = request.header("content-type");
            if (request.hasHeader("authorization")) r.authorization = request.header("authorization");
            if (request.hasHeader("idempotency-key")) r.idempotencyKey = request.header("idempotency-key");
            {
                std::lock_guard lock(mutex);
                received.push_back(std::move(r));
            }
            // Each request gets the same empty object, whatever was asked. The tests judge what
            // was sent, and the callback in receive() accepts a result of any type, error or not.
            conn.respond(200, {{"Content-Type", "application/json"}}, "{}");
        }
    }};
    std::unique_ptr<platform::HttpTransport> transport = platform::desktop::makeHttpTransport("zg-tests/1");
    FixedTokens tokens;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<PlatformApi> api;
};

TEST_F(PlatformApiWire, PathsAndQueriesArriveAsEncoded) {
    // The slash becomes %2F, so the id stays one path segment instead of adding another. The inner
    // lambda is generic because each call delivers its own result type.
    EXPECT_EQ(receive([&](auto cb) { api->player("a b/c", [cb](auto r) { cb(r); }); }).target, "/v1/players/a%20b%2Fc");
    EXPECT_EQ(receive([&](auto cb) { api->playerByHandle("caf\xC3\xA9", [cb](auto r) { cb(r); }); }).target,
              "/v1/players?handle=caf%C3%A9");
    EXPECT_EQ(receive([&](auto cb) { api->searchPlayers("", [cb](auto r) { cb(r); }); }).target, "/v1/players/search?q=");
    // Letters, digits and - . _ ~ are unreserved in URLs and must arrive unescaped.
    EXPECT_EQ(receive([&](auto cb) { api->markNotificationRead("n-1.2_~", [cb](auto r) { cb(r); }); }).target,
              "/v1/notifications/n-1.2_~/read");
    // Out-of-range paging is clamped: offset -1 is sent as 0 and limit 1000 as 100. The & = and #
    // of the search text are escaped, or they would split the query or cut it short.
    EXPECT_EQ(receive([&](auto cb) { api->catalog(CatalogQuery{"a&b=c #1", "rpg", "", -1, 1000}, [cb](auto r) { cb(r); }); })
                  .target,
              "/v1/catalog/games?sort=popular&q=a%26b%3Dc%20%231&category=rpg&offset=0&limit=100");
    EXPECT_EQ(receive([&](auto cb) { api->setWishlisted("p/1", false, [cb](auto r) { cb(r); }); }).method, "DELETE");
}

TEST_F(PlatformApiWire, BodiesAndHeaders) {
    // A POST without a body must also carry no Content-Type.
    Received beat = receive([&](auto cb) { api->heartbeatPlaySession("s 1", [cb](auto r) { cb(r); }); });
    EXPECT_EQ(beat.method, "POST");
    EXPECT_EQ(beat.target, "/v1/play-sessions/s%201/heartbeat");
    EXPECT_EQ(beat.body, "");
    EXPECT_EQ(beat.contentType, std::nullopt);
    EXPECT_EQ(beat.authorization, std::optional<std::string>("Bearer tok-wire"));

    Received profile = receive([&](auto cb) { api->updateProfile("\xC3\x89mile", "", [cb](auto r) { cb(r); }); });
    EXPECT_EQ(profile.method, "PATCH");
    EXPECT_EQ(profile.body, "{\"bio\":\"\",\"display_name\":\"\xC3\x89mile\"}");
    EXPECT_EQ(profile.contentType, std::optional<std::string>("application/json"));

    // The token source is still set, yet this call must go out without an Authorization header.
    Received forgot = receive([&](auto cb) { api->forgotPassword("a@example.com", [cb](auto r) { cb(r); }); });
    EXPECT_EQ(forgot.body, R"({"email":"a@example.com"})");
    EXPECT_EQ(forgot.authorization, std::nullopt);

    // A checkout carries the generated key; the presence update below must not.
    Received checkout = receive([&](auto cb) { api->checkout("p1", "EUR", [cb](auto r) { cb(r); }); });
    EXPECT_EQ(checkout.body, R"({"currency":"EUR","product_id":"p1"})");
    EXPECT_EQ(checkout.idempotencyKey, std::optional<std::string>("00112233445566778899aabbccddeeff"));

    Received presence = receive([&](auto cb) { api->setPresence("in_game", "g1", "Boss fight", [cb](auto r) { cb(r); }); });
    EXPECT_EQ(presence.body, R"({"game_id":"g1","rich":{"status":"Boss fight"},"state":"in_game"})");
    EXPECT_EQ(presence.idempotencyKey, std::nullopt);
}

} // namespace
} // namespace zg::services
