/*
 * Walks the device sign-in from both ends over HTTP. A device obtains a device code and a user
 * code, then polls with the first while a signed-in player answers with the second. The server
 * holds the state that joins them: polling reports it as pending until an answer arrives, then
 * gives either a session or a denial. The tests follow an approval to its notice and session, go
 * through denied and malformed answers, and issue a code of the caller's choosing through the
 * control path.
 */
#include "tests/platform_server/server_fixture.h"

#include <algorithm>
#include <cctype>

namespace zg::test {
namespace {

class DeviceSignIn : public ServerTest {
protected:
    // Sends no access token: the device code is all the device has to show.
    TestResponse poll(const std::string& deviceCode) { return http->post("/v1/auth/device/token", {{"device_code", deviceCode}}); }
    // An empty token stands for a player who is not signed in.
    TestResponse answer(const nlohmann::json& code, bool approve, const std::string& token) {
        return http->post("/v1/auth/device/approve", {{"user_code", code}, {"approve", approve}}, token);
    }
};

TEST_F(DeviceSignIn, ApprovedCodeGivesTheDeviceASessionOfItsOwnOnce) {
    auto started = http->post("/v1/auth/device/code", {{"device_name", "Lounge console"}, {"platform", "linux-x64"}});
    ASSERT_EQ(started.status, 200) << started.body;
    std::string deviceCode = started.json()["device_code"], userCode = started.json()["user_code"];
    // Four characters, a hyphen and four more make nine. The ASSERT guards the index and the
    // substr(5) below, which need that length.
    ASSERT_EQ(userCode.size(), 9u);
    EXPECT_EQ(userCode[4], '-');
    EXPECT_EQ(poll(deviceCode).errorCode(), "authorization_pending");

    auto tokens = server->signIn(zg::tools::LocalPlatformServer::kDemoEmail, server->demoPassword());
    ASSERT_TRUE(tokens);
    // Opened before the code is answered, so that the notice is sent while the channel is
    // listening.
    TestEvents events(server->port(), tokens->accessToken);
    ASSERT_TRUE(events.connected());
    // Typed in lower case and without its hyphen, as players do.
    std::string typed = userCode.substr(0, 4) + userCode.substr(5);
    // Takes unsigned char because tolower is undefined for a negative char value.
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
    // The refused attempt must leave the code pending, since the next line approves the same code.
    EXPECT_EQ(answer(typed, true, "").status, 401);
    ASSERT_EQ(answer(typed, true, tokens->accessToken).status, 200);
    EXPECT_EQ(server->deviceCodeState(userCode), "approved");
    EXPECT_EQ(answer(userCode, false, tokens->accessToken).errorCode(), "invalid_code");  // answered already

    auto notice = events.waitFor("notification");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["type"], "security");
    auto feed = http->get("/v1/notifications", tokens->accessToken).json()["items"];
    ASSERT_FALSE(feed.empty());
    EXPECT_EQ(feed[0]["data"]["event"], "login.device_code");
    EXPECT_EQ(feed[0]["data"]["device_name"], "Lounge console");

    auto granted = poll(deviceCode);
    ASSERT_EQ(granted.status, 200) << granted.body;
    std::string deviceToken = granted.json()["access_token"];
    EXPECT_EQ(granted.json()["user"]["handle"], "demo");
    auto sessions = http->get("/v1/auth/sessions", tokens->accessToken).json()["items"];
    // Read with the approving player's token, so the device's session has to belong to that
    // account and carry the name given at the start.
    EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s["device_name"] == "Lounge console"; }));
    EXPECT_EQ(http->get("/v1/me", deviceToken).status, 200);
    // The first granted poll uses the code up; a second one gets no other token.
    EXPECT_EQ(poll(deviceCode).errorCode(), "expired_token");
}

TEST_F(DeviceSignIn, DeniedUnknownAndMalformedAnswers) {
    std::string token = demoToken();
    zg::tools::DeviceCode denied = server->startDeviceSignIn();
    ASSERT_EQ(answer(denied.userCode, false, token).status, 200);
    EXPECT_EQ(poll(denied.deviceCode).errorCode(), "access_denied");
    EXPECT_EQ(server->deviceCodeState(denied.userCode), "denied");

    // The last two rows reuse the code denied above. They expect 400 and not invalid_code, so a
    // missing or non-boolean "approve" is reported before the state of the code matters.
    struct Case {
        nlohmann::json body;
        int status;
        std::string code;
    } cases[] = {
        {{{"user_code", "ZZZZ-ZZZZ"}, {"approve", true}}, 404, "invalid_code"},
        {{{"user_code", ""}, {"approve", true}}, 404, "invalid_code"},
        {{{"user_code", "BCD"}, {"approve", false}}, 404, "invalid_code"},
        {{{"user_code", denied.userCode}}, 400, "invalid_request"},
        {{{"user_code", denied.userCode}, {"approve", "yes"}}, 400, "invalid_request"},
    };
    for (const Case& c : cases) {
        auto r = http->post("/v1/auth/device/approve", c.body, token);
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(r.errorCode(), c.code) << c.body.dump();
    }
    EXPECT_EQ(poll("zdc_not_issued").errorCode(), "invalid_grant");
    EXPECT_EQ(server->deviceCodeState("ZZZZ-ZZZZ"), "");
}

TEST_F(DeviceSignIn, ControlPathIssuesTheCodeAScriptTypes) {
    auto issued = http->control("/_control/device-code", {{"user_code", "bcdf-ghjk"}}, server->controlToken());
    ASSERT_EQ(issued.status, 200) << issued.body;
    EXPECT_EQ(issued.json()["user_code"], "BCDF-GHJK");
    // The state is found without the hyphen as well, just as the code was issued from lower-case
    // input.
    EXPECT_EQ(server->deviceCodeState("BCDFGHJK"), "pending");
    EXPECT_EQ(http->control("/_control/device-code", {{"user_code", "BCDF-GHJK"}}, server->controlToken()).errorCode(), "code_taken");
    // A code that is too short gets the same error as one already issued.
    EXPECT_EQ(http->control("/_control/device-code", {{"user_code", "BCD"}}, server->controlToken()).errorCode(), "code_taken");
    ASSERT_EQ(answer("BCDF-GHJK", true, demoToken()).status, 200);
    EXPECT_EQ(poll(issued.json()["device_code"]).status, 200);
}

} // namespace
} // namespace zg::test
