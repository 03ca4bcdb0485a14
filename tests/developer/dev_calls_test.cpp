// Authenticated developer calls: the bearer token, waiting for the single refresh, one
// resend after an expired token, and nothing crossing from one session into another.
#include "tests/developer/dev_fixture.h"

using namespace zg;
using namespace zg::test;
using nlohmann::json;

namespace {

// Puts authenticated calls on their way and checks which token each carried, how often it was sent
// and what came back, while sign-ins, refreshes and sign-outs happen around them. start() files
// each result under an index and answered() pumps until enough are in. Where timing matters a test
// holds a path, so that its request waits on a worker thread, and reads waiting() or busy() to
// know that the wanted stage is reached. Loops that change the session end each round by signing
// out and settling, so nothing runs into the next round.
class DevCallsTest : public DevFixture {
protected:
    explicit DevCallsTest(unsigned ioThreads = 8) : DevFixture(ioThreads) {}

    // Calls whose answers are collected by index.
    std::map<int, Result<json>> results;
    // Indexes must be unique between two clears of `results`: emplace keeps the first result of an
    // index, and a repeated one would not raise the size that answered() waits for.
    void start(int index, const std::string& path, json body = nullptr, std::string method = "GET",
               std::string key = {}) {
        session->call(method, path, std::move(body), [this, index](Result<json> r) { results.emplace(index, r); },
                      std::move(key));
    }
    // Waits for exactly `n` results since the last clear, not for `n` more.
    bool answered(std::size_t n) { return pumpUntil([&] { return results.size() == n; }); }
};

// The client's own refusal, made without a server's answer, hence no HTTP status.
const Error kNotSignedIn(Error::Kind::Unauthorized, "not_signed_in", "Not signed in");
// What waiting callers get when the refresh itself is refused. The platform's own code for that,
// "invalid_refresh", is not passed on to them.
const Error kExpired(Error::Kind::Unauthorized, "session_expired", "Your session has expired. Please sign in again.",
                     401);

} // namespace

TEST_F(DevCallsTest, RefusedAtOnceUnlessSignedInOrRestoring) {
    start(0, "/dev/orgs");
    ASSERT_EQ(results.size(), 1u) << "answered before call returns";
    EXPECT_EQ(results.at(0).error(), kNotSignedIn);

    // A password confirmation inside a running session: tokens are held, yet the
    // session is signing in.
    signedIn();
    // Holding the login keeps the session in its signing-in state while the next call is made.
    // TearDown() lets the held request go.
    held.hold("/auth/login");
    session->signIn("dana", "pw", "", [](auto) {});
    start(1, "/dev/orgs");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at(1).error(), kNotSignedIn);
    // A refused call must not be counted as busy, otherwise this would be 2.
    EXPECT_EQ(session->busy(), 1) << "only the sign-in is out";
    EXPECT_EQ(sentCount("/dev/orgs"), 0u);
}

TEST_F(DevCallsTest, EveryRequestCarriesTheDeveloperBearerOnly) {
    signedIn();
    ASSERT_TRUE(call("PATCH", "/dev/orgs/o1", {{"name", "Acme"}}).has_value());
    ASSERT_TRUE(call("DELETE", "/dev/orgs/o1/members/u1").has_value());
    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        int authorizations = 0;
        // Counted over the raw header list, because a lookup by name gives one value and would
        // hide a duplicate.
        for (const auto& [name, value] : request.headers) authorizations += name == "Authorization";
        EXPECT_EQ(authorizations, 1);
        EXPECT_EQ(request.header("Authorization"), "Bearer access-1");
        EXPECT_FALSE(request.header("Idempotency-Key"));
        EXPECT_EQ(request.timeoutMs, 20000);
    }
    EXPECT_EQ(sent[0].body, R"({"name":"Acme"})");
    // A null body is sent as nothing at all, not as the text "null", and so without a
    // Content-Type.
    EXPECT_EQ(sent[1].body, "");
    EXPECT_FALSE(sent[1].header("Content-Type"));
}

TEST_F(DevCallsTest, CallsDuringARestoreWaitForItsOneRefresh) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refresh refused" : "refresh answered");
        results.clear();
        transport.clear();
        store.set("developer_refresh_token", "refresh-0");
        {
            std::lock_guard lock(mutex);
            // The platform compares the refresh token it receives with this one. In the first
            // round both are "refresh-0"; in the second they differ and the refresh gets a 401.
            refreshToken = refused ? "another" : "refresh-0";
        }
        // Held before restore() starts, so the refresh cannot finish before the three calls are
        // queued behind it.
        held.hold("/auth/refresh");
        std::optional<bool> restored;
        session->restore([&](bool ok) { restored = ok; });
        for (int i = 0; i < 3; ++i) start(i, "/dev/games/g" + std::to_string(i));
        ASSERT_TRUE(pumpUntil([&] { return held.waiting("/auth/refresh") == 1; }));
        // Counts all paths: the one request is the refresh, which the transport has recorded
        // although it is still held.
        EXPECT_EQ(transport.sent().size(), 1u) << "nothing goes out before the tokens";
        held.release("/auth/refresh");
        ASSERT_TRUE(answered(3));
        // Waited for separately, since the order of the restore callback and the call results is
        // not fixed here.
        ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
        EXPECT_EQ(restored, !refused);
        EXPECT_EQ(sentCount("/auth/refresh"), 1u);
        for (int i = 0; i < 3; ++i) {
            const auto sent = transport.sentTo("/dev/games/g" + std::to_string(i));
            if (refused) {
                EXPECT_EQ(results.at(i).error(), kExpired);
                EXPECT_TRUE(sent.empty());
            } else {
                EXPECT_TRUE(results.at(i).has_value());
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + accessToken);
            }
        }
        session->signOut();
        settle();
    }
}

TEST_F(DevCallsTest, AnExpiredTokenIsRefreshedAndTheSameRequestSentOnce) {
    for (bool secondRefused : {false, true}) {
        SCOPED_TRACE(secondRefused ? "refused again" : "accepted after refresh");
        signedIn();
        // Copied now, because both expireAccessToken() and the refresh overwrite the platform's
        // token. In the first round the session holds access-1, the platform then accepts only
        // "access-expired", and the refresh issues access-2 for the resend.
        const std::string first = accessToken;
        expireAccessToken();
        // A scripted route skips the platform's token check, so the resend gets the same 401
        // although its token is new.
        if (secondRefused)
            answerWith("PUT /dev/games/g1/modes",
                       [](const SentRequest&) { return errorAnswer(401, "token_expired", "Token expired"); });
        std::optional<Result<json>> result;
        session->call("PUT", "/dev/games/g1/modes", json::array({{{"key", "duel"}}}),
                      [&](Result<json> r) { result = r; }, "key-123");
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        const auto sent = transport.sentTo("/dev/games/g1/modes");
        // Two in both rounds: a second token_expired goes to the caller and starts neither a third
        // send nor another refresh.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sentCount("/auth/refresh"), 1u);
        EXPECT_EQ(sent[1].method, "PUT");
        EXPECT_EQ(sent[1].body, sent[0].body);
        // The resend keeps the caller's key, so a server can recognise both as one request.
        EXPECT_EQ(sent[1].header("Idempotency-Key"), "key-123");
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + first);
        EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + accessToken);
        if (secondRefused)
            EXPECT_EQ(result->error(), Error(Error::Kind::Unauthorized, "token_expired", "Token expired", 401));
        else
            EXPECT_TRUE(result->has_value());
        answers.clear();
        session->signOut();
        settle();
    }
}

TEST_F(DevCallsTest, TwoExpiredCallsShareOneRefresh) {
    // The second 401 arrives while the refresh is out (it waits on it), or after it
    // (it finds a newer token and goes again at once).
    for (bool secondAfterRefresh : {false, true}) {
        SCOPED_TRACE(secondAfterRefresh ? "second 401 after the refresh" : "second 401 during the refresh");
        results.clear();
        signedIn();
        expireAccessToken();
        // Call b leaves with the old token and stays held, so the test decides when its 401 comes
        // back.
        held.hold("/dev/games/b");
        if (!secondAfterRefresh) held.hold("/auth/refresh");
        start(0, "/dev/games/a");
        start(1, "/dev/games/b");
        if (secondAfterRefresh) {
            // Call a goes all the way here, through 401, refresh and resend, before b is let go
            // with its old token.
            ASSERT_TRUE(answered(1));
            held.release("/dev/games/b");
        } else {
            ASSERT_TRUE(pumpUntil([&] { return held.waiting("/dev/games/b") == 1 && held.waiting("/auth/refresh") == 1; }));
            held.release("/dev/games/b");
            // Its 401 is in: only the refresh is still out, and b waits on it.
            ASSERT_TRUE(pumpUntil([&] { return session->busy() == 1; }));
            EXPECT_EQ(sentCount("/dev/games/b"), 1u);
            held.release("/auth/refresh");
        }
        ASSERT_TRUE(answered(2));
        EXPECT_TRUE(results.at(0).has_value());
        EXPECT_TRUE(results.at(1).has_value());
        // Each call is sent twice, once with the old and once with the new token, but both use the
        // same refresh. A second one would present a refresh token that the platform has already
        // replaced.
        EXPECT_EQ(sentCount("/auth/refresh"), 1u);
        EXPECT_EQ(sentCount("/dev/games/a"), 2u);
        EXPECT_EQ(sentCount("/dev/games/b"), 2u);
        session->signOut();
        settle();
    }
}

TEST_F(DevCallsTest, OtherRefusalsGoStraightToTheCaller) {
    signedIn();
    // Only a 401 with the code token_expired leads to a refresh; the 401 mfa_required here does
    // not. Answers without a body get a code and a message made from the status, such as not_found
    // and "Server returned HTTP 404".
    const struct {
        platform::HttpResponse answer;
        Error error;
    } cases[] = {
        {errorAnswer(401, "mfa_required", "Code needed"), Error(Error::Kind::Unauthorized, "mfa_required", "Code needed", 401)},
        {errorAnswer(403, "forbidden", "Only owners can change studio settings."),
         Error(Error::Kind::Server, "forbidden", "Only owners can change studio settings.", 403)},
        {answer(404), Error(Error::Kind::NotFound, "not_found", "Server returned HTTP 404", 404)},
        {errorAnswer(409, "conflict", "taken"), Error(Error::Kind::Server, "conflict", "taken", 409)},
        {answer(429), Error(Error::Kind::Server, "rate_limited", "Server returned HTTP 429", 429)},
    };
    for (const auto& c : cases) {
        answerWith("GET /dev/orgs", [&](const SentRequest&) { return c.answer; });
        transport.clear();
        EXPECT_EQ(call("GET", "/dev/orgs").error(), c.error);
        EXPECT_EQ(sentCount("/dev/orgs"), 1u);
        EXPECT_EQ(sentCount("/auth/refresh"), 0u);
    }
}

TEST_F(DevCallsTest, AnswersAfterSignOutStillReachTheCaller) {
    signedIn();
    held.hold("/dev/orgs");
    start(0, "/dev/orgs");
    ASSERT_TRUE(pumpUntil([&] { return held.waiting("/dev/orgs") == 1; }));
    session->signOut();
    // Signing out does not change which token the scripted platform accepts, so the held request
    // still gets a 200. Unlike a late token_expired, it needs nothing more from the session and
    // can be handed on.
    held.release("/dev/orgs");
    ASSERT_TRUE(answered(1));
    EXPECT_TRUE(results.at(0).has_value()) << "the portal drops late results on its side";
}

// The faults the session epoch mends: nothing of an ended or replaced session reaches
// the one held now.
TEST_F(DevCallsTest, ALateRefreshAnswerIsDropped) {
    const struct {
        const char* name;
        bool anotherDeveloper;  // else a plain sign-out
        bool refreshRefused;
    } cases[] = {
        {"after sign-out", false, false},
        {"refused after sign-out", false, true},
        {"after another developer signed in", true, false},
        {"refused after another developer signed in", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        // The round before may have left "eve" here.
        loginUser = devUserJson("dev-1", "dana");
        signedIn();
        expireAccessToken();
        const std::string danaRefresh = refreshToken;
        // Held requests pass the hold before they are answered, so this runs only after the
        // release, when a new sign-in may have replaced `refreshToken`. Hence the copy of dana's
        // token.
        answerWith("POST /auth/refresh", [this, &c, danaRefresh](const SentRequest& sent) {
            EXPECT_EQ(sent.json()["refresh_token"], danaRefresh);
            if (c.refreshRefused) return errorAnswer(401, "invalid_refresh");
            // These tokens do not go through issueTokens(), so the platform never accepts
            // "dana-late". If the session took it over, the call made as eve below would fail.
            return answerJson(200, {{"access_token", "dana-late"}, {"refresh_token", "dana-late-refresh"}});
        });
        held.hold("/auth/refresh");
        start(0, "/dev/games");
        ASSERT_TRUE(pumpUntil([&] { return held.waiting("/auth/refresh") == 1; }));

        session->signOut();
        if (c.anotherDeveloper) {
            loginUser = devUserJson("dev-2", "eve");
            // signIn() and not signedIn(), which would clear the transport's record that the send
            // count below relies on.
            ASSERT_TRUE(signIn("eve").has_value());
        }
        // Taken after the sign-out or new sign-in, so a difference later can only come from the
        // late answer. It is compared as an optional, so an absent token must stay absent too.
        const std::optional<std::string> storedBefore = store.text("developer_refresh_token");
        // Drops the changes caused by the sign-out and sign-in; whatever is recorded from here on
        // comes from the late answer.
        states.clear();
        held.release("/auth/refresh");
        ASSERT_TRUE(answered(1));
        ASSERT_TRUE(settle());

        EXPECT_EQ(store.text("developer_refresh_token"), storedBefore);
        EXPECT_TRUE(states.empty()) << "the held session was not touched";
        EXPECT_EQ(sentCount("/dev/games"), 1u) << "never resent into the session held now";
        if (c.anotherDeveloper) {
            EXPECT_EQ(session->state(), State::SignedIn);
            EXPECT_EQ(session->user()->handle, "eve");
            // The caller learns that the session was replaced, whether the refresh was accepted or
            // refused. After a plain sign-out it gets the ordinary not-signed-in error.
            EXPECT_EQ(results.at(0).error().code, "session_changed");
            // Shows that eve's session still works: this path has no script, so the platform
            // checks the token itself.
            ASSERT_TRUE(call("GET", "/dev/orgs").has_value());
            EXPECT_EQ(transport.sentTo("/dev/orgs").back().header("Authorization"), "Bearer " + accessToken);
        } else {
            EXPECT_EQ(session->state(), State::SignedOut);
            EXPECT_FALSE(session->hasAccessToken());
            EXPECT_EQ(results.at(0).error(), kNotSignedIn);
        }
        answers.clear();
        session->signOut();
        settle();
    }
}

TEST_F(DevCallsTest, AnExpiredCallIsNeverResentUnderAnotherDevelopersToken) {
    signedIn();
    held.hold("/dev/orgs/o1/members");
    // A write, where a resend would add the member in eve's name.
    start(0, "/dev/orgs/o1/members", {{"handle", "kim"}, {"role", "owner"}}, "POST");
    ASSERT_TRUE(pumpUntil([&] { return held.waiting("/dev/orgs/o1/members") == 1; }));
    // Meanwhile another developer signs in; the held call now meets a stale token.
    loginUser = devUserJson("dev-2", "eve");
    // Eve's sign-in issues access-2. The held request carries access-1, so once released it gets a
    // 401 token_expired, and the session must notice that the token it now holds belongs to
    // someone else.
    ASSERT_TRUE(signIn("eve").has_value());
    held.release("/dev/orgs/o1/members");
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(results.at(0).error().code, "session_changed");
    const auto sent = transport.sentTo("/dev/orgs/o1/members");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
    // Nor is eve's refresh token spent on dana's call.
    EXPECT_EQ(sentCount("/auth/refresh"), 0u);
}

TEST_F(DevCallsTest, ASecondSignInOfTheSameDeveloperKeepsCallsGoing) {
    signedIn();
    held.hold("/dev/orgs");
    start(0, "/dev/orgs");
    ASSERT_TRUE(pumpUntil([&] { return held.waiting("/dev/orgs") == 1; }));
    // The sign-in gives the same user id, dev-1, so the newer token may be used for the call that
    // left with access-1. Compare the test above, where the id changes.
    ASSERT_TRUE(signIn().has_value());  // the password confirmation before a studio is created
    held.release("/dev/orgs");
    ASSERT_TRUE(answered(1));
    EXPECT_TRUE(results.at(0).has_value());
    const auto sent = transport.sentTo("/dev/orgs");
    ASSERT_EQ(sent.size(), 2u) << "resent at once with the newer token";
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer access-2");
    EXPECT_EQ(sentCount("/auth/refresh"), 0u);
}

// One worker thread runs the requests in the order they were handed over.
class DevCallsOneWorker : public DevCallsTest {
protected:
    // The next test needs this twice: the held refresh blocks the only worker, so a later request
    // stays queued, and flushRequests() relies on the order.
    DevCallsOneWorker() : DevCallsTest(1) {}
};

TEST_F(DevCallsOneWorker, NoCallbackForADestroyedSession) {
    signedIn();
    expireAccessToken();
    held.hold("/auth/refresh");
    start(0, "/dev/games");  // answered 401, then waiting on the refresh
    ASSERT_TRUE(pumpUntil([&] { return held.waiting("/auth/refresh") == 1; }));
    start(1, "/dev/orgs");  // handed over, queued behind the refresh
    // The refresh and the queued /dev/orgs. The first call has had its 401 and only waits, so it
    // is not counted.
    EXPECT_EQ(session->busy(), 2);
    // The session goes while one call waits on the refresh and another is queued. The API client
    // lives on and still delivers both answers.
    session.reset();
    held.release("/auth/refresh");
    // Its request queues behind the other two and uses the client directly, not the session. Once
    // it is answered, theirs have been handled, so empty results mean dropped, not late.
    flushRequests();
    EXPECT_TRUE(results.empty());
    // The queued request is still sent; only its callback is dropped.
    EXPECT_EQ(sentCount("/dev/orgs"), 1u);
}
