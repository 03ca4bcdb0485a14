// Every developer API endpoint as a loopback server receives it through the real HTTP
// transport: request line, body and headers after libcurl, which must not fold, decode
// or reorder anything the client built.
#include "features/developer/api/dev_api.h"
#include "features/developer/session/dev_session.h"
#include "platform/desktop/network.h"
#include "services/api_client.h"
#include "tests/developer/endpoint_table.h"
#include "tests/platform/loopback_server.h"
#include "tests/services/memory_store.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <span>

using namespace zg;
using namespace zg::test;
using namespace zg::test::endpoints;

namespace {

struct Received {
    std::string method, target, body;
    std::optional<std::string> contentType, authorization, idempotencyKey;
};

// The order of the members matters: `mutex`, `received` and `answer` come before `server`, whose
// handler uses them, so they exist before it starts and are destroyed after it.
class DevApiWire : public ::testing::Test {
protected:
    DevApiWire() {
        services::ApiConfig config;
        // The server is a member and already has its port when this body runs. The URL stops at
        // the port, and the /v1 seen in the targets is added by the client.
        config.baseUrl = "http://127.0.0.1:" + std::to_string(server.port());
        api = std::make_unique<services::ApiClient>(*transport, config);
        session = std::make_unique<DevSession>(*api, store);
        dev = std::make_unique<DevApi>(*session);
    }
    // Taken down from the top, since the API was built on the session and the session on the
    // client.
    ~DevApiWire() override {
        dev.reset();
        session.reset();
        api.reset();
    }

    // Runs one endpoint with `answer` as the server's answer; what the server received.
    std::optional<Received> receive(const Endpoint& e, std::string& result) {
        {
            // The lock ends before the call starts: the handler needs the same mutex, and holding
            // it while pumping would keep the answer from ever coming.
            std::lock_guard lock(mutex);
            answer = e.answer;
            received.clear();
        }
        std::optional<std::string> got;
        e.invoke(*dev, [&](std::string r) { got = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
        result = got.value_or("no answer");
        std::lock_guard lock(mutex);
        // The handler records a request before it responds, so once the callback has run the entry
        // is there. A second entry would be a resend.
        EXPECT_EQ(received.size(), 1u);
        if (received.empty()) return std::nullopt;
        return received.back();
    }

    std::mutex mutex;
    std::vector<Received> received;
    std::string answer;
    Pools pools;
    LoopbackServer server{[this](Conn& conn) {
        Conn::Request request;
        while (conn.readRequest(request)) {
            // Handled before the recording, so signing in never counts as a received request.
            if (request.target() == "/v1/auth/login") {
                conn.respond(200, {{"Content-Type", "application/json"}},
                             R"({"access_token": "dev-wire", "refresh_token": "dev-wire-refresh",
                                 "user": {"id": "dev-1", "handle": "dana"}})");
                continue;
            }
            Received r{request.method(), request.target(), request.body, std::nullopt, std::nullopt, std::nullopt};
            // The optionals keep a header that was not sent apart from one sent with an empty
            // value.
            if (request.hasHeader("content-type")) r.contentType = request.header("content-type");
            if (request.hasHeader("authorization")) r.authorization = request.header("authorization");
            if (request.hasHeader("idempotency-key")) r.idempotencyKey = request.header("idempotency-key");
            std::string body;
            {
                // `answer` is copied under the lock and sent after it, so a slow connection does
                // not block the test thread.
                std::lock_guard lock(mutex);
                received.push_back(std::move(r));
                body = answer;
            }
            // Same rule as in the table: no answer text means a 204.
            if (body.empty())
                conn.respond(204, {}, "");
            else
                conn.respond(200, {{"Content-Type", "application/json"}}, body);
        }
    }};
    std::unique_ptr<platform::HttpTransport> transport = platform::desktop::makeHttpTransport("zg-tests/1");
    MemoryStore store;
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<DevSession> session;
    std::unique_ptr<DevApi> dev;
};

} // namespace

TEST_F(DevApiWire, EveryEndpointAsTheServerReceivesIt) {
    std::optional<Result<DevUser>> signedIn;
    session->signIn("dana", "pw", "", [&](Result<DevUser> r) { signedIn = r; });
    ASSERT_TRUE(pumpUntil([&] { return signedIn.has_value(); }));
    ASSERT_TRUE(signedIn->has_value());

    for (std::span<const Endpoint> table : {std::span<const Endpoint>(kReads), std::span<const Endpoint>(kWrites)}) {
        for (const Endpoint& e : table) {
            SCOPED_TRACE(e.name);
            std::string result;
            auto got = receive(e, result);
            EXPECT_EQ(result, e.result);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->method, e.method);
            // The whole target is compared, query and percent-encoding included, so a path that
            // was decoded or folded on its way would differ.
            EXPECT_EQ(got->target, std::string("/v1") + e.path);
            EXPECT_EQ(got->body, e.body);
            EXPECT_EQ(got->contentType.has_value(), std::string(e.body).size() > 0);
            EXPECT_EQ(got->authorization, "Bearer dev-wire");
            EXPECT_FALSE(got->idempotencyKey);
        }
    }

    // Dots inside an identifier are no dot segment, and reach the server as they are.
    const Endpoint dotted{"dotted", [](DevApi& d, Done done) { d.metrics("...", shown<Metrics>(done, [](auto&) { return "ok"; })); },
                          "GET", "/dev/games/.../metrics", "", "{}", "ok"};
    std::string result;
    // Only the target matters here; `result` is filled because receive() needs a place for it and
    // is not compared.
    auto got = receive(dotted, result);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->target, "/v1/dev/games/.../metrics");
}
