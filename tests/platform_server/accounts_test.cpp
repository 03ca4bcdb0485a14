/*
 * Drives a platform server that runs inside the test process through its account endpoints:
 * sign-in, two-step codes, registration, token refresh, logout, device sessions and the realtime
 * channel. Most tests follow the same path: a request goes out through http, the reply gives
 * tokens, and later requests present those tokens to show what still works. The server object is
 * also used directly, to read codes and ids or to force token expiry without waiting. The last two
 * tests stand apart from the fixture: one calls the password hash functions on their own, the
 * other starts two servers in turn on one data directory.
 */
#include "tests/platform_server/server_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/password_hash.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace zg::test {
namespace {

using zg::tools::LocalPlatformServer;

// An empty code leaves mfa_code out of the body instead of sending an empty string. The refusal
// table relies on this: for the two-step account, no code must give mfa_required, while a wrong
// one gives invalid_mfa_code.
nlohmann::json loginBody(const std::string& login, const std::string& password, const std::string& code = "") {
    nlohmann::json body = {{"login", login}, {"password", password}, {"device_name", "Test PC"}, {"platform", "linux-x64"}};
    if (!code.empty()) body["mfa_code"] = code;
    return body;
}

class Accounts : public ServerTest {};

TEST_F(Accounts, PasswordSignInGivesTokensAndTheUserWithoutSecrets) {
    auto r = http->post("/v1/auth/login", loginBody("demo@zenvar.test", server->demoPassword()));
    // ASSERT stops the test here, since the checks below read fields that a refused sign-in would
    // not have. The body is printed so that a failure shows the server's own error.
    ASSERT_EQ(r.status, 200) << r.body;
    nlohmann::json j = r.json();
    ASSERT_TRUE(j["access_token"].is_string());
    ASSERT_TRUE(j["refresh_token"].is_string());
    EXPECT_EQ(j["user"]["email"], "demo@zenvar.test");
    EXPECT_EQ(j["user"]["handle"], "demo");
    EXPECT_FALSE(j["user"].contains("password_hash"));
    EXPECT_FALSE(j["user"].contains("mfa_secret"));

    // The new access token is tried on a protected route, and the id must match the one in the
    // sign-in reply, so both answers describe the same account.
    auto me = http->get("/v1/me", j["access_token"]);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["id"], j["user"]["id"]);
    EXPECT_EQ(me.json()["privacy"]["presence_visibility"], "friends");
    // By handle, in any letter case.
    EXPECT_EQ(http->post("/v1/auth/login", loginBody("DEMO", server->demoPassword())).status, 200);
}

// Clients choose their next screen from the error code, not the status: 401 alone covers a wrong
// password, a missing second step and a wrong second step. The wrong password and the unknown
// address must look alike, so a reply doesn't tell which addresses have accounts. The last row
// sends a wrong password together with a code and still expects unauthorized: the password is
// judged before the code.
TEST_F(Accounts, RefusedSignInsCarryTheCodesTheClientBranchesOn) {
    struct Case {
        std::string login, password, code;
        int status;
        std::string errorCode;
    } cases[] = {
        {"demo@zenvar.test", "wrong password!", "", 401, "unauthorized"},
        {"nobody@zenvar.test", "zenvar-demo", "", 401, "unauthorized"},
        {"unverified@zenvar.test", "zenvar-demo", "", 403, "email_unverified"},
        {"twostep@zenvar.test", "zenvar-demo", "", 401, "mfa_required"},
        {"twostep@zenvar.test", "zenvar-demo", "000000x", 401, "invalid_mfa_code"},
        {"twostep@zenvar.test", "wrong password!", "123456", 401, "unauthorized"},
    };
    for (const Case& c : cases) {
        auto r = http->post("/v1/auth/login", loginBody(c.login, c.password, c.code));
        EXPECT_EQ(r.status, c.status) << c.login << " " << r.body;
        EXPECT_EQ(r.errorCode(), c.errorCode) << c.login;
        // The message is only checked to be text, so its wording can change without touching this
        // test.
        EXPECT_TRUE(r.json()["error"]["message"].is_string());
    }
}

// The code is taken from the server just before it is sent, because the test needs the one that is
// current at sign-in.
TEST_F(Accounts, TwoStepSignInAcceptsTheCurrentCode) {
    std::string id = server->userIdOf(LocalPlatformServer::kTwoStepEmail);
    std::string code = server->mfaCode(id);
    ASSERT_EQ(code.size(), 6u);
    auto r = http->post("/v1/auth/login", loginBody("twostep@zenvar.test", server->demoPassword(), code));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["user"]["mfa_enabled"], true);

    // The same kind of code can be had over HTTP with the control token, for callers that have no
    // server object in hand. Only its length is compared, as a code fetched later need not equal
    // the first.
    auto viaControl = http->control("/_control/mfa-code", {{"login", "twostep@zenvar.test"}}, server->controlToken());
    ASSERT_EQ(viaControl.status, 200);
    EXPECT_EQ(viaControl.json()["code"].get<std::string>().size(), 6u);
}

TEST_F(Accounts, RegistrationCreatesAnAccountThatCanSignIn) {
    nlohmann::json body = {{"email", "new@zenvar.test"}, {"password", "long enough pw"}, {"handle", "newbie"}, {"display_name", "New"}};
    auto r = http->post("/v1/auth/register", body);
    ASSERT_EQ(r.status, 201) << r.body;
    ASSERT_TRUE(r.json()["user_id"].is_string());
    // The password typed at registration is used at once, and the ids are compared to show that
    // the sign-in reached the account just made.
    auto signedIn = http->post("/v1/auth/login", loginBody("new@zenvar.test", "long enough pw"));
    ASSERT_EQ(signedIn.status, 200);
    EXPECT_EQ(signedIn.json()["user"]["id"], r.json()["user_id"]);

    struct Case {
        nlohmann::json body;
        int status;
        std::string code;
    } refusals[] = {
        {{{"email", "new@zenvar.test"}, {"password", "long enough pw"}, {"handle", "other"}, {"display_name", ""}}, 409, "email_taken"},
        {{{"email", "x@zenvar.test"}, {"password", "long enough pw"}, {"handle", "NEWBIE"}, {"display_name", ""}}, 409, "handle_taken"},
        {{{"email", "y@zenvar.test"}, {"password", "short"}, {"handle", "yyy"}, {"display_name", ""}}, 400, "weak_password"},
        {{{"email", "not-an-address"}, {"password", "long enough pw"}, {"handle", "zzz"}, {"display_name", ""}}, 400, "invalid_email"},
        {{{"email", "z@zenvar.test"}, {"password", "long enough pw"}, {"handle", "a b"}, {"display_name", ""}}, 400, "invalid_handle"},
    };
    for (const Case& c : refusals) {
        auto refused = http->post("/v1/auth/register", c.body);
        EXPECT_EQ(refused.status, c.status) << c.body.dump();
        EXPECT_EQ(refused.errorCode(), c.code);
    }
}

// A refresh token works once. Using it gives a new pair and retires the old one; presenting the
// retired one ends the whole session, including the tokens issued in its place.
TEST_F(Accounts, RefreshRotatesAndAReusedRefreshTokenEndsTheSession) {
    auto first = http->post("/v1/auth/login", loginBody("demo", server->demoPassword())).json();
    auto second = http->post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
    ASSERT_EQ(second.status, 200) << second.body;
    nlohmann::json rotated = second.json();
    EXPECT_NE(rotated["refresh_token"], first["refresh_token"]);
    EXPECT_NE(rotated["access_token"], first["access_token"]);
    EXPECT_EQ(http->get("/v1/me", rotated["access_token"]).status, 200);

    // The old token was rotated away: presenting it again means it leaked, so the session ends.
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}}).status, 401);
    // This token has not been used before, so its 401 can only come from the reuse one request
    // earlier. The order of these requests matters: refreshing with it first would spend it.
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", rotated["refresh_token"]}}).status, 401);
    // The same access token was accepted a few lines up, so ending a session also cuts off access
    // tokens that have not yet expired.
    EXPECT_EQ(http->get("/v1/me", rotated["access_token"]).status, 401);
}

TEST_F(Accounts, LogoutEndsTheRefreshTokenAndExpiredAccessTokensSayTokenExpired) {
    auto tokens = http->post("/v1/auth/login", loginBody("demo", server->demoPassword())).json();
    // Ages the access tokens at once and leaves the refresh token usable, as the renewal below
    // shows.
    server->expireAccessTokens();
    auto expired = http->get("/v1/me", tokens["access_token"]);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.errorCode(), "token_expired");
    // An expired token and an unknown one are both refused, but with different codes:
    // token_expired tells a client that a refresh is worth trying, unauthorized that it is not.
    EXPECT_EQ(http->get("/v1/me", "not-a-token").errorCode(), "unauthorized");
    EXPECT_EQ(http->get("/v1/me").status, 401);

    auto renewed = http->post("/v1/auth/refresh", {{"refresh_token", tokens["refresh_token"]}}).json();
    ASSERT_TRUE(renewed["access_token"].is_string());
    EXPECT_EQ(http->get("/v1/me", renewed["access_token"]).status, 200);

    // Logout names the session by its refresh token and carries no access token. It must be the
    // renewed one, because the first was spent by the refresh above.
    EXPECT_EQ(http->post("/v1/auth/logout", {{"refresh_token", renewed["refresh_token"]}}).status, 200);
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", renewed["refresh_token"]}}).status, 401);
    EXPECT_EQ(http->get("/v1/me", renewed["access_token"]).status, 401);
}

TEST_F(Accounts, DeviceSessionsAreListedAndRevocationIsPushed) {
    // Two sign-ins of one account make two sessions. The first lists and revokes, the second is
    // the one that loses its place.
    auto a = server->signIn("demo", server->demoPassword(), "Desk");
    auto b = server->signIn("demo", server->demoPassword(), "Laptop");
    ASSERT_TRUE(a && b);
    auto list = http->get("/v1/auth/sessions", a->accessToken).json()["items"];
    // A lower bound, so that further sessions of the demo account would not break the test.
    ASSERT_GE(list.size(), 2u);
    int current = 0;
    for (const auto& s : list) {
        if (s["current"] == true) {
            ++current;
            EXPECT_EQ(s["device_name"], "Desk");
        }
    }
    // Exactly one entry is marked, and it is the session whose token made the request, not the
    // newest one: Laptop signed in later, yet Desk is current.
    EXPECT_EQ(current, 1);

    // The event channel of the second device has to be open before the revocation, or there would
    // be nobody connected to receive the push.
    TestEvents events(server->port(), b->accessToken);
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(http->del("/v1/auth/sessions/" + b->sessionId, a->accessToken).status, 200);
    auto frame = events.waitFor("session.revoked");
    ASSERT_TRUE(frame);
    // The notice comes first and the close after it, so the device learns why its connection
    // ended.
    EXPECT_TRUE(events.waitClosed());
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", b->refreshToken}}).status, 401);
    // Revoking one session leaves the other of the same account working.
    EXPECT_EQ(http->get("/v1/me", a->accessToken).status, 200);
}

TEST_F(Accounts, RealtimeUpgradeNeedsAValidToken) {
    TestEvents anonymous(server->port(), "");
    EXPECT_FALSE(anonymous.connected());
    // The same upgrade is sent as a plain request in order to read the refusal: it must be an
    // ordinary HTTP 401 with an error code, given before any switch to websocket.
    auto refused = http->send("GET", "/v1/events", "",
                              {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.errorCode(), "unauthorized");
    TestEvents bad(server->port(), "zat_wrong");
    EXPECT_FALSE(bad.connected());
}

// Hashing one password twice must give two different strings, so a stored hash can't be checked by
// hashing again and comparing; verifyPassword has to read what it needs from the stored string.
TEST(PasswordHash, IsSaltedAndChecksOnlyTheRightPassword) {
    std::string a = zg::tools::hashPassword("correct horse", 1000);
    std::string b = zg::tools::hashPassword("correct horse", 1000);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find("correct horse"), std::string::npos);
    EXPECT_TRUE(zg::tools::verifyPassword("correct horse", a));
    EXPECT_FALSE(zg::tools::verifyPassword("correct horsE", a));
    // A stored value that starts like a hash but has a broken remainder must count as no match,
    // without throwing.
    EXPECT_FALSE(zg::tools::verifyPassword("correct horse", "pbkdf2_sha256$x$$"));
}

// The umask is opened up before the directory and the servers exist, so the permissions checked at
// the end are those the code sets itself and owe nothing to the shell.
TEST(PersistentState, AccountsSurviveARestartAndNoPasswordIsStoredInTheClear) {
    const mode_t oldMask = ::umask(0); // the widest a careless shell can leave
    TempDir dir;
    auto options = quickOptions();
    options.dataDir = dir.path();
    std::string refresh;
    {
        LocalPlatformServer first(options);
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.createAccount({"keep@zenvar.test", "kept password 1", "keeper", "Keeper"}));
        auto tokens = first.signIn("keeper", "kept password 1");
        ASSERT_TRUE(tokens);
        refresh = tokens->refreshToken;
        // Kept as a copy for the comparison after the restart: the same id shows that the second
        // server goes on with the first one's signing key.
        std::string keyId = first.keyId();
        // The first server is stopped before the second opens the same data directory, so the
        // second can know the account, key and session only from what was written there.
        first.stop();
        LocalPlatformServer second(options);
        ASSERT_TRUE(second.start());
        EXPECT_EQ(second.keyId(), keyId);
        EXPECT_TRUE(second.signIn("keeper", "kept password 1"));
        TestHttp http(second.port());
        // The refresh token was issued by the first server. Its acceptance here shows that
        // sessions are kept too, not only accounts.
        EXPECT_EQ(http.post("/v1/auth/refresh", {{"refresh_token", refresh}}).status, 200);
    }
    // Password hashes and two-step secrets: the owner's alone, whatever the umask.
    struct stat info{};
    ASSERT_EQ(::stat((dir / "state.db").c_str(), &info), 0);
    // The mask 07777 takes in the special bits as well, so the mode must be exactly read and write
    // for the owner. For the directory below only the group and other bits are looked at: 0700 &
    // 077 is 0, while 0755 & 077 is 055 and would fail.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    std::ifstream in(dir / "state.db", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Searches the raw bytes of the file, so the text would be found wherever in the database it
    // sat. The refresh token gets the same check as the password, since it opens a session just as
    // well.
    EXPECT_EQ(bytes.str().find("kept password 1"), std::string::npos);
    EXPECT_EQ(bytes.str().find(refresh), std::string::npos);
    ::umask(oldMask);
}

} // namespace
} // namespace zg::test
