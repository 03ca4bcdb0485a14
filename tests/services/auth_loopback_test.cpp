/*
 * Runs sign-in, refresh, restore, sign-out and registration through the session and API client
 * against a LocalPlatformServer. Outcomes are checked from three sides: the session's state, the
 * keys `refresh_token` and `cached_user` in the store, and the server's own request counts. Those
 * two keys are what a session made by `restart()` restores from, so several tests sign in first
 * just to fill them. Failures are staged on the server by expiring access tokens, scripting one
 * refused refresh, or stopping it.
 */
#include "tests/services/loopback_fixture.h"

#include <thread>

namespace {

using nlohmann::json;
using zg::Error;
using zg::services::AuthState;
using zg::tools::LocalPlatformServer;

class AuthLoopbackTest : public zg::test::LoopbackFixture {};

TEST_F(AuthLoopbackTest, PasswordSignInThenAuthorisedRequests) {
    auto user = signIn(LocalPlatformServer::kDemoEmail, server->demoPassword());
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->id, server->demoUserId());
    EXPECT_EQ(user->handle, LocalPlatformServer::kDemoHandle);
    EXPECT_EQ(session->state(), AuthState::SignedIn);
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SigningIn, AuthState::SignedIn}));

    auto me = api->requestSync("GET", "/me", nullptr, {});
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ((*me)["id"], server->demoUserId());
    EXPECT_TRUE(store->get("refresh_token"));
    // The cached user is stored as JSON bytes. It is what lets a later start succeed when the
    // server cannot be reached.
    auto cached = store->get("cached_user");
    ASSERT_TRUE(cached);
    EXPECT_EQ(json::parse(cached->begin(), cached->end())["id"], server->demoUserId());
}

TEST_F(AuthLoopbackTest, WrongPasswordAndTwoStepCodes) {
    auto wrong = signIn(LocalPlatformServer::kDemoEmail, "not-the-password");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, Error::Kind::Unauthorized);
    EXPECT_EQ(wrong.error().status, 401);
    EXPECT_EQ(session->state(), AuthState::SignedOut);
    // A 401 from the login itself means bad credentials, not an expired token, so it must not set
    // off the refresh that a 401 on an authorised request does.
    EXPECT_EQ(server->requestCount("/v1/auth/refresh"), 0) << "a refused login is never refreshed";

    auto needsCode = signIn(LocalPlatformServer::kTwoStepEmail, server->demoPassword());
    ASSERT_FALSE(needsCode);
    EXPECT_EQ(needsCode.error().code, "mfa_required");
    EXPECT_FALSE(store->get("refresh_token"));

    // The server issues codes per user id, so the email is first mapped to an id. The password has
    // to be sent again together with the code.
    const std::string code = server->mfaCode(server->userIdOf(LocalPlatformServer::kTwoStepEmail));
    auto withCode = signIn(LocalPlatformServer::kTwoStepEmail, server->demoPassword(), code);
    ASSERT_TRUE(withCode) << withCode.error().message;
    EXPECT_EQ(session->state(), AuthState::SignedIn);
}

TEST_F(AuthLoopbackTest, ExpiredTokensAreRefreshedOnceForConcurrentRequests) {
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail, server->demoPassword()));
    const std::string before = session->accessToken();
    server->expireAccessTokens();
    // Slots start as failures, so a thread that never stored its answer fails the check below. The
    // vector is sized up front because the threads write to their own elements without a lock, and
    // growth would move them.
    std::vector<zg::Result<json>> results(8, zg::fail(Error()));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = api->requestSync("GET", "/me", nullptr, {}); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) ASSERT_TRUE(r) << r.error().message;
    EXPECT_NE(session->accessToken(), before);
    // One refresh serves every request that saw the old token; a request that only
    // started after it had finished uses the new token directly.
    EXPECT_EQ(server->requestCount("/v1/auth/refresh"), 1);
}

TEST_F(AuthLoopbackTest, RestoreOnlineThenOfflineThenRevoked) {
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail, server->demoPassword()));

    auto second = restart();
    ASSERT_TRUE(restoreAndWait(*second));
    EXPECT_EQ(second->state(), AuthState::SignedIn);
    EXPECT_FALSE(second->isOffline());
    ASSERT_TRUE(second->user());
    EXPECT_EQ(second->user()->id, server->demoUserId());
    ASSERT_TRUE(api->requestSync("GET", "/me", nullptr, {}));

    // The server is unreachable at the next start: the cached identity lets the player in.
    second.reset();
    // Stopping the server before the restart makes the refresh during restore fail as a network
    // error. A network error says nothing about whether the token is still valid, so the session
    // is kept.
    server->stop();
    auto offline = restart();
    ASSERT_TRUE(restoreAndWait(*offline));
    EXPECT_EQ(offline->state(), AuthState::SignedIn);
    EXPECT_TRUE(offline->isOffline());
    EXPECT_EQ(offline->user()->id, server->demoUserId());
    EXPECT_TRUE(store->get("refresh_token")) << "kept for the next attempt";
}

TEST_F(AuthLoopbackTest, RefreshRefusedByTheServerEndsTheRestoredSession) {
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail, server->demoPassword()));
    auto restarted = restart();
    ASSERT_TRUE(restoreAndWait(*restarted));
    ASSERT_EQ(restarted->state(), AuthState::SignedIn);

    // The server no longer accepts the refresh token.
    server->failNext("/v1/auth/refresh", 1, 401, "invalid_refresh_token", "Session revoked.");
    // Expiry makes the next `/me` answer 401, which leads the client to the scripted refusal. The
    // refusal is set up only after the restore, because the restore refreshes too and would have
    // used it up.
    server->expireAccessTokens();
    auto result = api->requestSync("GET", "/me", nullptr, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "session_expired");
    EXPECT_EQ(restarted->state(), AuthState::SignedOut);
    EXPECT_EQ(restarted->signOutReason(), "session_expired");
    // NotFound shows the key was really erased, as opposed to a read that failed for some other
    // reason.
    EXPECT_EQ(store->get("refresh_token").error().kind, Error::Kind::NotFound);
    EXPECT_EQ(store->get("cached_user").error().kind, Error::Kind::NotFound);
}

TEST_F(AuthLoopbackTest, SignOutEndsTheServerSession) {
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail, server->demoPassword()));
    // Read before signing out, because signing out erases it from the store and it is needed below
    // to try the old token again.
    auto refreshToken = store->get("refresh_token");
    ASSERT_TRUE(refreshToken);
    bool done = false;
    session->signOut([&] { done = true; });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return done; }));
    EXPECT_EQ(session->state(), AuthState::SignedOut);
    EXPECT_EQ(server->requestCount("/v1/auth/logout"), 1);
    // The old refresh token no longer works on the server.
    zg::services::RequestOptions plain;
    // The session is signed out by now, so the request goes without authorisation and the 401
    // checked below is the server's verdict on the old token.
    plain.auth = false;
    auto reuse = api->requestSync("POST", "/auth/refresh",
                                  {{"refresh_token", std::string(refreshToken->begin(), refreshToken->end())}}, plain);
    ASSERT_FALSE(reuse);
    EXPECT_EQ(reuse.error().status, 401);
}

TEST_F(AuthLoopbackTest, RegistrationThenSignIn) {
    // The empty optional means the callback has not run yet, which keeps waiting apart from a
    // delivered failure.
    std::optional<zg::Result<std::string>> created;
    session->registerAccount("new@zenvar.test", "a-long-password-1", "newbie", "New Bie",
                             [&](zg::Result<std::string> r) { created = std::move(r); });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return created.has_value(); }));
    ASSERT_TRUE(*created) << created->error().message;
    EXPECT_EQ(**created, server->userIdOf("new@zenvar.test"));
    // Registering creates the account but signs nobody in, so the state has not moved from its
    // initial value.
    EXPECT_EQ(session->state(), AuthState::Unknown);

    std::optional<zg::Result<std::string>> duplicate;
    session->registerAccount("new@zenvar.test", "a-long-password-1", "newbie", "New Bie",
                             [&](zg::Result<std::string> r) { duplicate = std::move(r); });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return duplicate.has_value(); }));
    ASSERT_FALSE(*duplicate);
    EXPECT_EQ(duplicate->error().kind, Error::Kind::Server);

    // Signs in with the handle given at registration, where the other tests use an email.
    auto user = signIn("newbie", "a-long-password-1");
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->display_name, "New Bie");
}

} // namespace
