// The facade against the local platform server over real loopback HTTP: the account.
#include "tests/services/platform_api_server_fixture.h"

namespace zg::services {
namespace {

TEST_F(PlatformApiServer, ReadsTheSignedInAccount) {
    auto me = call<model::User>([&](auto cb) { api->me(cb); });
    // The streamed message is evaluated only when the assertion fails, so error() is never asked
    // of a result that holds a value. ASSERT stops the test here because the lines below
    // dereference me.
    ASSERT_TRUE(me.has_value()) << me.error().message;
    EXPECT_EQ(me->id, server.demoUserId());
    EXPECT_EQ(me->handle, LocalPlatformServer::kDemoHandle);
    EXPECT_EQ(me->email, LocalPlatformServer::kDemoEmail);

    auto sessions = call<std::vector<model::SessionInfo>>([&](auto cb) { api->sessions(cb); });
    ASSERT_TRUE(sessions.has_value()) << sessions.error().message;
    ASSERT_FALSE(sessions->empty());
    // Counting over the whole list, not stopping at the first hit, makes the test fail both when
    // no session is flagged current and when two are.
    int current = 0;
    for (const auto& s : *sessions) current += s.current ? 1 : 0;
    EXPECT_EQ(current, 1);
}

TEST_F(PlatformApiServer, PrivacyAndProfileChangesAreStored) {
    const model::Privacy wanted{"friends", "nobody", "friends_of_friends", false, "private"};
    auto stored = call<model::Privacy>([&](auto cb) { api->setPrivacy(wanted, cb); });
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    EXPECT_EQ(*stored, wanted);
    // The comparison above looks at the reply to the write. This second request would catch a
    // reply that merely echoes the value without storing it.
    auto read = call<model::Privacy>([&](auto cb) { api->privacy(cb); });
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, wanted);

    auto player = call<model::Player>([&](auto cb) { api->updateProfile("Demo Player", "Likes puzzles.", cb); });
    ASSERT_TRUE(player.has_value()) << player.error().message;
    EXPECT_EQ(player->display_name, "Demo Player");
    EXPECT_EQ(player->bio, "Likes puzzles.");
    // Read after the profile update, so a change of name or bio that reset the privacy settings
    // would show here.
    auto me = call<model::User>([&](auto cb) { api->me(cb); });
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->display_name, "Demo Player");
    EXPECT_EQ(me->privacy, wanted);

    // The server refuses words it does not know; its code and message come through.
    model::Privacy odd = wanted;
    // One field of an accepted value is changed, so the refusal can only be about this word.
    odd.profile_visibility = "everybody";
    auto refused = call<model::Privacy>([&](auto cb) { api->setPrivacy(odd, cb); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Error::Kind::Server);
    EXPECT_EQ(refused.error().status, 400);
    EXPECT_EQ(refused.error().code, "invalid_request");
}

TEST_F(PlatformApiServer, RevokesAnotherSession) {
    // Opened on the server directly, not through the facade, so the session revoked below is not
    // the one the facade calls with.
    auto other = server.signIn(LocalPlatformServer::kDemoEmail, server.demoPassword(), "second device");
    ASSERT_TRUE(other.has_value());
    // value_or(false) turns a failed call into false, so an error fails the expectation without an
    // empty result being read.
    EXPECT_EQ(call<bool>([&](auto cb) { api->revokeSession(other->sessionId, cb); }).value_or(false), true);
    auto sessions = call<std::vector<model::SessionInfo>>([&](auto cb) { api->sessions(cb); });
    ASSERT_TRUE(sessions.has_value());
    for (const auto& s : *sessions) EXPECT_NE(s.id, other->sessionId);
    // Revoking the same id twice is not a silent success: the second call reports NotFound with
    // status 404.
    auto again = call<bool>([&](auto cb) { api->revokeSession(other->sessionId, cb); });
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, Error::Kind::NotFound);
    EXPECT_EQ(again.error().status, 404);
}

TEST_F(PlatformApiServer, MailRequestsGoOutWithoutASession) {
    // With no token source the client has nothing to sign requests with. The two mail calls must
    // still succeed.
    client->setTokenSource(nullptr);
    EXPECT_EQ(call<bool>([&](auto cb) { api->forgotPassword(LocalPlatformServer::kDemoEmail, cb); }).value_or(false),
              true);
    EXPECT_EQ(call<bool>([&](auto cb) { api->resendVerification(LocalPlatformServer::kDemoEmail, cb); }).value_or(false),
              true);
    // Everything else needs the sign-in.
    auto me = call<model::User>([&](auto cb) { api->me(cb); });
    ASSERT_FALSE(me.has_value());
    EXPECT_EQ(me.error().code, "not_signed_in");
}

TEST_F(PlatformApiServer, ServerFailuresReachTheCallerUnchanged) {
    // Kind, code, message and status are compared as one Error. The last call of this test reads
    // the same path and succeeds, so the planned failure must not outlast this one request.
    server.failNext("/v1/me", 1, 503, "busy", "Try again later.");
    EXPECT_EQ(call<model::User>([&](auto cb) { api->me(cb); }).error(),
              Error(Error::Kind::Server, "busy", "Try again later.", 503));
    // A 404 here keeps the specific code from the server, so a caller can tell a wrong device code
    // from another missing thing.
    auto code = call<bool>([&](auto cb) { api->approveDevice("ABCD-EFGH", true, cb); });
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().code, "invalid_code");
    EXPECT_EQ(code.error().status, 404);
    // An expired access token is refreshed once and the call goes through.
    server.expireAccessTokens();
    auto me = call<model::User>([&](auto cb) { api->me(cb); });
    EXPECT_TRUE(me.has_value()) << me.error().message;
}

} // namespace
} // namespace zg::services
