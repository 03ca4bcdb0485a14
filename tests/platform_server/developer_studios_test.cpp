// Studios and their members, read through the portal's own record readers.
#include "tests/platform_server/developer_fixture.h"

#include "features/developer/records/studio.h"

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

// Requests here go through get() and call(). get() with no login reads as the studio's owner, and
// its second argument names another account to read as.
class DeveloperStudios : public DeveloperServerTest {};

TEST_F(DeveloperStudios, TheSeededStudioListsItsMembersWithTheirRoles) {
    auto r = get("/v1/dev/orgs");
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<dev::Org> orgs = dev::parseOrgs(r.json());
    // An ASSERT, because the lines below index orgs[0] and would read past the end of an empty
    // list.
    ASSERT_EQ(orgs.size(), 1u);
    EXPECT_EQ(orgs[0].id, kStudio);
    EXPECT_EQ(orgs[0].slug, "zenvar-demo");
    EXPECT_EQ(orgs[0].role, "owner");
    EXPECT_EQ(orgs[0].member_count, 3);
    EXPECT_EQ(orgs[0].website, "https://studio.zenvar.test");

    // Each member sees their own role.
    EXPECT_EQ(dev::parseOrgs(get("/v1/dev/orgs", "nova").json()).at(0).role, "developer");
    EXPECT_EQ(dev::parseOrgs(get("/v1/dev/orgs", "kestrel").json()).at(0).role, "viewer");
    EXPECT_TRUE(dev::parseOrgs(get("/v1/dev/orgs", "demo").json()).empty());

    // kestrel is only a viewer, so reading the member list takes membership of the studio, not
    // ownership.
    auto m = get("/v1/dev/orgs/org_zenvar_demo/members", "kestrel");
    ASSERT_EQ(m.status, 200) << m.body;
    std::vector<dev::Member> members = dev::parseMembers(m.json());
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].handle, "devlead");
    EXPECT_EQ(members[0].role, "owner");
    EXPECT_EQ(members[0].user_id, server->userIdOf("devlead"));
    // The order is part of the check: owner, then developer, then viewer. The settings test relies
    // on it too, where a late joiner with the owner role lands at index 1, ahead of the developer.
    EXPECT_EQ(members[1].role, "developer");
    EXPECT_EQ(members[2].role, "viewer");
    EXPECT_FALSE(members[2].avatar_url.empty());

    // A stranger learns nothing of the studio.
    EXPECT_EQ(get("/v1/dev/orgs/org_zenvar_demo/members", "demo").status, 404);
}

// The slug comes back percent-decoded but not trimmed or otherwise tidied. "%20zenvar-demo"
// returns as " zenvar-demo" and is invalid; had the space been dropped, the answer would be
// "taken".
TEST_F(DeveloperStudios, TheAddressCheckReadsTheSlugAsTyped) {
    struct Case {
        const char* query;
        const char* slug;
        bool available;
        const char* reason;
    } cases[] = {
        {"zenvar-demo", "zenvar-demo", false, "taken"},
        {"fresh-studio", "fresh-studio", true, ""},
        {"my%20studio", "my studio", false, "invalid"},
        {"", "", false, "invalid"},
        {"-lead", "-lead", false, "invalid"},
        {"%20zenvar-demo", " zenvar-demo", false, "invalid"},
    };
    for (const Case& c : cases) {
        // The query text is appended as it stands, so a row has to carry its own percent-encoding.
        auto r = get(std::string("/v1/dev/orgs/slug-available?slug=") + c.query);
        // A slug that cannot be used still answers 200, since the verdict is in the body and not
        // in the status.
        ASSERT_EQ(r.status, 200) << c.query;
        dev::SlugCheck check = dev::parseSlugCheck(r.json());
        EXPECT_EQ(check.slug, c.slug);
        EXPECT_EQ(check.available, c.available) << c.query;
        EXPECT_EQ(check.reason, c.reason) << c.query;
    }
}

TEST_F(DeveloperStudios, CreatingAStudioMakesTheCreatorItsOwnerAndADeveloper) {
    auto created = call("POST", "/v1/dev/orgs", tokenOf("demo"),
                        {{"slug", "night-owls"}, {"name", "Night Owls"}, {"website", "https://owls.example"}});
    ASSERT_EQ(created.status, 201) << created.body;
    dev::Org org = dev::parseOrg(created.json());
    EXPECT_EQ(org.slug, "night-owls");
    EXPECT_EQ(org.role, "owner");
    EXPECT_EQ(org.member_count, 1);
    // The request left contact_email out, and an absent field reads back as an empty string.
    EXPECT_EQ(org.contact_email, "");
    auto me = http->get("/v1/me", demoToken());
    // Compares the whole array, so an extra role would fail as well as a missing one.
    EXPECT_EQ(me.json()["roles"], nlohmann::json::array({"developer"}));
    EXPECT_EQ(dev::parseSlugCheck(get("/v1/dev/orgs/slug-available?slug=night-owls").json()).reason, "taken");

    // The first row needs the studio created above, as its slug is what makes "night-owls" taken.
    // Each message must begin with the name of the refused field; the wording after it is left
    // open.
    struct Case {
        nlohmann::json body;
        int status;
        const char* code;
        const char* messageStart;
    } cases[] = {
        {{{"slug", "night-owls"}, {"name", "Owls Again"}}, 409, "slug_taken", "slug: "},
        {{{"slug", "x"}, {"name", "Tiny"}}, 400, "validation_failed", "slug: "},
        {{{"slug", "empty-name"}, {"name", "   "}}, 400, "validation_failed", "name: "},
        {{{"slug", "bad-site"}, {"name", "Bad Site"}, {"website", "ftp://owls"}}, 400, "validation_failed", "website: "},
        {{{"slug", "bad-mail"}, {"name", "Bad Mail"}, {"contact_email", "owls"}}, 400, "validation_failed", "contact_email: "},
    };
    for (const Case& c : cases) {
        // With the creation above these make six POSTs by demo, one more than the five the limits
        // test sees accepted, yet the last row still expects 400 and not 429.
        auto r = call("POST", "/v1/dev/orgs", tokenOf("demo"), c.body);
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(r.errorCode(), c.code) << c.body.dump();
        EXPECT_TRUE(r.json()["error"].value("message", "").starts_with(c.messageStart)) << r.body;
    }
}

TEST_F(DeveloperStudios, StudioCreationLimitsAndUnverifiedAddresses) {
    std::string id = createStranger("limitless");
    std::string token = tokenOf("limitless");
    int created = 0, status = 0;
    // Stops at the first 429 or 403. The expected run is 201 for i = 0 to 4 and 429 at i = 5,
    // which leaves created at 5. The bound of 12 ends the loop if no refusal comes.
    for (int i = 0; i < 12 && status != 429 && status != 403; ++i) {
        auto r = call("POST", "/v1/dev/orgs", token, {{"slug", "studio-" + std::to_string(i)}, {"name", "Studio"}});
        status = r.status;
        if (r.status == 201) ++created;
    }
    // Several studios in an hour are refused before the limit per account is reached.
    EXPECT_EQ(status, 429);
    EXPECT_EQ(created, 5);

    // The account has just met its hourly limit, so expecting 403 here also shows that the
    // unverified address is reported ahead of the 429.
    server->setEmailVerified(id, false);
    auto unverified = call("POST", "/v1/dev/orgs", token, {{"slug", "later"}, {"name", "Later"}});
    EXPECT_EQ(unverified.status, 403);
    EXPECT_EQ(unverified.errorCode(), "email_unverified");
}

TEST_F(DeveloperStudios, OwnersChangeSettingsAndManageMembers) {
    std::string owner = tokenOf("devlead");
    auto patched = call("PATCH", "/v1/dev/orgs/org_zenvar_demo", owner,
                        {{"name", "  Zenvar Demo Works "}, {"website", ""}});
    // A PATCH touches only the fields it is sent: the name is trimmed, the empty website clears
    // the old one, and contact_email, which was left out, keeps its seeded value.
    ASSERT_EQ(patched.status, 200) << patched.body;
    dev::Org org = dev::parseOrg(patched.json());
    EXPECT_EQ(org.name, "Zenvar Demo Works");
    EXPECT_EQ(org.website, "");
    EXPECT_EQ(org.contact_email, "studio@zenvar.test");
    auto refused = call("PATCH", "/v1/dev/orgs/org_zenvar_demo", owner, {{"website", "studio.example"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.json()["error"].value("message", "").starts_with("website: "));
    // Read again from the list to show that the refused PATCH changed nothing.
    EXPECT_EQ(dev::parseOrgs(get("/v1/dev/orgs").json()).at(0).name, "Zenvar Demo Works");

    // Invite by handle (one "@" allowed), change the role, remove.
    EXPECT_EQ(call("POST", "/v1/dev/orgs/org_zenvar_demo/members", owner, {{"handle", " @orbit "}, {"role", "viewer"}}).status, 200);
    // Posting a handle that is already a member changes the role instead of adding a second entry,
    // hence 3 + 1 = 4 members below.
    EXPECT_EQ(call("POST", "/v1/dev/orgs/org_zenvar_demo/members", owner, {{"handle", "orbit"}, {"role", "owner"}}).status, 200);
    auto members = dev::parseMembers(get("/v1/dev/orgs/org_zenvar_demo/members").json());
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[1].handle, "orbit");
    EXPECT_EQ(members[1].role, "owner");
    std::string orbit = server->userIdOf("orbit");
    // Removal goes by user id, not by handle. orbit is an owner at this point and can go because
    // devlead remains one.
    EXPECT_EQ(call("DELETE", "/v1/dev/orgs/org_zenvar_demo/members/" + orbit, owner).status, 200);
    EXPECT_EQ(dev::parseMembers(get("/v1/dev/orgs/org_zenvar_demo/members").json()).size(), 3u);

    // These rows run after orbit is removed, which leaves devlead as the sole owner. The last row
    // needs that, because with a second owner the demotion would not be refused for this reason.
    struct Case {
        const char* what;
        nlohmann::json body;
        int status;
    } invites[] = {
        {"unknown handle", {{"handle", "nobody_here"}, {"role", "viewer"}}, 404},
        {"an e-mail address", {{"handle", "demo@zenvar.test"}, {"role", "viewer"}}, 404},
        {"unknown role", {{"handle", "moss"}, {"role", "admin"}}, 400},
        {"last owner demoted", {{"handle", "devlead"}, {"role", "developer"}}, 409},
    };
    for (const Case& c : invites)
        EXPECT_EQ(call("POST", "/v1/dev/orgs/org_zenvar_demo/members", owner, c.body).status, c.status) << c.what;

    // The only owner cannot leave; a viewer can.
    std::string lead = server->userIdOf("devlead");
    auto leave = call("DELETE", "/v1/dev/orgs/org_zenvar_demo/members/" + lead, owner);
    EXPECT_EQ(leave.status, 409);
    EXPECT_EQ(leave.errorCode(), "last_owner");
    std::string kestrel = server->userIdOf("kestrel");
    // kestrel removes their own membership with their own token, so leaving does not need the
    // owner role.
    EXPECT_EQ(call("DELETE", "/v1/dev/orgs/org_zenvar_demo/members/" + kestrel, tokenOf("kestrel")).status, 200);
    EXPECT_TRUE(dev::parseOrgs(get("/v1/dev/orgs", "kestrel").json()).empty());
}

} // namespace
} // namespace zg::test
