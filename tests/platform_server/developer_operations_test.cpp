// Builds, releases, server credentials, metrics, score reviews and announcements.
#include "tests/platform_server/developer_fixture.h"
#include "tests/support/temp_dir.h"

#include "features/developer/records/operations.h"

#include <sqlite3.h>

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

// Follows the developer routes for a running game from request to visible effect: a change is
// posted, the answer is parsed into a dev record, and a second route is read to see that the
// change arrived. Writes are paired with refusals for bad input, and several also for an account
// that may read but not write. Records found early in a test, such as a build id, a credential or
// a held score, feed the later requests, so the order of steps matters. The credential test
// restarts the server with a data directory to look into its saved state.
class DeveloperOperations : public DeveloperServerTest {};

TEST_F(DeveloperOperations, ReleasesGoOutOnChannelsAndRollBack) {
    auto builds = dev::parseBuildPage(get("/v1/dev/games/g_skyforge2/builds?limit=100", "kestrel").json());
    ASSERT_GE(builds.items.size(), 2u) << "a stable and a beta build";
    // The total is the server's count and the items are what this answer holds, so equality means
    // one page of up to 100 was enough. The release count below relies on having the full list.
    EXPECT_EQ(builds.total, static_cast<int>(builds.items.size()));
    EXPECT_EQ(builds.items[0].key_id, server->keyId());
    EXPECT_EQ(builds.items[0].platform, "linux-x64");
    EXPECT_GT(builds.items[0].total_size, 0);
    EXPECT_GT(builds.items[0].file_count, 0);

    auto releases = dev::parseReleases(get("/v1/dev/games/g_skyforge2/releases").json());
    ASSERT_EQ(releases.size(), builds.items.size()) << "each demo build is live on its channel";
    std::string stableBuild;
    // Picks the build already live on stable so that the new release can name a real one.
    // Releasing the same build again is allowed, and it gives the rollback something to withdraw
    // while the first release stays.
    for (const dev::Release& r : releases)
        if (r.channel == "stable") stableBuild = r.build_id;
    ASSERT_FALSE(stableBuild.empty());

    std::string token = tokenOf("nova");
    auto created = call("POST", "/v1/dev/games/g_skyforge2/releases", token,
                        {{"build_id", stableBuild}, {"channel", "stable"}, {"rollout_percent", 25}, {"required", true}});
    ASSERT_EQ(created.status, 201) << created.body;
    dev::Release release = dev::parseRelease(created.json());
    EXPECT_EQ(release.rollout_percent, 25);
    EXPECT_TRUE(release.required);
    EXPECT_TRUE(release.rolled_back_at.empty());

    // The rollback answers with the id of the release it withdrew, here the one just created. That
    // release is not deleted: it stays last in the list, with rolled_back_at filled in.
    auto rolled = call("POST", "/v1/dev/games/g_skyforge2/releases/rollback", token, {{"channel", "stable"}, {"platform", "linux-x64"}});
    ASSERT_EQ(rolled.status, 200) << rolled.body;
    EXPECT_EQ(dev::parseRollback(rolled.json()), release.id);
    auto after = dev::parseReleases(get("/v1/dev/games/g_skyforge2/releases").json());
    EXPECT_FALSE(after.back().rolled_back_at.empty());
    // The first stable release is all that is left: nothing earlier to go back to.
    EXPECT_EQ(call("POST", "/v1/dev/games/g_skyforge2/releases/rollback", token, {{"channel", "stable"}}).status, 409);
    // A channel without releases is not found, whereas stable still exists and answers with a
    // conflict because it has no earlier release.
    EXPECT_EQ(call("POST", "/v1/dev/games/g_skyforge2/releases/rollback", token, {{"channel", "nightly"}}).status, 404);

    // Each row breaks one member and leaves the others valid, so the field named in the message is
    // unambiguous. An unknown build id in the body counts as bad input, 400, and leaving out
    // required is refused instead of being read as false.
    struct Case {
        nlohmann::json body;
        const char* field;
    } refusals[] = {
        {{{"build_id", "b_none"}, {"channel", "stable"}, {"rollout_percent", 100}, {"required", false}}, "build_id"},
        {{{"build_id", stableBuild}, {"channel", "Stable!"}, {"rollout_percent", 100}, {"required", false}}, "channel"},
        {{{"build_id", stableBuild}, {"channel", "stable"}, {"rollout_percent", 0}, {"required", false}}, "rollout_percent"},
        {{{"build_id", stableBuild}, {"channel", "stable"}, {"rollout_percent", 100}}, "required"},
    };
    for (const Case& c : refusals) {
        auto r = call("POST", "/v1/dev/games/g_skyforge2/releases", token, c.body);
        EXPECT_EQ(r.status, 400) << c.field;
        EXPECT_TRUE(r.json()["error"].value("message", "").starts_with(std::string(c.field) + ": ")) << r.body;
    }
}

TEST_F(DeveloperOperations, ACredentialSecretIsShownOnceAndStoredHashed) {
    TempDir data;
    // A data directory makes the server keep its state in state.db, which is opened below. The
    // token is fetched after the start, so it belongs to this run.
    zg::tools::ServerOptions options = quickOptions();
    options.dataDir = data.path();
    startServer(options);
    std::string token = tokenOf("devlead");
    auto created = call("POST", "/v1/dev/games/g_skyforge/credentials", token, {{"name", "  EU matchmaker "}});
    ASSERT_EQ(created.status, 201) << created.body;
    dev::NewCredential credential = dev::parseNewCredential(created.json());
    EXPECT_EQ(credential.name, "EU matchmaker");
    EXPECT_TRUE(credential.client_secret.starts_with("zgs_"));
    // 36 is the four characters of the zgs_ prefix plus at least 32 more.
    EXPECT_GE(credential.client_secret.size(), 36u);

    auto listed = get("/v1/dev/games/g_skyforge/credentials", "kestrel");
    EXPECT_EQ(listed.body.find(credential.client_secret), std::string::npos);
    // The word itself may not appear in the list, so even a hash under a field named after the
    // secret would fail here.
    EXPECT_EQ(listed.body.find("secret"), std::string::npos);
    auto credentials = dev::parseCredentials(listed.json());
    // The game already had one credential and the new one comes last, which is why index 1 stands
    // for it from here on.
    ASSERT_EQ(credentials.size(), 2u);
    EXPECT_EQ(credentials[1].client_id, credential.client_id);
    EXPECT_TRUE(credentials[1].revoked_at.empty());

    // The saved state holds a hash of the secret, never the secret.
    {
        // Opened read-only because the server is still running on this database.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((data / "state.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT doc FROM state WHERE id = ?", -1, &stmt, nullptr), SQLITE_OK);
        // The first 1 is the parameter's position, which SQLite counts from one; the second is the
        // id of the row wanted.
        sqlite3_bind_int(stmt, 1, 1);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // Copied into a string before the finalize, because the column text belongs to the
        // statement and is freed with it.
        std::string doc = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        // The search skips the four-character prefix, so a secret saved without zgs_ would be
        // found too. The client id must be present, otherwise a stale or wrong document would pass
        // the first check.
        EXPECT_EQ(doc.find(credential.client_secret.substr(4)), std::string::npos);
        EXPECT_NE(doc.find(credential.client_id), std::string::npos);
    }

    // A dedicated server signs in with it; a wrong secret opens nothing.
    EXPECT_TRUE(credentials[1].last_used_at.empty());
    // Trades the client id and a given secret for a server token, so that right, wrong and revoked
    // credentials go through the same request.
    auto exchange = [&](const std::string& secret) {
        return http->post("/v1/auth/server-token", {{"client_id", credential.client_id}, {"client_secret", secret}});
    };
    auto serverToken = exchange(credential.client_secret);
    ASSERT_EQ(serverToken.status, 200) << serverToken.body;
    EXPECT_EQ(serverToken.json()["game_id"], "g_skyforge");
    // Signing in is what fills last_used_at; it was still empty just before the exchange.
    EXPECT_FALSE(dev::parseCredentials(get("/v1/dev/games/g_skyforge/credentials").json())[1].last_used_at.empty());
    EXPECT_EQ(exchange(credential.client_secret + "x").errorCode(), "invalid_client");
    EXPECT_EQ(exchange("").status, 401);

    EXPECT_EQ(call("DELETE", "/v1/dev/games/g_skyforge/credentials/" + credential.client_id, token).status, 200);
    // Revoking is idempotent: a second DELETE succeeds as well, while an id that never existed
    // gives 404 below.
    EXPECT_EQ(call("DELETE", "/v1/dev/games/g_skyforge/credentials/" + credential.client_id, token).status, 200) << "twice";
    EXPECT_EQ(exchange(credential.client_secret).status, 401) << "revoked";
    // A revoked credential stays in the list at the same index, marked by its date.
    EXPECT_FALSE(dev::parseCredentials(get("/v1/dev/games/g_skyforge/credentials").json())[1].revoked_at.empty());
    EXPECT_EQ(call("DELETE", "/v1/dev/games/g_skyforge/credentials/zgc_unknown", token).status, 404);
    EXPECT_EQ(call("POST", "/v1/dev/games/g_skyforge/credentials", token, {{"name", " "}}).status, 400);
    EXPECT_EQ(call("POST", "/v1/dev/games/g_skyforge/credentials", tokenOf("kestrel"), {{"name", "Mine"}}).status, 403);
}

TEST_F(DeveloperOperations, MetricsCountTheServersOwnPlaySessions) {
    // Taken before the new session so that the counts below can be compared as a difference,
    // whatever play history the game starts with.
    dev::Metrics before = dev::parseMetrics(get("/v1/dev/games/g_skyforge/metrics", "kestrel").json());
    EXPECT_EQ(before.owners, 1) << "the demo player";
    EXPECT_GT(before.play_sessions_30d, 0);
    EXPECT_GT(before.playtime_seconds_30d, 0);
    // The last 7 days lie within the last 30, so the longer window can never count fewer players.
    EXPECT_GE(before.active_users_30d, before.active_users_7d);
    ASSERT_EQ(before.dau.size(), 30u);
    EXPECT_EQ(before.pending_score_reviews, 1);
    EXPECT_FALSE(before.generated_at.empty());
    std::int64_t dauSum = 0;
    for (const dev::DauPoint& p : before.dau) dauSum += p.users;
    // The average runs over all 30 days, including those without players: a sum of 45 would give
    // 1.5. Dividing by 30.0 keeps the fraction.
    EXPECT_NEAR(before.avg_dau_30d, dauSum / 30.0, 1e-9);

    std::string player = demoToken();
    auto started = http->post("/v1/play-sessions", {{"game_id", "g_skyforge"}}, player);
    ASSERT_EQ(started.status, 201) << started.body;
    ASSERT_EQ(http->post("/v1/play-sessions/" + started.json()["id"].get<std::string>() + "/end", nlohmann::json::object(), player).status, 200);
    dev::Metrics after = dev::parseMetrics(get("/v1/dev/games/g_skyforge/metrics").json());
    EXPECT_EQ(after.play_sessions_30d, before.play_sessions_30d + 1);
    // The last point is the current day. It is checked for at least one player, not for an
    // increase, because the same player may already have been counted that day.
    EXPECT_GE(after.dau.back().users, 1);
    EXPECT_EQ(get("/v1/dev/games/g_lanterns/metrics").status, 404);
}

TEST_F(DeveloperOperations, HeldScoresAreReviewedOnce) {
    auto pending = dev::parseScoreReviewPage(get("/v1/dev/games/g_skyforge/score-reviews?limit=100&status=pending_review").json());
    ASSERT_EQ(pending.items.size(), 1u);
    EXPECT_EQ(pending.items[0].handle, "orbit");
    EXPECT_EQ(pending.items[0].value, 999999);
    EXPECT_FALSE(pending.items[0].metadata.empty());
    // Without a status to filter by, the total is 2: the held score and one that is not pending.
    EXPECT_EQ(dev::parseScoreReviewPage(get("/v1/dev/games/g_skyforge/score-reviews?limit=100&status=").json()).total, 2);

    std::string token = tokenOf("nova");
    std::string path = "/v1/dev/games/g_skyforge/score-reviews/" + pending.items[0].id + "/resolve";
    // Neither the unknown action nor the viewer's attempt may settle the review, or the approval
    // below would meet a conflict.
    EXPECT_EQ(call("POST", path, token, {{"action", "ban"}}).status, 400);
    EXPECT_EQ(call("POST", path, tokenOf("kestrel"), {{"action", "approve"}}).status, 403);
    auto resolved = call("POST", path, token, {{"action", "approve"}});
    ASSERT_EQ(resolved.status, 200) << resolved.body;
    EXPECT_EQ(dev::parseScoreReview(resolved.json()).status, "approved");
    // A settled review cannot be decided again, not even the other way.
    EXPECT_EQ(call("POST", path, token, {{"action", "reject"}}).status, 409);
    EXPECT_EQ(call("POST", "/v1/dev/games/g_skyforge/score-reviews/sr_none/resolve", token, {{"action", "reject"}}).status, 404);
    EXPECT_TRUE(dev::parseScoreReviewPage(get("/v1/dev/games/g_skyforge/score-reviews?limit=100&status=pending_review").json()).items.empty());
    EXPECT_EQ(dev::parseMetrics(get("/v1/dev/games/g_skyforge/metrics").json()).pending_score_reviews, 0);
    // The approved score is on the board players see.
    auto board = http->get("/v1/games/g_skyforge/leaderboards/endless_depth/entries?scope=global&limit=50", demoToken());
    ASSERT_EQ(board.status, 200) << board.body;
    EXPECT_EQ(board.json()["items"][0]["value"], 999999);
}

TEST_F(DeveloperOperations, AnnouncementsReachTheStore) {
    auto created = call("POST", "/v1/dev/announcements", tokenOf("nova"),
                        {{"title", " Patch 1.1 "}, {"body", "Storms are fairer."}, {"game_id", "g_skyforge"},
                         {"url", "https://skyforge.example/notes"}});
    ASSERT_EQ(created.status, 201) << created.body;
    dev::Announcement a = dev::parseAnnouncement(created.json());
    EXPECT_EQ(a.title, "Patch 1.1");
    EXPECT_EQ(a.game_id, "g_skyforge");
    EXPECT_FALSE(a.published_at.empty());
    auto listed = dev::parseAnnouncements(get("/v1/catalog/announcements").json());
    ASSERT_FALSE(listed.empty());
    // Compares the whole record, so the catalogue must return the same values as the answer to the
    // POST, including the trimmed title.
    EXPECT_EQ(listed.back(), a);

    // An announcement needs a game or a studio unless an administrator sends it, as the last row
    // does. The address must not use a script scheme, and kestrel is refused for lack of rights
    // although the body is valid.
    struct Case {
        const char* who;
        nlohmann::json body;
        int status;
    } cases[] = {
        {"kestrel", {{"title", "T"}, {"body", "B"}, {"game_id", "g_skyforge"}}, 403},
        {"nova", {{"title", "T"}, {"body", "B"}}, 400},  // neither game nor studio
        {"nova", {{"title", ""}, {"body", "B"}, {"game_id", "g_skyforge"}}, 400},
        {"nova", {{"title", "T"}, {"body", "B"}, {"game_id", "g_skyforge"}, {"url", "javascript:alert(1)"}}, 400},
        {"nova", {{"title", "T"}, {"body", "B"}, {"org_id", kStudio}}, 201},
        {"admin", {{"title", "Maintenance"}, {"body", "Tonight."}}, 201},  // platform-wide
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("POST", "/v1/dev/announcements", tokenOf(c.who), c.body).status, c.status) << c.body.dump();
}

} // namespace
} // namespace zg::test
