/*
 * Drives a session object through sign-in, token adoption, registration and destruction, with a
 * scripted transport and an in-test key store in place of server and disk. A test installs a
 * handler that answers by request path, calls the session, waits until the callback has run, then
 * compares its result with the session's getters, the stored keys and the requests sent. State
 * changes heard by the fixture's own listener gather in `states`. Tests that loop reuse one
 * session, so they clear the transport's record after a round, and `states` where each round
 * compares it; otherwise counts would carry over.
 */
#include "tests/services/auth_fixture.h"

#include "core/main_queue.h"

#include <future>

namespace {

using nlohmann::json;
using zg::Error;
using zg::services::AuthState;
using zg::test::answer;
using zg::test::answerJson;
using zg::test::errorAnswer;
using zg::test::SentRequest;
using zg::test::tokenAnswer;
using zg::test::userJson;

class AuthSessionTest : public zg::test::AuthFixture {
protected:
    // Turns the callback form into a blocking call. The return value has two layers: the optional
    // tells whether the callback came, the Result inside tells whether the sign-in worked, which
    // is why callers write `*result` for success and `(*result)->id` for the user.
    std::optional<zg::Result<zg::model::User>> signIn(const std::string& login, const std::string& password,
                                                      const std::string& mfa = "") {
        std::optional<zg::Result<zg::model::User>> result;
        // The callback writes to a local by reference, so this function has to stay in the wait
        // below until the callback has run.
        session->signIn(login, password, mfa, [&](zg::Result<zg::model::User> r) { result = std::move(r); });
        EXPECT_FALSE(result.has_value()) << "never called inside signIn";
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result;
    }
};

TEST_F(AuthSessionTest, NothingIsHeldBeforeRestore) {
    EXPECT_EQ(session->state(), AuthState::Unknown);
    EXPECT_EQ(session->accessToken(), "");
    EXPECT_FALSE(session->user().has_value());
    EXPECT_FALSE(session->isOffline());
    EXPECT_EQ(session->signOutReason(), "");
    // Without a token the request is refused locally: the caller gets an error code and the
    // transport's record stays empty.
    auto result = api->requestSync("GET", "/me", nullptr, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "not_signed_in");
    EXPECT_TRUE(transport.sent().empty());
}

TEST_F(AuthSessionTest, ListenersSeeEachStateInOrderFromACopyOfTheList) {
    std::vector<std::string> calls;
    int late = 0;
    // Declared before the first listener because its lambda captures the variable by reference. It
    // is still 0 at that moment and holds the real id before any state change can use it.
    int second = 0;
    const int first = session->subscribe([&](AuthState s) {
        calls.push_back(std::string("first:") + zg::services::authStateName(s));
        if (s == AuthState::SigningIn) {
            // Added during a round: first called in the next one. Removed: still called now.
            late = session->subscribe([&](AuthState t) { calls.push_back(std::string("late:") + zg::services::authStateName(t)); });
            // Unsubscribes a listener that the running round has not reached yet, the case where
            // iterating over the live list would skip it.
            session->unsubscribe(second);
        }
    });
    second = session->subscribe([&](AuthState s) { calls.push_back(std::string("second:") + zg::services::authStateName(s)); });
    EXPECT_EQ(first, 2);  // the fixture holds id 1
    EXPECT_EQ(second, 3);

    transport.setHandler([](const SentRequest&, const auto&) { return errorAnswer(401, "invalid_credentials", "Wrong password."); });
    signIn("ann", "pw");
    // During signing_in the round covers the listeners present at its start, so "second" is called
    // although just removed and "late" is not, although just added. The signed_out round starts
    // from the updated list: "second" is gone and "late" follows "first".
    const std::vector<std::string> expected = {"first:signing_in", "second:signing_in", "first:signed_out",
                                               "late:signed_out"};
    EXPECT_EQ(calls, expected);
    session->unsubscribe(late);
    session->unsubscribe(12345);  // unknown ids are ignored
    // Ids so far are 1 for the fixture, 2 for first, 3 for second and 4 for late. Numbers 3 and 4
    // are free again by now, yet the next id is 5, so a stale id held by someone cannot remove a
    // newer listener.
    EXPECT_EQ(session->subscribe({}), 5) << "ids are never reused";
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SigningIn, AuthState::SignedOut}));
}

TEST_F(AuthSessionTest, SignInSendsTheLoginBodyAndAdoptsTheAnswer) {
    // With an empty code the body must leave `mfa_code` out altogether, not send it as an empty
    // string.
    for (const std::string mfa : {"", "123456"}) {
        SCOPED_TRACE(mfa);
        // The access token is built from the path that was asked, so finding "acc-/auth/login" in
        // the session later proves which answer it was taken from.
        transport.setHandler([](const SentRequest& r, const auto&) {
            return answerJson(200, tokenAnswer("acc-" + r.path(), "ref-1", userJson("u1", "Ann")));
        });
        // A leftover identity in the cache shows that signing in replaces it, not merely fills an
        // empty slot.
        store.set("cached_user", "stale");
        auto result = signIn("ann@example.com", "pa ss", mfa);
        ASSERT_TRUE(*result) << result->error().message;
        EXPECT_EQ((*result)->id, "u1");
        EXPECT_EQ((*result)->display_name, "Ann");

        const auto logins = transport.sentTo("/auth/login");
        ASSERT_EQ(logins.size(), 1u);
        json expected = {{"login", "ann@example.com"},
                         {"password", "pa ss"},
                         {"device_name", "Test Rig"},
                         {"platform", "linux-x64"}};
        if (!mfa.empty()) expected["mfa_code"] = mfa;
        EXPECT_EQ(logins[0].json(), expected);
        // In the second round the session already holds a token from the first, so this also shows
        // that a login request does not carry the old credential.
        EXPECT_FALSE(logins[0].header("Authorization").has_value());
        EXPECT_EQ(transport.count("/me"), 0u) << "the answer carried the user";

        EXPECT_EQ(session->state(), AuthState::SignedIn);
        EXPECT_EQ(session->accessToken(), "acc-/auth/login");
        EXPECT_EQ(store.text("refresh_token"), "ref-1");
        EXPECT_EQ(json::parse(*store.text("cached_user")), userJson("u1", "Ann"));
        // Comparing parsed JSON ignores spacing; comparing with dump() pins the exact stored text.
        EXPECT_EQ(*store.text("cached_user"), userJson("u1", "Ann").dump()) << "compact JSON";
        EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SigningIn, AuthState::SignedIn}));
        states.clear();
        transport.clear();
    }
}

TEST_F(AuthSessionTest, AnswerWithoutUserLoadsTheProfileWithTheNewToken) {
    // A missing `user` key and an explicit null must take the same path, the extra request to /me.
    for (bool nullUser : {false, true}) {
        SCOPED_TRACE(nullUser ? "user null" : "no user");
        transport.setHandler([&](const SentRequest& r, const auto&) {
            if (r.path() == "/me") return answerJson(200, userJson("u2", "Bo"));
            json body = tokenAnswer("new-access", "new-refresh");
            if (nullUser) body["user"] = nullptr;
            return answerJson(200, body);
        });
        auto result = signIn("bo", "pw");
        ASSERT_TRUE(*result) << result->error().message;
        EXPECT_EQ((*result)->id, "u2");
        const auto me = transport.sentTo("/me");
        ASSERT_EQ(me.size(), 1u);
        // The profile is loaded before the sign-in is reported, so the request has to use the
        // token from the answer just received.
        EXPECT_EQ(me[0].header("Authorization"), "Bearer new-access");
        EXPECT_EQ(session->user()->id, "u2");
        transport.clear();
    }
}

// A sign-in reported as failed leaves nothing behind: no stored session, no token in use.
TEST_F(AuthSessionTest, FailedSignInStoresAndHoldsNothing) {
    // `login` answers every path except /me, which gets `me`. The 500 given as `me` in the first
    // rows is a filler for flows expected to fail on the login answer itself. An empty `message`
    // means the text is not compared, just the code.
    struct Case {
        const char* name;
        zg::platform::HttpResponse login;
        zg::platform::HttpResponse me;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"mfa required", errorAnswer(401, "mfa_required", "Enter your code."), answer(500), "mfa_required",
         "Enter your code."},
        {"no refresh token", answerJson(200, {{"access_token", "a"}}), answer(500), "invalid_data",
         "malformed token response"},
        {"numeric token", answerJson(200, {{"access_token", 5}, {"refresh_token", "r"}}), answer(500), "invalid_data",
         "malformed token response"},
        {"not an object", answerJson(200, json::array()), answer(500), "invalid_data", "malformed token response"},
        {"unreadable user", answerJson(200, tokenAnswer("a", "r", json{{"handle", "x"}})), answer(500), "invalid_data",
         ""},
        {"profile fails", answerJson(200, tokenAnswer("a", "r")), answer(503), "invalid_data",
         "sign-in response without user"},
        {"profile unreadable", answerJson(200, tokenAnswer("a", "r")), answerJson(200, json::array()), "invalid_data",
         "sign-in response without user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.setHandler([&](const SentRequest& r, const auto&) { return r.path() == "/me" ? c.me : c.login; });
        auto result = signIn("ann", "pw");
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(result->error().message, c.message);
        }
        // The first round starts from Unknown and the later ones from SignedOut, yet each ends in
        // SignedOut and announces the same two states.
        EXPECT_EQ(session->state(), AuthState::SignedOut);
        EXPECT_EQ(session->accessToken(), "");
        EXPECT_FALSE(session->user().has_value());
        EXPECT_FALSE(store.text("refresh_token").has_value());
        EXPECT_FALSE(store.text("cached_user").has_value());
        EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SigningIn, AuthState::SignedOut}));
        states.clear();
        transport.clear();
    }
}

TEST_F(AuthSessionTest, SignInClearsTheLastSignOutReason) {
    // A refresh token in the store is enough for a refresh attempt; no sign-in has to come first.
    // The 401 from /auth/refresh then ends the session and leaves a reason behind.
    store.set("refresh_token", "old");
    transport.setHandler([](const SentRequest& r, const auto&) {
        if (r.path() == "/auth/refresh") return answer(401);
        return answerJson(200, tokenAnswer("a", "r", userJson("u1")));
    });
    ASSERT_FALSE(session->refreshAccessToken());
    EXPECT_EQ(session->signOutReason(), "session_expired");
    ASSERT_TRUE(*signIn("ann", "pw"));
    EXPECT_EQ(session->signOutReason(), "");
}

TEST_F(AuthSessionTest, StoreWriteFailuresDoNotFailTheSignIn) {
    // Both keys fail so that both warnings must appear: a failed token write must not keep the
    // identity write from being tried.
    store.failKey("refresh_token");
    store.failKey("cached_user");
    transport.setHandler([](const SentRequest&, const auto&) { return answerJson(200, tokenAnswer("a", "r", userJson("u1"))); });
    testing::internal::CaptureStderr();
    auto result = signIn("ann", "pw");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(*result);
    EXPECT_EQ(session->state(), AuthState::SignedIn);
    EXPECT_NE(err.find("cannot persist the session; it will not survive a restart: "), std::string::npos) << err;
    EXPECT_NE(err.find("cannot cache identity for offline mode: "), std::string::npos) << err;
}

TEST_F(AuthSessionTest, AdoptingAnotherAccountNeverKeepsThePreviousUser) {
    signedInAs("acc-a", "ref-a", "alice");
    // Only a profile request with bob's new token gets an answer. If the session asked with
    // alice's token, or kept alice because the response names no user, the checks below would
    // fail.
    transport.setHandler([](const SentRequest& r, const auto&) {
        if (r.path() == "/me" && r.header("Authorization") == "Bearer acc-b") return answerJson(200, userJson("bob"));
        return answer(500);
    });
    auto adopted = session->adoptTokenResponse(tokenAnswer("acc-b", "ref-b"));
    ASSERT_TRUE(adopted) << adopted.error().message;
    EXPECT_EQ(adopted->id, "bob");
    EXPECT_EQ(session->user()->id, "bob");
    EXPECT_EQ(json::parse(*store.text("cached_user"))["id"], "bob");
    EXPECT_EQ(store.text("refresh_token"), "ref-b");

    // When bob's profile cannot be had, carol's tokens are not taken at all.
    auto refused = session->adoptTokenResponse(tokenAnswer("acc-c", "ref-c"));
    // The handler answers 500 for "acc-c", so the refusal comes after the tokens were received.
    // Token, user and stored refresh token must all still be bob's, which means nothing is
    // replaced until the profile is known.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "sign-in response without user");
    EXPECT_EQ(session->accessToken(), "acc-b");
    EXPECT_EQ(session->user()->id, "bob");
    EXPECT_EQ(store.text("refresh_token"), "ref-b");
}

TEST_F(AuthSessionTest, AdoptTokenResponseAnnouncesOnlySignedIn) {
    // The refresh token is missing, so the response is malformed and must leave the state
    // untouched, Unknown included.
    ASSERT_FALSE(session->adoptTokenResponse(json{{"access_token", "a"}}));
    // Notifications are delivered through the queue; without this drain the empty `states` below
    // would prove nothing.
    drain();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(session->state(), AuthState::Unknown);
    EXPECT_FALSE(store.text("refresh_token").has_value());

    ASSERT_TRUE(session->adoptTokenResponse(tokenAnswer("a", "r", userJson("u1"))));
    drain();
    // Direct adoption skips SigningIn, which belongs to the signIn path.
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedIn}));
    EXPECT_EQ(session->state(), AuthState::SignedIn);
}

TEST_F(AuthSessionTest, RegistrationReadsOnlyTheNewUserId) {
    struct Case {
        zg::platform::HttpResponse response;
        // The expectation is a whole Result, so one comparison covers success and failure alike. A
        // numeric `user_id` such as 9 is a malformed response and is not turned into "9".
        zg::Result<std::string> expected;
    };
    const Case cases[] = {
        {answerJson(201, {{"user_id", "u9"}, {"email_sent", true}}), std::string("u9")},
        {answerJson(201, {{"user_id", 9}}),
         std::unexpected(Error(Error::Kind::InvalidData, "invalid_data", "malformed register response"))},
        {answerJson(201, json::array()),
         std::unexpected(Error(Error::Kind::InvalidData, "invalid_data", "malformed register response"))},
        {errorAnswer(409, "handle_taken", "That name is taken."),
         std::unexpected(Error(Error::Kind::Server, "handle_taken", "That name is taken.", 409))},
    };
    for (const auto& c : cases) {
        transport.setHandler([&](const SentRequest&, const auto&) { return c.response; });
        std::optional<zg::Result<std::string>> got;
        session->registerAccount("a@b.c", "pw", "ann", "Ann", [&](zg::Result<std::string> r) { got = std::move(r); });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
        EXPECT_EQ(*got, c.expected);
        const auto sent = transport.sentTo("/auth/register");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json(), (json{{"email", "a@b.c"}, {"password", "pw"}, {"handle", "ann"}, {"display_name", "Ann"}}));
        EXPECT_FALSE(sent[0].header("Authorization").has_value());
        transport.clear();
    }
    EXPECT_TRUE(states.empty()) << "registration does not sign in";
    EXPECT_EQ(session->state(), AuthState::Unknown);
}

TEST_F(AuthSessionTest, DestroyingTheSessionDuringSignInWaitsAndDeliversNothing) {
    // Holds the request inside the transport handler until the promise is fulfilled, so the
    // session is destroyed at a moment when its work is certainly still running.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> onNetwork{false};
    transport.setHandler([&](const SentRequest&, const auto&) {
        onNetwork = true;
        released.wait();
        return answerJson(200, tokenAnswer("a", "r", userJson("u1")));
    });
    bool called = false;
    session->signIn("ann", "pw", "", [&](auto) { called = true; });
    // Flushes the announcement made at the start of the sign-in, so that whatever shows up in
    // `states` after the clear was delivered during or after destruction.
    drain();
    states.clear();
    while (!onNetwork) std::this_thread::yield();
    // reset() blocks this thread until the request has finished, so another thread must let the
    // request go; fulfilling the promise after reset() would deadlock.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release.set_value();
    });
    session.reset();
    releaser.join();
    // Runs whatever the finished work may still have posted. The callback captures locals of this
    // test and must stay silent.
    zg::mainQueue().drain();
    EXPECT_FALSE(called);
    EXPECT_TRUE(states.empty());
    // The API object outlives the session and must fall back to refusing requests, not reach into
    // the destroyed one.
    auto after = api->requestSync("GET", "/me", nullptr, {});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().code, "not_signed_in");
}

TEST_F(AuthSessionTest, SecretsNeverReachTheLog) {
    const std::string password = "Pw-7c1e-never-logged";
    const std::string mfa = "914-never-logged";
    // Failing writes provoke warnings at points where the refresh token and the identity are at
    // hand.
    store.failKey("refresh_token");
    store.failKey("cached_user");
    transport.setHandler([&](const SentRequest& r, const auto&) -> zg::Result<zg::platform::HttpResponse> {
        // This first round fails late: the tokens have arrived, then /me answers 503. The handler
        // installed next adds a user, so the second round succeeds and goes on to a rejected /data
        // request, a refresh that times out and a logout that cannot connect.
        if (r.path() == "/auth/login") return answerJson(200, tokenAnswer("acc-secret-1", "ref-secret-1"));
        if (r.path() == "/me") return answer(503);
        if (r.path() == "/auth/logout") return zg::fail(Error::Kind::Network, "connect_failed", "connect: refused");
        return errorAnswer(401, "token_expired");
    });
    testing::internal::CaptureStderr();
    signIn("ann", password, mfa);
    transport.setHandler([&](const SentRequest& r, const auto&) -> zg::Result<zg::platform::HttpResponse> {
        if (r.path() == "/auth/login") return answerJson(200, tokenAnswer("acc-secret-1", "ref-secret-1", userJson("u")));
        if (r.path() == "/auth/logout") return zg::fail(Error::Kind::Network, "connect_failed", "connect: refused");
        if (r.path() == "/auth/refresh") return zg::fail(Error::Kind::Network, "timeout", "receive: timed out");
        return errorAnswer(401, "token_expired");
    });
    signIn("ann", password, mfa);
    (void)api->requestSync("GET", "/data", nullptr, {});
    bool out = false;
    session->signOut([&] { out = true; });
    waitFor([&] { return out; });
    const std::string err = testing::internal::GetCapturedStderr();
    // Guards against an empty pass: searching a log with no text in it would find no secrets
    // either.
    EXPECT_FALSE(err.empty()) << "the failures were logged";
    for (const std::string& secret : {password, mfa, std::string("acc-secret-1"), std::string("ref-secret-1")})
        EXPECT_EQ(err.find(secret), std::string::npos) << secret << " in:\n" << err;
}

} // namespace
