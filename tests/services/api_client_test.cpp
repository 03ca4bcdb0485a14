/*
 * Checks how ApiClient builds requests, maps answers, refreshes tokens and shuts down, with a
 * scripted transport in place of the network. The transport's lambda picks the answer to a
 * request, and its list of sent requests shows what the client really put out. FakeTokens plays
 * the signed-in session, and its token and session number decide whether a 401 leads to a second
 * send. Synchronous tests read the returned result, while asynchronous ones start thread pools and
 * run the main queue themselves to receive callbacks.
 */
#include "services/api_client.h"

#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "tests/services/scripted_transport.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using nlohmann::json;
using zg::Error;
using zg::services::ApiClient;
using zg::services::ApiConfig;
using zg::services::RequestOptions;
using zg::test::answer;
using zg::test::answerJson;
using zg::test::errorAnswer;
using zg::test::ScriptedTransport;

// The default address is never connected to, because the scripted transport answers in its place.
// It only shows up as the prefix of the URLs that the tests compare.
ApiConfig config(std::string base = "http://127.0.0.1:9") {
    ApiConfig c;
    c.baseUrl = std::move(base);
    return c;
}

// A token source whose tokens the test controls; counts refreshes.
class FakeTokens final : public zg::services::TokenSource {
public:
    std::string accessToken() const override {
        std::lock_guard lock(mutex);
        return token;
    }
    zg::Result<std::string> refreshAccessToken() override {
        // Counted before the error check, so a failed refresh uses up a number too: one failure
        // followed by one success yields "fresh-2".
        ++refreshes;
        std::lock_guard lock(mutex);
        if (refreshError) return zg::fail(*refreshError);
        token = "fresh-" + std::to_string(refreshes.load());
        return token;
    }
    std::uint64_t session() const override {
        std::lock_guard lock(mutex);
        return sessionNumber;
    }
    // Replaces the token but leaves the session number alone, which is how a refresh done
    // elsewhere in the same session looks to the client.
    void set(std::string t) {
        std::lock_guard lock(mutex);
        token = std::move(t);
    }
    // Another sign-in: new tokens of another session.
    void signInAgain(std::string t) {
        std::lock_guard lock(mutex);
        token = std::move(t);
        // The changed number is what separates a new sign-in from a refresh: a 401 after set() is
        // sent again with the new token, a 401 after this call is not.
        ++sessionNumber;
    }
    mutable std::mutex mutex;
    std::string token;
    std::uint64_t sessionNumber = 1;
    // While this holds a value, refreshes fail with it and the token stays as it was.
    std::optional<Error> refreshError;
    std::atomic<int> refreshes{0};
};

TEST(ApiClientUrls, TrailingSlashesOfTheBaseAreDropped) {
    ScriptedTransport transport;
    for (const char* base : {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080///"}) {
        ApiClient client(transport, config(base));
        EXPECT_EQ(client.url("/games?q=a"), "http://127.0.0.1:8080/v1/games?q=a") << base;
    }
    // A base made of slashes alone is stripped down to an empty string, so the trimming has to
    // stop at the start of the text.
    ApiClient slashes(transport, config("///"));
    EXPECT_EQ(slashes.config().baseUrl, "");
}

TEST(ApiClientUrls, UrlEncodeKeepsOnlyUnreservedBytes) {
    // Encoding works byte by byte: é is two bytes in UTF-8 and becomes two escapes. A space turns
    // into %20 and not into a plus, and a literal plus is escaped as %2B, so the two cannot be
    // confused.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"1+1=2%", "1%2B1%3D2%25"},
        {"?&#", "%3F%26%23"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zg::services::urlEncode(in), out) << in;
}

TEST(ApiClientPipeline, HeadersGoInTheirFixedOrder) {
    ScriptedTransport transport([](const auto&, const auto&) { return answer(204); });
    ApiClient client(transport, config());
    FakeTokens tokens;
    tokens.set("tok");
    client.setTokenSource(&tokens);

    RequestOptions options;
    options.idempotencyKey = "key-1";
    // The caller's Accept does not replace the client's own one. Both are expected in the list
    // below, the caller's later.
    options.headers = {{"X-B", "2"}, {"Accept", "text/plain"}};
    options.timeoutMs = 1234;
    // An empty object is still a body: it is sent as "{}" with a Content-Type. The nullptr of the
    // next request means no body, so that one has neither.
    ASSERT_TRUE(client.requestSync("POST", "/orders", json::object(), options));
    ASSERT_TRUE(client.requestSync("GET", "/me", nullptr, RequestOptions{}));
    RequestOptions noAuth;
    noAuth.auth = false;
    ASSERT_TRUE(client.requestSync("POST", "/auth/login", {{"login", "é"}}, noAuth));

    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 3u);
    // The client's own headers come first, then the idempotency key, then the caller's headers in
    // the order given, and Authorization last. The lists are compared as sequences, so a mere
    // reordering fails the test.
    const zg::platform::HttpHeaderList first = {{"Accept", "application/json"}, {"Content-Type", "application/json"},
                                                {"Idempotency-Key", "key-1"},   {"X-B", "2"},
                                                {"Accept", "text/plain"},       {"Authorization", "Bearer tok"}};
    EXPECT_EQ(sent[0].headers, first);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].timeoutMs, 1234);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/v1/orders");
    const zg::platform::HttpHeaderList second = {{"Accept", "application/json"}, {"Authorization", "Bearer tok"}};
    EXPECT_EQ(sent[1].headers, second);
    EXPECT_EQ(sent[1].body, "");
    // This request set no timeout, so the default applies.
    EXPECT_EQ(sent[1].timeoutMs, 20000);
    const zg::platform::HttpHeaderList third = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    EXPECT_EQ(sent[2].headers, third);
    EXPECT_EQ(sent[2].body, "{\"login\":\"\xC3\xA9\"}");
    // The token source was declared after the client and is therefore destroyed first. Detaching
    // it keeps the client from holding a dangling pointer in its destructor.
    client.setTokenSource(nullptr);
}

TEST(ApiClientPipeline, AnswersMapToValuesOrErrors) {
    struct Case {
        zg::platform::HttpResponse response;
        bool ok;
        json value;
        Error error;
    };
    // An empty body counts as success with a null value, for 200 as well as 204. Text that is not
    // JSON is an error even under status 200, and so is a valid object followed by a comment. A
    // failing status is judged before its body, so the HTML page under 503 gives a Server error
    // and not invalid_json.
    const Case cases[] = {
        {answer(204), true, nullptr, {}},
        {answer(200), true, nullptr, {}},
        {answer(200, R"({"a":[1,2]})"), true, {{"a", {1, 2}}}, {}},
        {answer(200, "hello"), false, {}, Error(Error::Kind::InvalidData, "invalid_json", "Server sent malformed JSON")},
        {answer(200, "{\"a\":1} // c"), false, {}, Error(Error::Kind::InvalidData, "invalid_json", "Server sent malformed JSON")},
        {errorAnswer(404, "game_not_found", "No such game."), false, {},
         Error(Error::Kind::NotFound, "game_not_found", "No such game.", 404)},
        {answer(503, "<html>down</html>"), false, {}, Error(Error::Kind::Server, "internal", "Server returned HTTP 503", 503)},
    };
    for (const auto& c : cases) {
        ScriptedTransport transport([&](const auto&, const auto&) { return c.response; });
        ApiClient client(transport, config());
        RequestOptions options;
        // No token source is set here, so with auth left on these requests would end as
        // "not_signed_in" before reaching the transport.
        options.auth = false;
        auto result = client.requestSync("GET", "/x", nullptr, options);
        SCOPED_TRACE(c.response.status);
        ASSERT_EQ(result.has_value(), c.ok) << (result ? result->dump() : result.error().message);
        if (c.ok)
            EXPECT_EQ(*result, c.value);
        else
            EXPECT_EQ(result.error(), c.error);
    }
}

TEST(ApiClientErrors, StatusTableAndServerBodies) {
    struct Case {
        int status;
        std::string body;
        Error expected;
    };
    // The status alone picks the kind: 401 is Unauthorized, 404 is NotFound and the other statuses
    // here are Server. Code and message are taken from the body independently, and a missing one
    // falls back to the status: a 404 with only a code keeps "no_such_user" but gets "Server
    // returned HTTP 404". A value that is empty or not a string counts as missing, as with code 7
    // or "". Statuses without a name of their own become "http_" plus the number, such as
    // http_418.
    const Case cases[] = {
        {503, "<html></html>", Error(Error::Kind::Server, "internal", "Server returned HTTP 503", 503)},
        {401, "", Error(Error::Kind::Unauthorized, "unauthorized", "Server returned HTTP 401", 401)},
        {401, R"({"error":{"code":"token_expired","message":"Token expired."}})",
         Error(Error::Kind::Unauthorized, "token_expired", "Token expired.", 401)},
        {404, R"({"error":{"code":"no_such_user"}})",
         Error(Error::Kind::NotFound, "no_such_user", "Server returned HTTP 404", 404)},
        {429, R"({"error":{"message":"Slow down."}})", Error(Error::Kind::Server, "rate_limited", "Slow down.", 429)},
        {418, "", Error(Error::Kind::Server, "http_418", "Server returned HTTP 418", 418)},
        {302, "", Error(Error::Kind::Server, "http_302", "Server returned HTTP 302", 302)},
        {400, "", Error(Error::Kind::Server, "invalid_request", "Server returned HTTP 400", 400)},
        {403, "", Error(Error::Kind::Server, "forbidden", "Server returned HTTP 403", 403)},
        {409, "", Error(Error::Kind::Server, "conflict", "Server returned HTTP 409", 409)},
        {412, "", Error(Error::Kind::Server, "precondition_failed", "Server returned HTTP 412", 412)},
        {413, "", Error(Error::Kind::Server, "payload_too_large", "Server returned HTTP 413", 413)},
        {426, "", Error(Error::Kind::Server, "upgrade_required", "Server returned HTTP 426", 426)},
        {500, "", Error(Error::Kind::Server, "internal", "Server returned HTTP 500", 500)},
        {400, R"({"error":"bad"})", Error(Error::Kind::Server, "invalid_request", "Server returned HTTP 400", 400)},
        {400, R"({"error":{"code":7,"message":["x"]}})",
         Error(Error::Kind::Server, "invalid_request", "Server returned HTTP 400", 400)},
        {409, R"({"error":{"code":""}})", Error(Error::Kind::Server, "conflict", "Server returned HTTP 409", 409)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApiClient::errorFromResponse(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(ApiClientRefresh, ExpiredTokenIsRefreshedOnceAndTheRequestSentAgain) {
    // 401 without a body maps to "unauthorized", which counts as expired too.
    for (auto first : {errorAnswer(401, "token_expired"), answer(401)}) {
        ScriptedTransport transport([&](const zg::test::SentRequest& r, const auto&) {
            // The answer depends on the token and not on the send count, so the call can succeed
            // only if the second send really carries a different token.
            if (r.header("Authorization") == "Bearer old") return first;
            return answerJson(200, {{"ok", true}});
        });
        ApiClient client(transport, config());
        FakeTokens tokens;
        tokens.set("old");
        client.setTokenSource(&tokens);
        RequestOptions options;
        // The resend must keep this key and the same body, so that a server can recognise both
        // sends as one order.
        options.idempotencyKey = "same";
        auto result = client.requestSync("POST", "/orders", {{"a", 1}}, options);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(tokens.refreshes.load(), 1);
        const auto sent = transport.sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].header("Authorization"), "Bearer fresh-1");
        EXPECT_EQ(sent[1].header("Idempotency-Key"), "same");
        EXPECT_EQ(sent[1].body, sent[0].body);
        client.setTokenSource(nullptr);
    }
}

TEST(ApiClientRefresh, OnlyOneResendAndNoRefreshOutsideTheRule) {
    struct Case {
        const char* name;
        zg::platform::HttpResponse response;
        bool auth;
        int sends;
        int refreshes;
        std::string code;
    };
    // One response answers the first send and any resend alike, so the first case would go on
    // forever if refreshing were not limited to once per request. The others show what a refresh
    // requires: status 401, a code that means expired, and a request that uses auth. A 403
    // carrying "token_expired" does not qualify.
    const Case cases[] = {
        {"second 401 is returned", answer(401), true, 2, 1, "unauthorized"},
        {"other 401 code", errorAnswer(401, "mfa_required"), true, 1, 0, "mfa_required"},
        {"no auth", errorAnswer(401, "token_expired"), false, 1, 0, "token_expired"},
        {"403 is final", errorAnswer(403, "token_expired"), true, 1, 0, "token_expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport transport([&](const auto&, const auto&) { return c.response; });
        ApiClient client(transport, config());
        FakeTokens tokens;
        tokens.set("old");
        client.setTokenSource(&tokens);
        RequestOptions options;
        options.auth = c.auth;
        auto result = client.requestSync("GET", "/me", nullptr, options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(transport.sent().size(), static_cast<std::size_t>(c.sends));
        EXPECT_EQ(tokens.refreshes.load(), c.refreshes);
        client.setTokenSource(nullptr);
    }
}

TEST(ApiClientRefresh, TokenRefreshedByAnotherThreadIsUsedWithoutASecondRefresh) {
    // Declared before the transport because the lambda captures it by reference, so it outlives
    // the lambda.
    FakeTokens tokens;
    tokens.set("old");
    ScriptedTransport transport([&](const zg::test::SentRequest& r, const auto&) {
        if (r.header("Authorization") == "Bearer old") {
            // Runs inside the first send, after the client has read "old". By the time the 401 is
            // handled the source holds a different token under the same session number, so the
            // resend uses that token and no refresh is needed.
            tokens.set("other");  // someone refreshed while this request was on the network
            return errorAnswer(401, "token_expired");
        }
        return answer(204);
    });
    ApiClient client(transport, config());
    client.setTokenSource(&tokens);
    ASSERT_TRUE(client.requestSync("GET", "/me", nullptr, {}));
    EXPECT_EQ(tokens.refreshes.load(), 0);
    ASSERT_EQ(transport.sent().size(), 2u);
    EXPECT_EQ(transport.sent()[1].header("Authorization"), "Bearer other");
    client.setTokenSource(nullptr);
}

TEST(ApiClientRefresh, ARefusalUnderASessionThatEndedIsNeverSentAgainWithTheNextOne) {
    // The player signed out, or another account signed in, while the request was out: its
    // 401 is the answer, and neither the new account's token nor a refresh is spent on it.
    for (bool signedOut : {true, false}) {
        SCOPED_TRACE(signedOut ? "signed out" : "another account");
        FakeTokens tokens;
        tokens.set("old");
        ScriptedTransport transport([&](const zg::test::SentRequest& r, const auto&) {
            if (r.header("Authorization") == "Bearer old") {
                // Raises the session number from 1 to 2 while the request is out. In the
                // signed-out case the token is empty as well, which within an unchanged session
                // would call for a refresh.
                tokens.signInAgain(signedOut ? "" : "other-account");
                return errorAnswer(401, "token_expired");
            }
            // Reached only by a second send, which would turn the result into a success and fail
            // the test.
            return answer(204);
        });
        ApiClient client(transport, config());
        client.setTokenSource(&tokens);
        auto result = client.requestSync("GET", "/library", nullptr, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, "token_expired");
        EXPECT_EQ(transport.sent().size(), 1u);
        EXPECT_EQ(tokens.refreshes.load(), 0);
        client.setTokenSource(nullptr);
    }
}

TEST(ApiClientRefresh, NothingIsSentWithoutAUsableToken) {
    ScriptedTransport transport([](const auto&, const auto&) { return answer(204); });
    ApiClient client(transport, config());
    // With no token source at all the request is refused locally, and no refresh can be tried.
    auto noSession = client.requestSync("GET", "/me", nullptr, {});
    ASSERT_FALSE(noSession);
    EXPECT_EQ(noSession.error(), Error(Error::Kind::Unauthorized, "not_signed_in", "Not signed in"));

    FakeTokens tokens;  // holds no token and its refresh fails
    tokens.refreshError = Error(Error::Kind::Network, "timeout", "connect: timed out");
    client.setTokenSource(&tokens);
    auto failed = client.requestSync("GET", "/me", nullptr, {});
    ASSERT_FALSE(failed);
    // The refresh's own error is handed on unchanged, so a caller can tell a network failure from
    // being signed out.
    EXPECT_EQ(failed.error(), *tokens.refreshError);
    EXPECT_TRUE(transport.sent().empty());

    tokens.refreshError.reset();  // an empty token triggers a refresh before the first send
    ASSERT_TRUE(client.requestSync("GET", "/me", nullptr, {}));
    ASSERT_EQ(transport.sent().size(), 1u);
    // The number is 2 because the failed refresh above was counted as the first.
    EXPECT_EQ(transport.sent()[0].header("Authorization"), "Bearer fresh-2");
    client.setTokenSource(nullptr);
}

TEST(ApiClientAsync, CallbackRunsLaterOnTheMainThread) {
    // Declared before the client, so the worker threads still exist while the client is being
    // destroyed.
    zg::test::Pools pools;
    ScriptedTransport transport([](const auto&, const auto&) { return answerJson(200, {{"n", 1}}); });
    ApiClient client(transport, config());
    std::optional<zg::Result<json>> got;
    std::thread::id ranOn;
    RequestOptions options;
    options.auth = false;
    client.request("GET", "/x", nullptr, [&](zg::Result<json> r) {
        got = std::move(r);
        ranOn = std::this_thread::get_id();
    }, options);
    // Holds even if the worker has already finished, because the callback waits in the main queue
    // until this thread pumps it.
    EXPECT_FALSE(got.has_value()) << "never called inside request";
    ASSERT_TRUE(zg::test::pumpUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    EXPECT_EQ((**got)["n"], 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ApiClientAsync, RequestAfterThePoolStoppedAnswersShuttingDown) {
    // Starting and then stopping the pools leaves them refusing work, which is the state under
    // test.
    zg::initThreadPools(1, 1);
    zg::shutdownThreadPools();
    ScriptedTransport transport;
    ApiClient client(transport, config());
    std::optional<zg::Result<json>> got;
    testing::internal::CaptureStderr();
    // Auth is on by default and no token source is set, yet the expected error is "shutting_down":
    // the refusal comes from scheduling, before the token is looked at.
    client.request("GET", "/x", nullptr, [&](zg::Result<json> r) { got = std::move(r); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot schedule background work"), std::string::npos);
    // Even this immediate refusal goes through the main queue, so callers can rely on the callback
    // not running inside request().
    EXPECT_FALSE(got.has_value());
    zg::mainQueue().drain();
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error(), Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"));
    EXPECT_TRUE(transport.sent().empty());
}

// Waits like a slow server until the request's cancel flag is raised.
zg::Result<zg::platform::HttpResponse> waitForCancel(const zg::platform::HttpRequest& request,
                                                     std::atomic<int>& waiting) {
    // Raised before the wait begins, so a test that sees the count reach 2 knows that two
    // transfers are inside the transport.
    ++waiting;
    while (!request.cancel.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return zg::fail(Error::Kind::Cancelled, "cancelled", "request cancelled");
}

TEST(ApiClientAsync, DestroyingTheClientAbortsSlowTransfersAndDeliversNothing) {
    zg::test::Pools pools(2, 1);
    std::atomic<int> waiting{0};
    ScriptedTransport transport([&](const auto&, const auto& request) { return waitForCancel(request, waiting); });
    // Held by pointer so that the test can destroy the client while its transfers are still
    // hanging.
    auto client = std::make_unique<ApiClient>(transport, config());
    std::atomic<int> callbacks{0};
    RequestOptions options;
    options.auth = false;
    // Two transfers hang on the "server", two more wait in the pool's queue.
    for (int i = 0; i < 4; ++i) client->request("GET", "/slow", nullptr, [&](auto) { ++callbacks; }, options);
    while (waiting.load() < 2) std::this_thread::yield();
    client.reset();  // returns once the aborted transfers and the queued ones have ended
    // Gives any callback left in the queue its chance to run, since without this the zero below
    // would prove nothing.
    zg::mainQueue().drain();
    EXPECT_EQ(callbacks.load(), 0);
}

TEST(ApiClientAsync, CancelAllAbortsRunningTransfersBeforeThePoolsAreJoined) {
    zg::test::Pools pools(2, 1);
    std::atomic<int> waiting{0};
    ScriptedTransport transport([&](const auto&, const auto& request) { return waitForCancel(request, waiting); });
    ApiClient client(transport, config());
    // Needs no lock, because the callbacks run on this thread during the drain below.
    std::vector<zg::Result<json>> results;
    RequestOptions options;
    options.auth = false;
    for (int i = 0; i < 3; ++i)
        client.request("GET", "/slow", nullptr, [&](zg::Result<json> r) { results.push_back(std::move(r)); }, options);
    while (waiting.load() < 2) std::this_thread::yield();
    // Has to come before the pool's shutdown, which waits for its workers, and these leave the
    // transport only once their cancel flag is raised. Unlike destroying the client, this still
    // delivers a result to each callback.
    client.cancelAll();
    zg::ioPool()->shutdown();  // joins; would hang if the transfers were not aborted
    // The workers have been joined, so the results are already queued and one drain collects the
    // two aborted transfers and the one that was still waiting for a thread.
    zg::mainQueue().drain();
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Error::Kind::Cancelled);
    }
    // After cancelAll the client also refuses new raw exchanges, although it still exists.
    zg::platform::HttpRequest raw;
    raw.url = "/after";
    auto refused = client.send(raw);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "shutting_down");
}

TEST(ApiClientSend, RawExchangeIsPassedThroughUntouched) {
    ScriptedTransport transport([](const zg::test::SentRequest& r, const auto&) {
        return r.url.find("missing") != std::string::npos ? answer(404, "nope") : answer(200, "bytes");
    });
    ApiClient client(transport, config());
    FakeTokens tokens;
    tokens.set("secret");
    client.setTokenSource(&tokens);

    zg::platform::HttpRequest relative;
    // A path starting with a slash gets the base URL and /v1 in front, while the absolute URL
    // further down is used as it stands.
    relative.url = "/content/missing";
    auto notFound = client.send(relative);
    // For send(), an HTTP error status is still a completed exchange: the 404 comes back as a
    // response with its body, not as an Error.
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->status, 404);
    EXPECT_EQ(notFound->body, "nope");

    zg::platform::HttpRequest absolute;
    absolute.url = "http://127.0.0.1:7/image.png";
    absolute.headers = {{"Range", "bytes=0-1"}};
    ASSERT_TRUE(client.send(absolute));

    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/v1/content/missing");
    // Although a token is available, raw requests get neither Authorization nor the default
    // Accept. This also keeps the token away from the other address used below.
    EXPECT_TRUE(sent[0].headers.empty());
    EXPECT_EQ(sent[1].url, "http://127.0.0.1:7/image.png");
    EXPECT_EQ(sent[1].headers, absolute.headers);
    client.setTokenSource(nullptr);
}

} // namespace
