// The control paths UI scripts use on the developer side, and the metrics they feed.
#include "tests/platform_server/developer_fixture.h"

#include "features/developer/records/operations.h"

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

// Puts the server into states a UI script needs, by posting to the control paths, and then checks
// through the ordinary endpoints that the effect is visible there. The tests cover play sessions
// and the metrics they raise, a published build, a score held for review and the mail that carries
// a verification link. The helpers add the control token to control requests and fetch metrics
// afresh on each call, so a test can compare readings from before and after.
class DeveloperControl : public DeveloperServerTest {
protected:
    TestResponse control(const std::string& name, const nlohmann::json& body) {
        return http->control("/_control/" + name, body, server->controlToken());
    }
    nlohmann::json metrics(const std::string& game = kGame) { return get("/v1/dev/games/" + game + "/metrics").json(); }
};

TEST_F(DeveloperControl, MetricsCountPlaySessionsReviewsAndReports) {
    nlohmann::json before = metrics();
    // The raw JSON and the parsed record come from the same answer, so the checks can use fields
    // of either without a second request.
    dev::Metrics parsed = dev::parseMetrics(before);
    EXPECT_EQ(before["reviews_total"], 2) << "the two seeded reviews";
    EXPECT_EQ(before["reviews_recommended"], 2);

    struct Session {
        const char* login;
        int minutes;
        int daysAgo;
        bool inSevenDays;
    } sessions[] = {{"demo", 24 * 60, 0, true}, {"moss", 20, 10, false}, {"moss", 10, 40, false}};
    // Expectations start from the seeded totals and grow only by sessions inside the 30 days. Here
    // demo adds 1440 minutes and moss 20, which makes 2 more sessions and 86400 + 1200 = 87600
    // more seconds; the session 40 days ago adds nothing.
    long long expectedSessions = parsed.play_sessions_30d, expectedSeconds = parsed.playtime_seconds_30d;
    for (const Session& s : sessions) {
        auto r = control("play-session", {{"login", s.login}, {"game_id", kGame}, {"minutes", s.minutes}, {"days_ago", s.daysAgo}});
        ASSERT_EQ(r.status, 200) << r.body;
        if (s.daysAgo <= 30) {
            ++expectedSessions;
            expectedSeconds += s.minutes * 60;
        }
    }
    // A review players wrote and a report on one of the game's players count too.
    std::string buyer = createStranger("critic");
    // The new account is granted the game before it signs in and writes its review.
    server->grantGame(buyer, kGame);
    auto critic = server->signIn("critic", server->demoPassword());
    ASSERT_TRUE(critic);
    ASSERT_EQ(http->put("/v1/catalog/games/g_skyforge/reviews/me", {{"recommended", false}, {"body", "Too stormy."}}, critic->accessToken).status, 200);

    nlohmann::json after = metrics();
    dev::Metrics read = dev::parseMetrics(after);
    EXPECT_EQ(read.play_sessions_30d, expectedSessions);
    EXPECT_EQ(read.playtime_seconds_30d, expectedSeconds);
    // demo's day-long session ended now, so it began yesterday at this time: both days count it,
    // whatever the hour the test runs at.
    ASSERT_EQ(read.dau.size(), 30u);
    EXPECT_GE(read.dau.back().users, 1);
    // The list runs from oldest to newest, so of 30 entries index 29 is today and 28 is yesterday.
    // The checks ask for at least one user, which leaves room for other activity on those days.
    EXPECT_GE(read.dau[28].users, 1);
    EXPECT_EQ(after["reviews_total"], 3);
    // The new review does not recommend the game, so the total rises from 2 to 3 while this count
    // stays at 2.
    EXPECT_EQ(after["reviews_recommended"], 2);
    // Compared with the earlier reading and not with a fixed number, so the check does not depend
    // on how many seeded reviews fall within the 30 days.
    EXPECT_EQ(after["reviews_30d"].get<long long>(), before["reviews_30d"].get<long long>() + 1);
    // moss played within the month and has the seeded open report against it.
    EXPECT_EQ(after["open_player_reports"], 1);

    struct Refusal {
        nlohmann::json body;
        int status;
    } refusals[] = {
        {{{"login", "nobody"}, {"game_id", kGame}}, 404},
        {{{"login", "demo"}, {"game_id", "g_lanterns"}}, 404},  // no studio runs it
        {{{"login", "demo"}, {"game_id", kGame}, {"minutes", 0}}, 400},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(control("play-session", r.body).status, r.status) << r.body.dump();
    // The control paths keep their checks: no token, no session.
    EXPECT_EQ(http->post("/_control/play-session", {{"login", "demo"}, {"game_id", kGame}}).status, 403);
}

TEST_F(DeveloperControl, APublishedDemoBuildIsOfferedOnItsChannel) {
    // Signed in first, so their sign-in rows come before the build's.
    tokenOf("admin");
    tokenOf("devlead");
    auto made = control("publish-build", {{"game_id", kGame}, {"version", "5.0.0"}, {"channel", "beta"}});
    ASSERT_EQ(made.status, 201) << made.body;
    std::string buildId = made.json()["id"];
    auto listed = dev::parseBuildPage(get("/v1/dev/games/g_skyforge/builds?limit=100").json());
    // Looks for the id anywhere on the page, so other builds don't disturb the check. The
    // generated demo build holds two files.
    EXPECT_TRUE(std::any_of(listed.items.begin(), listed.items.end(), [&](const dev::Build& b) { return b.id == buildId && b.file_count == 2; }));
    // Asks as a player would, with the demo account's token, for the channel named in the request;
    // this proves that the build was released and not just stored.
    auto release = http->get("/v1/games/g_skyforge/releases/current?platform=linux-x64&channel=beta", demoToken());
    ASSERT_EQ(release.status, 200) << release.body;
    EXPECT_EQ(release.json()["build_id"], buildId);
    EXPECT_EQ(release.json()["version"], "5.0.0");
    auto rows = get("/v1/admin/audit?limit=2", "admin").json()["items"];
    ASSERT_EQ(rows.size(), 2u);
    // Newest first: the one control call uploads the build and then releases it, so the release
    // row precedes the upload row.
    EXPECT_EQ(rows[0]["action"], "release.create");
    EXPECT_EQ(rows[1]["action"], "build.upload");
    // No signed-in user stands behind a control call, so the upload is logged under the actor type
    // "system".
    EXPECT_EQ(rows[1]["actor_type"], "system");

    EXPECT_EQ(control("publish-build", {{"game_id", kGame}, {"version", "5.0.0"}}).status, 409) << "the version exists";
    EXPECT_EQ(control("publish-build", {{"game_id", "g_lanterns"}, {"version", "1.0.0"}}).status, 404);
}

TEST_F(DeveloperControl, AHeldScoreWaitsForItsDecisionAndThenRanks) {
    auto held = control("hold-score", {{"login", "kestrel"}, {"game_id", kGame}, {"leaderboard_key", "endless_depth"}, {"value", 8000}});
    ASSERT_EQ(held.status, 201) << held.body;
    const std::string id = held.json()["id"];
    auto pending = dev::parseScoreReviewPage(get("/v1/dev/games/g_skyforge/score-reviews?limit=100&status=pending_review").json());
    ASSERT_EQ(pending.items.size(), 2u) << "the seeded one and this one";
    // The order matters to the test, since the next check reads the handle from the first entry.
    EXPECT_EQ(pending.items[0].id, id) << "newest first";
    EXPECT_EQ(pending.items[0].handle, "kestrel");
    // The metric must count the same two held scores that the review list shows.
    EXPECT_EQ(metrics()["pending_score_reviews"], 2);
    ASSERT_EQ(call("POST", "/v1/dev/games/g_skyforge/score-reviews/" + id + "/resolve", tokenOf("nova"), {{"action", "approve"}}).status, 200);
    auto board = http->get("/v1/games/g_skyforge/leaderboards/endless_depth/entries?scope=global&limit=50&around_me=false").json();
    ASSERT_FALSE(board["items"].empty());
    // Approval is what puts the score on the board. With 8000 it must take first place, ahead of
    // the seeded entries.
    EXPECT_EQ(board["items"][0]["value"], 8000);
    EXPECT_EQ(board["items"][0]["user"]["handle"], "kestrel");
    EXPECT_EQ(control("hold-score", {{"login", "kestrel"}, {"game_id", kGame}, {"leaderboard_key", "nope"}, {"value", 1}}).status, 404);
    // The value is left out here, which is a malformed request (400), whereas the unknown board
    // above is a missing thing (404).
    EXPECT_EQ(control("hold-score", {{"login", "kestrel"}, {"game_id", kGame}, {"leaderboard_key", "endless_depth"}}).status, 400);
}

TEST_F(DeveloperControl, AVerificationMailIsReadAndItsLinkVerifiesTheAddress) {
    const std::string email = "unverified@zenvar.test";
    // The password is right, so the refusal comes from the unverified address alone. The same
    // login is repeated at the end and must then succeed.
    EXPECT_EQ(http->post("/v1/auth/login", loginBody(email, server->demoPassword(), "developer")).errorCode(), "email_unverified");
    EXPECT_EQ(control("mail", {{"to", email}}).status, 404) << "nothing sent yet";

    ASSERT_EQ(http->post("/v1/auth/resend-verification", {{"email", email}}).status, 200);
    // Asked with capitals on purpose: the lookup ignores case, and the mail still shows the
    // address in lower case.
    auto mail = control("mail", {{"to", "Unverified@Zenvar.test"}});
    ASSERT_EQ(mail.status, 200) << mail.body;
    nlohmann::json m = mail.json();
    EXPECT_EQ(m["kind"], "verify_email");
    EXPECT_EQ(m["to"], email);
    const std::string link = m["link"];
    // rfind with position 0 can match only at the start, so this tests for a prefix. It must hold
    // before the base URL is cut off below.
    ASSERT_EQ(link.rfind(server->baseUrl() + "/verify-email?token=", 0), 0u) << link;
    EXPECT_NE(m["body"].get<std::string>().find(link), std::string::npos);
    // Asking again at once is refused alike for any address, known or not.
    EXPECT_EQ(http->post("/v1/auth/resend-verification", {{"email", email}}).status, 429);
    // An unknown address gets 200 first and 429 on the repeat, the same pair a known one gets, so
    // the answers don't reveal whether an account exists.
    EXPECT_EQ(http->post("/v1/auth/resend-verification", {{"email", "nobody@example.test"}}).status, 200);
    EXPECT_EQ(http->post("/v1/auth/resend-verification", {{"email", "nobody@example.test"}}).status, 429);

    // The client takes paths, so the server's base URL is removed and the path with its token
    // remains.
    const std::string target = link.substr(server->baseUrl().size());
    // Tried before the real link, which also shows that a failed attempt does not use up the
    // pending token.
    EXPECT_EQ(http->get("/verify-email?token=" + std::string(48, '0')).status, 400) << "a wrong token";
    EXPECT_EQ(http->get(target).status, 200);
    EXPECT_EQ(http->get(target).status, 400) << "a link works once";
    EXPECT_EQ(http->post("/v1/auth/login", loginBody(email, server->demoPassword(), "developer")).status, 200);
}

} // namespace
} // namespace zg::test
