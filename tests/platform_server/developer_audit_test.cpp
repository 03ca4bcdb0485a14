// Every administrative action of the developer and administrator side leaves one audit row that
// names who did it, what and to what.
#include "tests/platform_server/developer_fixture.h"

#include "core/sha256.h"
#include "features/developer/records/administration.h"

#include <functional>

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

// Sends a table of requests in order and, after each, reads the newest audit row as admin and
// compares it with what the case expects. The cases build on each other: a member is added before
// the role changes, and a credential is made before it uploads a build, releases it and is
// revoked. Locals captured by reference carry ids and a token from one answer to the later cases.
// The expected actor and target are therefore callables, evaluated once the request has run.
class DeveloperAudit : public DeveloperServerTest {};

TEST_F(DeveloperAudit, EachActionWritesItsRowWithActorActionAndTarget) {
    // Both sign-ins happen before the loop. signInAs keeps its tokens, so the audit reads as admin
    // reuse this one and no new sign-in falls between an action and the read of its row.
    const std::string lead = tokenOf("devlead"), admin = tokenOf("admin");
    const std::string moss = server->userIdOf("moss");
    // Empty until the cases that create these things fill them. The lambdas hold references, so a
    // later case sees the value an earlier one stored; a copy taken while the table is built would
    // stay empty.
    std::string newGame, clientId, machineToken, buildId;
    const std::string chunk = "audited bytes";
    // The content is 13 bytes, below the chunk_size of 4096 declared in the build, so the file is
    // a single chunk and this one hash serves for both the file and its chunk.
    const std::string hash = zg::sha256Hex(std::string_view(chunk));

    struct Case {
        const char* action;
        std::function<int()> run;
        std::function<std::string()> actorId;
        const char* actorType;
        const char* targetType;
        std::function<std::string()> targetId;
    };
    auto devlead = [&] { return server->userIdOf("devlead"); };
    auto administrator = [&] { return server->userIdOf("admin"); };
    auto game = [] { return std::string("g_skyforge"); };
    // For cases that need nothing from the answer but its code. A null body, as the DELETE cases
    // pass, goes out as an empty string and not as the text "null".
    auto status = [&](const char* method, const std::string& path, const std::string& token, const nlohmann::json& body) {
        return call(method, path, token, body).status;
    };
    // Keep the order when adding a case. The two posts to the members path differ only in effect:
    // the first adds moss and must log org.member.add, the second finds a member and must log
    // org.member.role.
    std::vector<Case> cases = {
        {"org.update", [&] { return status("PATCH", "/v1/dev/orgs/org_zenvar_demo", lead, {{"name", "Audited Studio"}}); }, devlead,
         "user", "org", [] { return std::string("org_zenvar_demo"); }},
        {"org.member.add", [&] { return status("POST", "/v1/dev/orgs/org_zenvar_demo/members", lead, {{"handle", "@moss"}, {"role", "viewer"}}); },
         devlead, "user", "user", [&] { return moss; }},
        {"org.member.role", [&] { return status("POST", "/v1/dev/orgs/org_zenvar_demo/members", lead, {{"handle", "moss"}, {"role", "developer"}}); },
         devlead, "user", "user", [&] { return moss; }},
        {"org.member.remove", [&] { return status("DELETE", "/v1/dev/orgs/org_zenvar_demo/members/" + moss, lead, nullptr); }, devlead,
         "user", "user", [&] { return moss; }},
        {"game.create",
         [&] {
             // The new id exists only in this answer, so it is stored here for targetId to return
             // after the run.
             auto r = call("POST", "/v1/dev/games", lead, {{"org_id", kStudio}, {"slug", "audit-game"}, {"name", "Audit Game"}});
             newGame = r.json().value("id", "");
             return r.status;
         },
         devlead, "user", "game", [&] { return newGame; }},
        {"game.update", [&] { return status("PATCH", "/v1/dev/games/g_skyforge", lead, {{"name", "Skyforge Audited"}}); }, devlead, "user",
         "game", game},
        {"game.achievements.replace", [&] { return status("PUT", "/v1/dev/games/g_skyforge/achievements", lead, nlohmann::json::array()); },
         devlead, "user", "game", game},
        {"game.season.create",
         [&] {
             return status("POST", "/v1/dev/games/g_skyforge/leaderboards/endless_depth/seasons", lead,
                           {{"name", "Audit season"}, {"starts_at", "2027-01-01T00:00:00Z"}, {"ends_at", "2027-02-01T00:00:00Z"}});
         },
         devlead, "user", "game", game},
        {"credential.create",
         [&] {
             auto r = call("POST", "/v1/dev/games/g_skyforge/credentials", lead, {{"name", "Audit machine"}});
             clientId = r.json().value("client_id", "");
             // The secret is taken from the creation answer and exchanged at once for the token
             // that the upload and release cases send. The exchange runs after the action under
             // test, yet credential.create must still be the newest row.
             machineToken = http->post("/v1/auth/server-token", {{"client_id", clientId}, {"client_secret", r.json().value("client_secret", "")}})
                                .json()
                                .value("access_token", "");
             // This is the status of the creation, not of the token exchange. A failed exchange
             // leaves machineToken empty, and call then sends no Authorization header in the cases
             // that use it.
             return r.status;
         },
         devlead, "user", "game", game},
        {"build.upload",
         [&] {
             // Sent with http->send because call would dump the text as JSON, adding quotes, and
             // the bytes would no longer match the hash in the path. The chunk goes up before the
             // build that lists it.
             http->send("PUT", "/v1/dev/games/g_skyforge/chunks/" + hash, chunk, {{"Authorization", "Bearer " + machineToken}});
             auto r = call("POST", "/v1/dev/games/g_skyforge/builds", machineToken,
                           {{"version", "7.0.0"}, {"platform", "linux-x64"}, {"executable", "game"}, {"chunk_size", 4096},
                            {"files", {{{"path", "game"}, {"sha256", hash}, {"size", chunk.size()}, {"chunks", {{{"sha256", hash}, {"size", chunk.size()}}}}}}}});
             buildId = r.json().value("id", "");
             return r.status;
         },
         [&] { return clientId; }, "credential", "game", game},
        {"release.create",
         [&] {
             // The machine token acts here, so the row must name the credential's client id with
             // actor type "credential", not the user who created the credential.
             return status("POST", "/v1/dev/games/g_skyforge/releases", machineToken,
                           {{"build_id", buildId}, {"channel", "stable"}, {"rollout_percent", 100}, {"required", false}});
         },
         [&] { return clientId; }, "credential", "game", game},
        {"release.rollback", [&] { return status("POST", "/v1/dev/games/g_skyforge/releases/rollback", lead, {{"channel", "stable"}}); },
         devlead, "user", "game", game},
        {"credential.revoke", [&] { return status("DELETE", "/v1/dev/games/g_skyforge/credentials/" + clientId, lead, nullptr); }, devlead,
         "user", "game", game},
        {"announcement.create",
         [&] { return status("POST", "/v1/dev/announcements", lead, {{"title", "Audited"}, {"body", ""}, {"game_id", "g_skyforge"}}); },
         devlead, "user", "game", game},
        {"score_review.approve",
         [&] { return status("POST", "/v1/dev/games/g_skyforge/score-reviews/sr_seed_1/resolve", lead, {{"action", "approve"}}); }, devlead,
         "user", "game", game},
        {"report.resolved",
         [&] { return status("POST", "/v1/admin/reports/rep_seed_1/resolve", admin, {{"status", "resolved"}, {"resolution", "Warned."}}); },
         administrator, "user", "report", [] { return std::string("rep_seed_1"); }},
        {"admin.user.suspend", [&] { return status("POST", "/v1/admin/users/" + moss + "/suspend", admin, {{"reason", "Spam"}}); }, administrator,
         "user", "user", [&] { return moss; }},
        {"admin.user.restore", [&] { return status("POST", "/v1/admin/users/" + moss + "/restore", admin, {{"reason", ""}}); }, administrator,
         "user", "user", [&] { return moss; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        int code = c.run();
        // The range checks are assertions because a failed case leaves nothing for its successors
        // to work on; the test stops there, and the trace names the action.
        ASSERT_GE(code, 200);
        ASSERT_LT(code, 300);
        // With limit=1 the page holds just the newest row, so an action that logged nothing would
        // show its predecessor's row and fail the comparison of action names.
        auto page = dev::parseAuditPage(get("/v1/admin/audit?limit=1", "admin").json());
        ASSERT_EQ(page.items.size(), 1u);
        const dev::AuditEvent& row = page.items[0];
        EXPECT_EQ(row.action, c.action);
        EXPECT_EQ(row.actor_type, c.actorType);
        EXPECT_EQ(row.actor_id, c.actorId());
        EXPECT_EQ(row.target_type, c.targetType);
        EXPECT_EQ(row.target_id, c.targetId());
        EXPECT_FALSE(row.at.empty());
    }
}

} // namespace
} // namespace zg::test
