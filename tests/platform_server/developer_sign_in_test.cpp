// Developer-audience sign-in, refresh and sign-out beside a player's session.
#include "tests/platform_server/developer_fixture.h"

namespace zg::test {
namespace {

// Drives the login, refresh and logout routes over HTTP and checks what the resulting tokens can
// open. A developer access token opens the /v1/dev routes where a player's gets 401, even for the
// same account. Refreshing trades a refresh token for a new pair, and the tests carry that pair
// forward because the old refresh token stops working. Logout is given a refresh token and also
// ends the access token issued with it.
class DeveloperSignIn : public DeveloperServerTest {};

TEST_F(DeveloperSignIn, SeededAccountsSignInWithTheirRoles) {
    struct Case {
        const char* login;
        std::vector<std::string> roles;
    } cases[] = {
        {"developer@zenvar.test", {"developer"}},
        {"admin@zenvar.test", {"admin", "developer"}},
        {"demo@zenvar.test", {}},  // the studio page signs players in this way too
    };
    for (const Case& c : cases) {
        auto r = http->post("/v1/auth/login", loginBody(c.login, server->demoPassword(), "developer"));
        ASSERT_EQ(r.status, 200) << c.login << ": " << r.body;
        nlohmann::json user = r.json()["user"];
        // Vectors compare in order, so the admin row passes only if "admin" comes before
        // "developer"; the demo row expects an empty list and still signs in.
        EXPECT_EQ(user["roles"].get<std::vector<std::string>>(), c.roles) << c.login;
        EXPECT_TRUE(user["handle"].is_string());
        EXPECT_FALSE(user.contains("password_hash"));
    }
    // The seeded accounts use the configured demo password, not a built-in one.
    zg::tools::ServerOptions options = quickOptions();
    options.demoPassword = "another-demo-password";
    // The two logins below must reach a server started with the changed options: there the usual
    // password gets 401 and the new one 200.
    startServer(options);
    EXPECT_EQ(http->post("/v1/auth/login", loginBody("developer@zenvar.test", "zenvar-demo", "developer")).status, 401);
    EXPECT_EQ(http->post("/v1/auth/login", loginBody("developer@zenvar.test", "another-demo-password", "developer")).status, 200);
}

TEST_F(DeveloperSignIn, PlayerTokensOpenNoDeveloperRouteAndSessionsStayApart) {
    // Both sessions belong to one account, so the differing answers below come from the kind of
    // session and not from the account's roles.
    DevTokens player = signInAs("developer@zenvar.test", "");
    DevTokens developer = signInAs("developer@zenvar.test");

    auto refused = call("GET", "/v1/dev/orgs", player.access);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.errorCode(), "unauthorized");
    EXPECT_EQ(call("GET", "/v1/dev/orgs", "").status, 401);
    EXPECT_EQ(call("GET", "/v1/dev/orgs", "zat_not_a_token").status, 401);
    EXPECT_EQ(call("GET", "/v1/dev/orgs", developer.access).status, 200);

    // A developer refresh keeps the developer audience and rotates only its own tokens.
    auto refreshed = http->post("/v1/auth/refresh", {{"refresh_token", developer.refresh}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    std::string access = refreshed.json()["access_token"];
    std::string refresh = refreshed.json()["refresh_token"];
    EXPECT_EQ(call("GET", "/v1/dev/orgs", access).status, 200);
    EXPECT_EQ(call("GET", "/v1/me", player.access).status, 200);
    // developer.refresh was spent by the refresh above, so a second use gets 401; from here on the
    // test needs the new refresh token.
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", developer.refresh}}).status, 401) << "a rotated token";

    // Signing the developer out leaves the player signed in.
    EXPECT_EQ(http->post("/v1/auth/logout", {{"refresh_token", refresh}}).status, 200);
    EXPECT_EQ(call("GET", "/v1/dev/orgs", access).status, 401);
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", refresh}}).status, 401);
    EXPECT_EQ(call("GET", "/v1/me", player.access).status, 200);
    EXPECT_EQ(http->post("/v1/auth/refresh", {{"refresh_token", player.refresh}}).status, 200);
}

TEST_F(DeveloperSignIn, AnExpiredDeveloperTokenSaysSoAndARefreshMendsIt) {
    DevTokens developer = signInAs("developer@zenvar.test");
    server->expireAccessTokens();
    auto expired = call("GET", "/v1/dev/games", developer.access);
    EXPECT_EQ(expired.status, 401);
    // A code of its own lets a client tell a token worth refreshing from one that was never good,
    // since both answer 401.
    EXPECT_EQ(expired.errorCode(), "token_expired");
    auto refreshed = http->post("/v1/auth/refresh", {{"refresh_token", developer.refresh}});
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(call("GET", "/v1/dev/games", refreshed.json()["access_token"]).status, 200);
}

TEST_F(DeveloperSignIn, RefusalsCarryTheCodesThePortalBranchesOn) {
    struct Case {
        const char* login;
        const char* password;
        int status;
        const char* code;
    } cases[] = {
        {"developer@zenvar.test", "not the password", 401, "unauthorized"},
        {"twostep@zenvar.test", nullptr, 401, "mfa_required"},
        {"unverified@zenvar.test", nullptr, 403, "email_unverified"},
    };
    for (const Case& c : cases) {
        // A null password in the table stands for the server's demo password, so the last two rows
        // are refused for the account's state and not for a wrong password.
        auto r = http->post("/v1/auth/login", loginBody(c.login, c.password ? c.password : server->demoPassword(), "developer"));
        EXPECT_EQ(r.status, c.status) << c.login;
        EXPECT_EQ(r.errorCode(), c.code) << c.login;
    }
}

} // namespace
} // namespace zg::test
