// The developer session's sign-in, restore, refresh and sign-out over the real API
// client, with every request as the transport received it.
#include "tests/developer/dev_fixture.h"

using namespace zg;
using namespace zg::test;
using features::developer::DevUser;
using features::developer::parseDevUser;
using nlohmann::json;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class DevSessionTest : public DevFixture {};

} // namespace

TEST_F(DevSessionTest, SignInSendsTheDeveloperAudienceAndKeepsItsOwnRefreshToken) {
    // Created before the sign-in so that the lines logged during it are captured, both for the
    // expected message and for the search for secrets.
    LogCapture log;
    auto user = signIn("dana@example.test");
    ASSERT_TRUE(user.has_value()) << user.error().message;
    EXPECT_EQ(user->handle, "dana");
    EXPECT_EQ(session->state(), State::SignedIn);
    EXPECT_EQ(states, (std::vector<State>{State::SigningIn, State::SignedIn}));
    // A finished sign-in must leave no work counted as open.
    EXPECT_EQ(session->busy(), 0);

    const auto sent = transport.sentTo("/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Compared as exact text: nlohmann::json writes object keys in sorted order, so the string is
    // stable. Any added field breaks it, and it also shows that no mfa_code is sent when no code
    // was given.
    EXPECT_EQ(sent[0].body, R"({"audience":"developer","device_name":"Dev Rig","login":"dana@example.test",)"
                            R"("password":"correct horse","platform":"linux-x64"})");
    EXPECT_FALSE(sent[0].header("Authorization")) << "the launcher's token never goes with a developer sign-in";
    EXPECT_EQ(store.text("developer_refresh_token"), "refresh-1");
    EXPECT_FALSE(store.text("refresh_token")) << "the player's entry is not the developer's";
    const std::string logged = log.text();
    EXPECT_NE(logged.find("INFO  [devsession] signed in as @dana (developer audience)"), std::string::npos) << logged;
    // The access token, the refresh token and the password must not reach the log in any line, not
    // just in the one checked above.
    for (const char* secret : {"access-1", "refresh-1", "correct horse"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;

    // Forgets the first login, so at(0) below is the second one. This time a code is given and has
    // to appear as mfa_code.
    transport.clear();
    ASSERT_TRUE(signIn("dana", "123456").has_value());
    EXPECT_EQ(transport.sentTo("/auth/login").at(0).json()["mfa_code"], "123456");
}

TEST_F(DevSessionTest, AFailedSignInStoresNothingAndAdoptsNothing) {
    // The first three rows are refusals whose code, message and status are passed on; 401 becomes
    // Unauthorized while 403 becomes Server. The others are 200 answers with unusable content,
    // reported as invalid_data without a status. A user that is absent, null or text counts as no
    // user, whereas an object lacking its handle counts as malformed.
    const struct {
        const char* name;
        platform::HttpResponse answer;
        Error error;
    } cases[] = {
        {"wrong password", errorAnswer(401, "unauthorized", "Wrong login or password"),
         Error(Error::Kind::Unauthorized, "unauthorized", "Wrong login or password", 401)},
        {"code needed", errorAnswer(401, "mfa_required", "Enter your code"),
         Error(Error::Kind::Unauthorized, "mfa_required", "Enter your code", 401)},
        {"unverified", errorAnswer(403, "email_unverified", "Verify first"),
         Error(Error::Kind::Server, "email_unverified", "Verify first", 403)},
        {"token not text", answer(200, R"({"access_token": 5, "refresh_token": "r", "user": {"id": "u", "handle": "h"}})"),
         Error(Error::Kind::InvalidData, "invalid_data", "malformed token response")},
        {"user without handle", answer(200, R"({"access_token": "a", "refresh_token": "r", "user": {"id": "u"}})"),
         Error(Error::Kind::InvalidData, "invalid_data", "malformed user object")},
        {"no user", answer(200, R"({"access_token": "a", "refresh_token": "r"})"),
         Error(Error::Kind::InvalidData, "invalid_data", "sign-in response without user")},
        {"null user", answer(200, R"({"access_token": "a", "refresh_token": "r", "user": null})"),
         Error(Error::Kind::InvalidData, "invalid_data", "sign-in response without user")},
        {"user as text", answer(200, R"({"access_token": "a", "refresh_token": "r", "user": "dana"})"),
         Error(Error::Kind::InvalidData, "invalid_data", "sign-in response without user")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith("POST /auth/login", [&](const SentRequest&) { return c.answer; });
        // One session goes through all rows, so the recorded states are cleared to leave just this
        // attempt's.
        states.clear();
        auto result = signIn();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(states, (std::vector<State>{State::SigningIn, State::SignedOut}));
        // Several rows carry a valid token pair beside a bad user. Neither token may be stored or
        // held, so the whole answer has to be checked before any part is adopted.
        EXPECT_FALSE(store.text("developer_refresh_token"));
        EXPECT_FALSE(session->hasAccessToken());
        EXPECT_FALSE(session->user());
        EXPECT_EQ(call("GET", "/dev/orgs").error().code, "not_signed_in");
    }
}

TEST_F(DevSessionTest, APasswordConfirmationWithoutUserKeepsTheDeveloperAndTakesTheNewTokens) {
    signedIn();
    // The same kind of answer fails for a signed-out session in the test above. Here a user is
    // already known, so the missing one is accepted and dev-1 stays.
    answerWith("POST /auth/login", [this](const SentRequest&) { return answerJson(200, issueTokens(std::nullopt)); });
    auto user = signIn();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->id, "dev-1");
    EXPECT_EQ(session->state(), State::SignedIn);
    // The first sign-in issued access-1 and refresh-1, the second access-2 and refresh-2. Store
    // and request header must both have moved on to the second pair.
    EXPECT_EQ(store.text("developer_refresh_token"), "refresh-2");
    ASSERT_TRUE(call("GET", "/dev/orgs").has_value());
    EXPECT_EQ(transport.sentTo("/dev/orgs").at(0).header("Authorization"), "Bearer access-2");
}

TEST_F(DevSessionTest, RestoreWithNothingOrAnUnreadableStore) {
    for (bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "unreadable" : "nothing stored");
        if (unreadable) store.failKey("developer_refresh_token");
        states.clear();
        LogCapture log;
        std::optional<bool> result;
        session->restore([&](bool ok) { result = ok; });
        // Nothing is pumped between the call and this check, so the callback must have run inside
        // restore().
        ASSERT_EQ(result, false) << "answered before restore returns";
        // SignedOut alone, without Restoring before it: that state appears when there is a stored
        // token to exchange, and here no request is sent either.
        EXPECT_EQ(states, (std::vector<State>{State::SignedOut}));
        EXPECT_TRUE(transport.sent().empty());
        const std::string text = log.text();
        if (unreadable)
            EXPECT_NE(text.find("WARN  [devsession] cannot read the stored session: unseal: damaged"), std::string::npos)
                << text;
        else
            EXPECT_EQ(text.find("devsession"), std::string::npos) << text;
    }
}

TEST_F(DevSessionTest, RestoreExchangesTheStoredToken) {
    signedIn();
    // Destroying the session drops what it held in memory, so the new one has nothing but the
    // store to start from.
    session.reset();
    session = std::make_unique<features::developer::DevSession>(*api, store);
    // onChange belongs to the session object, so the replacement needs its own before states are
    // recorded again.
    session->onChange = [this] { states.push_back(session->state()); };
    states.clear();

    // The refresh answer names no user: signed in, but no admin screens.
    LogCapture log;
    ASSERT_TRUE(restored());
    EXPECT_EQ(states, (std::vector<State>{State::Restoring, State::SignedIn}));
    EXPECT_FALSE(session->user());
    EXPECT_EQ(transport.sentTo("/auth/refresh").at(0).body, R"({"refresh_token":"refresh-1"})");
    // The exchange replaces the token: refresh-1 was sent and refresh-2 is stored in its place.
    EXPECT_EQ(store.text("developer_refresh_token"), "refresh-2");
    EXPECT_NE(log.text().find("developer session restored for @?"), std::string::npos);
    EXPECT_TRUE(call("GET", "/dev/games").has_value());
}

TEST_F(DevSessionTest, RestoreFailures) {
    // What decides is whether the server refused the token. A refusal erases the stored key and
    // logs the session as expired; a network failure or a 503 keeps the key and logs a warning.
    // The refused row expects SignedOut twice, since the listener is called for it two times.
    const struct {
        const char* name;
        std::optional<platform::HttpResponse> answer;  // none: the network fails
        const char* stored;
        const char* notice;
        bool keyKept;
        bool warned;
        std::vector<State> states;
    } cases[] = {
        {"empty stored value", answerJson(200, {}), "", "Not signed in", true, true,
         {State::Restoring, State::SignedOut}},
        {"refresh refused", errorAnswer(401, "invalid_refresh"), "r-old",
         "Your session has expired. Please sign in again.", false, false,
         {State::Restoring, State::SignedOut, State::SignedOut}},
        {"network", std::nullopt, "r-old", "connection refused", true, true, {State::Restoring, State::SignedOut}},
        {"server error", errorAnswer(503, "maintenance", "Back soon"), "r-old", "Back soon", true, true,
         {State::Restoring, State::SignedOut}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, because the refused one leaves the store without the key.
        store.set("developer_refresh_token", c.stored);
        // The return type is spelled out because the two branches return different types, a
        // failure and a response, and the lambda could not deduce a common one.
        answerWith("POST /auth/refresh", [&](const SentRequest&) -> Result<platform::HttpResponse> {
            if (!c.answer) return fail(Error::Kind::Network, "network", "connection refused");
            return *c.answer;
        });
        states.clear();
        LogCapture log;
        EXPECT_FALSE(restored());
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(session->notice(), c.notice);
        // Checks that the entry exists, not what it contains, so a stored empty value still counts
        // as kept.
        EXPECT_EQ(store.text("developer_refresh_token").has_value(), c.keyKept);
        const std::string text = log.text();
        EXPECT_EQ(text.find(std::string("cannot restore the developer session: ") + c.notice) != std::string::npos,
                  c.warned)
            << text;
        // Tied to keyKept: the expiry message must appear exactly when the key was erased.
        EXPECT_EQ(text.find("developer session expired or revoked") != std::string::npos, !c.keyKept) << text;
    }
    // A token kept after a passing failure is tried again by the next restore.
    answers.clear();
    {
        // The inner block gives the lock back before restored() starts a request and waits for its
        // answer.
        std::lock_guard lock(mutex);
        refreshToken = "r-old";
    }
    EXPECT_TRUE(restored());
}

TEST_F(DevSessionTest, ConcurrentRefreshesShareOneRequest) {
    signedIn();
    // Keeps the first refresh open until the other two calls have been made; otherwise a quick
    // answer could let a later call start a request of its own.
    held.hold("/auth/refresh");
    std::vector<std::pair<int, Result<void>>> results;
    // Takes i by value, since the callbacks run after the loop has moved on. The stored number
    // later shows the order in which the waiters were answered.
    for (int i = 0; i < 3; ++i) session->refresh([&, i](Result<void> r) { results.emplace_back(i, r); });
    EXPECT_TRUE(session->refreshing());
    ASSERT_TRUE(pumpUntil([&] { return held.waiting("/auth/refresh") == 1; }));
    held.release("/auth/refresh");
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(sentCount("/auth/refresh"), 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].first, i);
        EXPECT_TRUE(results[i].second.has_value());
    }
    EXPECT_FALSE(session->refreshing());

    // Without a refresh token every waiter hears so, in order, before refresh returns.
    session->signOut();
    results.clear();
    for (int i = 0; i < 2; ++i) session->refresh([&, i](Result<void> r) { results.emplace_back(i, r); });
    // No pumping since the calls, so two results here prove that both callbacks ran before
    // refresh() returned.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].first, 1);
    EXPECT_EQ(results[0].second.error(), Error(Error::Kind::Unauthorized, "not_signed_in", "Not signed in"));
}

TEST_F(DevSessionTest, SignOutEndsTheSessionBeforeTheServerAnswers) {
    bool done = false;
    session->signOut([&] { done = true; });
    // Checked straight after the call: with no token to revoke, the callback runs before signOut()
    // returns.
    EXPECT_TRUE(done) << "nothing to tell the server without a refresh token";
    EXPECT_TRUE(transport.sent().empty());

    for (bool logoutFails : {false, true}) {
        SCOPED_TRACE(logoutFails ? "logout fails" : "logout succeeds");
        signedIn();
        if (logoutFails) answerWith("POST /auth/logout", [](const SentRequest&) { return errorAnswer(500, "boom"); });
        // Holds the server's answer so that the checks below see the session between the local
        // sign-out and the end of the request.
        held.hold("/auth/logout");
        LogCapture log;
        done = false;
        session->signOut([&] { done = true; });
        EXPECT_EQ(session->state(), State::SignedOut);
        EXPECT_EQ(session->notice(), "");
        EXPECT_FALSE(store.text("developer_refresh_token")) << "erased before the server is told";
        // The sign-out is effective for new calls while the logout request is still open.
        EXPECT_EQ(call("GET", "/dev/orgs").error().code, "not_signed_in");
        // The local state is already cleared, but the callback waits for the logout request to
        // end, whether it succeeds or fails.
        EXPECT_FALSE(done);
        held.release("/auth/logout");
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        // The erased token still goes out in the request, so it must be taken before the store is
        // cleared. issued numbers the latest pair: after a first sign-in the body holds refresh-1.
        EXPECT_EQ(transport.sentTo("/auth/logout").back().body, R"({"refresh_token":"refresh-)" +
                                                                    std::to_string(issued) + R"("})");
        // Must equal logoutFails: the message is required when the logout fails and forbidden when
        // it succeeds. In both rounds the callback still comes.
        EXPECT_EQ(log.text().find("server logout failed (boom); local session cleared anyway") != std::string::npos,
                  logoutFails);
    }
}

// One worker thread runs the requests in the order they were handed over, so once a
// later request has been answered every earlier answer has reached the main thread.
class DevSessionOneWorker : public DevFixture {
protected:
    DevSessionOneWorker() : DevFixture(1) {}
};

TEST_F(DevSessionOneWorker, NothingRunsForASessionDestroyedWhileItsRequestsAreOut) {
    for (const std::string path : {"/auth/login", "/auth/refresh", "/auth/logout"}) {
        SCOPED_TRACE(path);
        session = std::make_unique<features::developer::DevSession>(*api, store);
        // A refresh or logout without a token answers at once and sends nothing, so the wait for a
        // held request below would never end well.
        if (path != "/auth/login") {
            ASSERT_TRUE(signIn().has_value());
        }
        int changes = 0;
        session->onChange = [&] { ++changes; };
        held.hold(path);
        int called = 0;
        if (path == "/auth/login") session->signIn("dana", "pw", "", [&](auto) { ++called; });
        if (path == "/auth/refresh") {
            session->refresh([&](auto) { ++called; });
            // A second waiter joins the same request, so one request is still held, but two
            // callbacks now have to be dropped.
            session->refresh([&](auto) { ++called; });
        }
        if (path == "/auth/logout") session->signOut([&] { ++called; });
        // Makes sure the request is really out before the session is destroyed.
        ASSERT_TRUE(pumpUntil([&] { return held.waiting(path) == 1; }));
        // Starting the call may already have changed the state. Clearing the counter leaves just
        // the changes reported after the destruction, which must be none.
        changes = 0;
        LogCapture log;
        session.reset();
        held.release(path);
        // Relies on the single worker: once the flush is through, the released answer has had its
        // turn on the main thread, so the zero counts mean it was dropped and not that it is still
        // on its way.
        flushRequests();
        EXPECT_EQ(called, 0);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(log.text().find("devsession"), std::string::npos);
    }
}

TEST(DevUserRecord, ReadsLenientlyAndNeedsIdAndHandle) {
    auto user = parseDevUser(json::parse(R"({"id": "u1", "handle": "ann", "display_name": "", "email": 5,
        "roles": ["developer", 3, "admin", null], "email_verified": "yes", "mfa_enabled": true})"));
    ASSERT_TRUE(user.has_value());
    // The empty display name falls back to the handle, the numeric email becomes empty, and the
    // roles 3 and null are skipped. The text "yes" is not a boolean, so email_verified reads as
    // false.
    EXPECT_EQ(*user, (DevUser{"u1", "ann", "ann", "", {"developer", "admin"}, false, true}));
    EXPECT_TRUE(user->isAdmin());
    // A role list given as plain text yields no roles, not one named admin, and the record is
    // still accepted.
    EXPECT_EQ(parseDevUser(json::parse(R"({"id": "u", "handle": "h", "roles": "admin"})"))->roles.size(), 0u);

    const struct {
        std::vector<std::string> roles;
        bool admin;
    } roles[] = {{{"Admin"}, false}, {{"developer", "admin"}, true}, {{"admins"}, false}, {{}, false}};
    for (const auto& r : roles) EXPECT_EQ(DevUser{.roles = r.roles}.isAdmin(), r.admin);

    // Id and handle are the strict part: a missing handle, a numeric id, an array and null all
    // give the same error, whereas a wrong type in the email above was tolerated.
    for (const char* bad : {R"({"id": "u"})", R"({"id": 7, "handle": "h"})", R"(["u", "h"])", "null"}) {
        auto failed = parseDevUser(json::parse(bad));
        ASSERT_FALSE(failed.has_value()) << bad;
        EXPECT_EQ(failed.error(), Error(Error::Kind::InvalidData, "invalid_data", "malformed user object"));
    }
}
