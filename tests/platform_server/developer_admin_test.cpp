// Platform administration: accounts, reports and the audit log of every change.
#include "tests/platform_server/developer_fixture.h"

#include "features/developer/records/administration.h"

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

class DeveloperAdmin : public DeveloperServerTest {
protected:
    std::string adminGet(const std::string& path) { return get(path, "admin").body; }
};

TEST_F(DeveloperAdmin, AccountsAreFoundByTheStartOfHandleOrEmail) {
    // The queries cover matching without regard to case, a leading space that is trimmed (%20) and
    // an address searched up to its @ sign (%40). No account is suspended at this point, so the
    // last list is empty.
    struct Case {
        const char* query;
        std::vector<std::string> handles;
    } cases[] = {
        {"/v1/admin/users?limit=50&offset=0&q=dev", {"devlead"}},
        {"/v1/admin/users?limit=50&offset=0&q=DEVELOPER%40", {"devlead"}},
        {"/v1/admin/users?limit=50&offset=0&q=%20kes", {"kestrel"}},
        {"/v1/admin/users?limit=50&offset=0&q=zenvar", {}},  // the middle of an address is no start
        {"/v1/admin/users?limit=50&offset=0&status=suspended", {}},
    };
    for (const Case& c : cases) {
        auto page = dev::parseAdminUserPage(get(c.query, "admin").json());
        std::vector<std::string> handles;
        for (const auto& u : page.items) handles.push_back(u.handle);
        EXPECT_EQ(handles, c.handles) << c.query;
    }
    auto all = dev::parseAdminUserPage(get("/v1/admin/users?limit=50&offset=0", "admin").json());
    EXPECT_EQ(all.total, static_cast<int>(all.items.size()));
    EXPECT_EQ(all.limit, 50);
    auto second = dev::parseAdminUserPage(get("/v1/admin/users?limit=2&offset=2", "admin").json());
    ASSERT_EQ(second.items.size(), 2u);
    // Offset 2 with limit 2 starts at index 2 of the full list, which also needs the order to be
    // the same in both calls.
    EXPECT_EQ(second.items[0], all.items[2]);
    auto admin = dev::parseAdminUserPage(get("/v1/admin/users?limit=50&offset=0&q=admin", "admin").json());
    ASSERT_EQ(admin.items.size(), 1u);
    EXPECT_EQ(admin.items[0].roles, (std::vector<std::string>{"admin", "developer"}));
    EXPECT_EQ(admin.items[0].status, "active");
    // Searched in the raw body, since the parsed records show only the fields they hold.
    EXPECT_EQ(get("/v1/admin/users?limit=50&offset=0", "admin").body.find("password_hash"), std::string::npos);
}

TEST_F(DeveloperAdmin, ASuspensionSignsTheAccountOutUntilItIsRestored) {
    // Taken before the suspension, to show that it ends sessions already open and not just new
    // sign-ins.
    std::string player = demoToken();
    std::string demo = server->demoUserId();
    std::string token = tokenOf("admin");
    // Spaces alone do not count as a reason, and the message names the field at fault.
    auto noReason = call("POST", "/v1/admin/users/" + demo + "/suspend", token, {{"reason", "  "}});
    EXPECT_EQ(noReason.status, 400);
    EXPECT_TRUE(noReason.json()["error"].value("message", "").starts_with("reason: "));
    // An administrator may not suspend the account that makes the call, hence the conflict.
    EXPECT_EQ(call("POST", "/v1/admin/users/" + server->userIdOf("admin") + "/suspend", token, {{"reason", "oops"}}).status, 409);
    EXPECT_EQ(call("POST", "/v1/admin/users/u_none/suspend", token, {{"reason", "who"}}).status, 404);

    ASSERT_EQ(call("POST", "/v1/admin/users/" + demo + "/suspend", token, {{"reason", " Spam "}}).status, 200);
    EXPECT_EQ(http->get("/v1/me", player).status, 401);
    // The password is right, so the refusal comes from the account's state; the same login works
    // again after the restore.
    EXPECT_EQ(http->post("/v1/auth/login", loginBody("demo", server->demoPassword(), "")).errorCode(), "account_suspended");
    auto suspended = dev::parseAdminUserPage(get("/v1/admin/users?limit=50&offset=0&status=suspended", "admin").json());
    ASSERT_EQ(suspended.items.size(), 1u);
    EXPECT_EQ(suspended.items[0].id, demo);

    // A restore accepts an empty reason, unlike a suspension, which refuses a blank one.
    ASSERT_EQ(call("POST", "/v1/admin/users/" + demo + "/restore", token, {{"reason", ""}}).status, 200);
    EXPECT_EQ(http->post("/v1/auth/login", loginBody("demo", server->demoPassword(), "")).status, 200);
    EXPECT_TRUE(dev::parseAdminUserPage(get("/v1/admin/users?limit=50&offset=0&status=suspended", "admin").json()).items.empty());
}

TEST_F(DeveloperAdmin, ReportsFiledByPlayersAreResolvedOnce) {
    // A report a player files now joins the seeded ones.
    ASSERT_EQ(http->post("/v1/players/" + server->userIdOf("nova") + "/report", {{"reason", "cheating"}, {"details", "Flies."}},
                         demoToken()).status, 201);
    auto open = dev::parseReportPage(get("/v1/admin/reports?limit=50&status=open&offset=0", "admin").json());
    // One seeded open report plus the new one; the empty status below filters nothing and finds a
    // third that is no longer open.
    ASSERT_EQ(open.items.size(), 2u);
    EXPECT_EQ(open.items[0].reason, "cheating") << "newest first";
    EXPECT_EQ(open.items[1].id, "rep_seed_1");
    EXPECT_EQ(dev::parseReportPage(get("/v1/admin/reports?limit=50&status=&offset=0", "admin").json()).total, 3);

    std::string token = tokenOf("admin");
    // An unknown status is refused before anything changes: the report is still open for the next
    // call, which succeeds.
    EXPECT_EQ(call("POST", "/v1/admin/reports/rep_seed_1/resolve", token, {{"status", "closed"}, {"resolution", ""}}).status, 400);
    ASSERT_EQ(call("POST", "/v1/admin/reports/rep_seed_1/resolve", token, {{"status", "resolved"}, {"resolution", "Warned."}}).status, 200);
    EXPECT_EQ(call("POST", "/v1/admin/reports/rep_seed_1/resolve", token, {{"status", "dismissed"}, {"resolution", ""}}).status, 409);
    EXPECT_EQ(call("POST", "/v1/admin/reports/rep_none/resolve", token, {{"status", "dismissed"}, {"resolution", ""}}).status, 404);
    auto resolved = dev::parseReportPage(get("/v1/admin/reports?limit=50&status=resolved&offset=0", "admin").json());
    // Just the one resolved here: the seeded report that was not open must have another status.
    ASSERT_EQ(resolved.items.size(), 1u);
    EXPECT_EQ(resolved.items[0].resolution, "Warned.");
}

TEST_F(DeveloperAdmin, EveryChangeWritesAnAuditRowAndRefusalsWriteNone) {
    // An account's first use signs it in and writes a login row, so where tokenOf is called
    // decides where the row falls: devlead's before the rename, nova's after it, the
    // administrator's at the first audit read. Later calls reuse the session, as the login count
    // of three below shows.
    std::string lead = tokenOf("devlead");
    ASSERT_EQ(call("PATCH", "/v1/dev/orgs/org_zenvar_demo", lead, {{"name", "Renamed"}}).status, 200);
    // The refused rename leaves no org.update row; nova's trace in the log is the login alone.
    ASSERT_EQ(call("PATCH", "/v1/dev/orgs/org_zenvar_demo", tokenOf("nova"), {{"name", "Refused"}}).status, 403);
    ASSERT_EQ(call("PATCH", "/v1/dev/games/g_skyforge", lead, {{"status", "hidden"}}).status, 200);
    ASSERT_EQ(call("PUT", "/v1/dev/games/g_skyforge/modes", lead, nlohmann::json::array()).status, 200);
    ASSERT_EQ(call("POST", "/v1/dev/games/g_skyforge/credentials", lead, {{"name", "Bot"}}).status, 201);
    ASSERT_EQ(call("POST", "/v1/dev/orgs/org_zenvar_demo/members", lead, {{"handle", "moss"}, {"role", "viewer"}}).status, 200);

    auto page = dev::parseAuditPage(get("/v1/admin/audit?limit=50", "admin").json());
    // Rows come newest first, so the list reads the calls above backwards.
    std::vector<std::string> actions;
    for (const auto& e : page.items) actions.push_back(e.action);
    // Developer sign-ins are written too: the owner's, the developer's, the administrator's.
    EXPECT_EQ(actions, (std::vector<std::string>{"login", "org.member.add", "credential.create", "game.modes.replace",
                                                 "game.update", "login", "org.update", "login"}));
    // 0 means that no older rows remain; the paging loop below ends on the same value.
    EXPECT_EQ(page.next_before_id, 0);
    EXPECT_EQ(page.items[0].actor_id, server->userIdOf("admin"));
    EXPECT_EQ(page.items[0].target_type, "session");
    // data is a JSON text inside the record and has to be parsed on its own.
    EXPECT_EQ(nlohmann::json::parse(page.items[0].data)["device_name"], "Test PC");
    // Index 6 of the eight rows is org.update, the one accepted rename.
    const dev::AuditEvent& rename = page.items[6];
    EXPECT_EQ(rename.actor_id, server->userIdOf("devlead"));
    EXPECT_EQ(rename.actor_type, "user");
    EXPECT_EQ(rename.target_type, "org");
    EXPECT_EQ(rename.target_id, kStudio);
    EXPECT_EQ(nlohmann::json::parse(rename.data)["name"], "Renamed");
    EXPECT_FALSE(rename.at.empty());
    EXPECT_EQ(page.items[2].action, "credential.create");
    EXPECT_EQ(page.items[2].data.find("zgs_"), std::string::npos) << "no secret in the log";

    // Filtered by action family, and paged by cursor.
    auto orgs = dev::parseAuditPage(get("/v1/admin/audit?limit=50&action=org", "admin").json());
    ASSERT_EQ(orgs.items.size(), 2u);
    EXPECT_EQ(orgs.items[1].action, "org.update");
    // The filter is trimmed as well, and it finds the logins of devlead, nova and the
    // administrator.
    EXPECT_EQ(dev::parseAuditPage(get("/v1/admin/audit?limit=50&action=%20login%20", "admin").json()).items.size(), 3u);
    // A failed sign-in opens no session and writes no row.
    EXPECT_EQ(http->post("/v1/auth/login", loginBody("developer@zenvar.test", "wrong password", "developer")).status, 401);
    EXPECT_EQ(dev::parseAuditPage(get("/v1/admin/audit?limit=50&action=login", "admin").json()).items.size(), 3u);
    std::vector<std::string> paged;
    long long before = 0;
    // Eight rows at two a page take four rounds, or five if the end shows only as an empty page;
    // the limit of ten stops a cursor that does not advance from looping forever.
    for (int guard = 0; guard < 10; ++guard) {
        std::string path = "/v1/admin/audit?limit=2" + (before > 0 ? "&before_id=" + std::to_string(before) : std::string());
        auto p = dev::parseAuditPage(get(path, "admin").json());
        for (const auto& e : p.items) paged.push_back(e.action);
        before = p.next_before_id;
        if (before == 0) break;
    }
    // The joined pages must equal the single large one, so no row is lost or repeated at a page
    // border.
    EXPECT_EQ(paged, actions);
}

TEST_F(DeveloperAdmin, AdministrationIsForAdministratorsOnly) {
    struct Case {
        const char* method;
        std::string path;
        nlohmann::json body;
    } cases[] = {
        {"GET", "/v1/admin/users?limit=50&offset=0", nullptr},
        {"POST", "/v1/admin/users/" + server->demoUserId() + "/suspend", {{"reason", "x"}}},
        {"POST", "/v1/admin/users/" + server->demoUserId() + "/restore", {{"reason", ""}}},
        {"GET", "/v1/admin/reports?limit=50&status=&offset=0", nullptr},
        {"POST", "/v1/admin/reports/rep_seed_1/resolve", {{"status", "resolved"}, {"resolution", ""}}},
        {"GET", "/v1/admin/audit?limit=50", nullptr},
    };
    // Both callers hold a valid session, hence 403 rather than the 401 given to a token of the
    // wrong kind below.
    for (const char* who : {"devlead", "demo"})
        for (const Case& c : cases) {
            auto r = call(c.method, c.path, tokenOf(who), c.body);
            EXPECT_EQ(r.status, 403) << who << " " << c.path;
            EXPECT_EQ(r.errorCode(), "forbidden") << who << " " << c.path;
        }
    // A player token is no key to administration either, even the administrator's own.
    EXPECT_EQ(call("GET", "/v1/admin/audit?limit=50", signInAs("admin", "").access).status, 401);
    // Needed as well as the status codes: a suspend call that was refused but still took effect
    // would show here.
    EXPECT_EQ(http->get("/v1/me", demoToken()).status, 200) << "nothing was suspended";
}

} // namespace
} // namespace zg::test
