// A studio's games and their store listings, read through the portal's own readers.
#include "tests/platform_server/developer_fixture.h"

#include "features/developer/records/game.h"

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

// Drives the developer game routes as accounts with different rights and turns the answers into
// dev::Game records, so a change in the JSON shape fails here as well as a change in the rules.
// The class adds nothing to the fixture, which supplies the requests and tokens. Steps inside a
// test build on each other: refused patches are measured against an accepted one, and address
// conflicts against a game created just before.
class DeveloperGames : public DeveloperServerTest {};

TEST_F(DeveloperGames, MembersSeeTheStudiosTwoGamesAndStrangersNone) {
    auto r = get("/v1/dev/games", "kestrel");
    ASSERT_EQ(r.status, 200) << r.body;
    auto games = dev::gamesFromAnswer(r.json());
    ASSERT_TRUE(games);
    ASSERT_EQ(games->size(), 2u);
    for (const dev::Game& g : *games) {
        EXPECT_EQ(g.org_id, kStudio);
        EXPECT_EQ(g.status, "published");
        EXPECT_FALSE(g.cover_url.empty());
        EXPECT_EQ(g.screenshots.size(), 3u);
    }
    auto one = dev::gameFromAnswer(get("/v1/dev/games/g_skyforge").json());
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_EQ(one->name, "Skyforge Rising");
    EXPECT_EQ(one->developer_name, "Zenvar Demo Studio");
    EXPECT_EQ(one->platforms, (std::vector<std::string>{"linux-x64", "windows-x64"}));
    EXPECT_EQ(one->release_date, "2025-03-14");

    createStranger("outsider");
    // A stranger gets a valid but empty list, while asking for one of the studio's games by id
    // gives 404 and not 403.
    EXPECT_TRUE(dev::gamesFromAnswer(get("/v1/dev/games", "outsider").json())->empty());
    EXPECT_EQ(get("/v1/dev/games/g_skyforge", "outsider").status, 404);
    EXPECT_EQ(get("/v1/dev/games/g_lanterns").status, 404) << "a catalogue game of no studio of the caller";
}

TEST_F(DeveloperGames, AListingPatchChangesOnlyWhatItSends) {
    // Mixes kinds of member: a text cleared to empty, a boolean, a list that must come back
    // exactly as sent, and trailers sent as objects but read back as plain addresses. Leaving out
    // release_date and slug lets the checks below show that absent members are kept.
    nlohmann::json patch = {{"name", "Skyforge Rising: Remastered"},
                            {"short_description", ""},
                            {"reviews_enabled", false},
                            {"categories", {"strategy"}},
                            {"status", "unlisted"},
                            {"trailers", {{{"url", "https://media.example/t.mp4"}, {"mime", "video/mp4"}}}}};
    auto r = call("PATCH", "/v1/dev/games/g_skyforge", tokenOf("nova"), patch);
    ASSERT_EQ(r.status, 200) << r.body;
    auto game = dev::gameFromAnswer(r.json());
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "Skyforge Rising: Remastered");
    EXPECT_EQ(game->short_description, "");
    EXPECT_EQ(game->categories, std::vector<std::string>{"strategy"});
    EXPECT_EQ(game->status, "unlisted");
    EXPECT_EQ(game->trailers, std::vector<std::string>{"https://media.example/t.mp4"});
    EXPECT_EQ(game->release_date, "2025-03-14") << "not sent, not changed";
    EXPECT_EQ(game->slug, "skyforge");
    // A separate read shows that the change was stored, not merely echoed in the PATCH answer.
    auto again = dev::gameFromAnswer(get("/v1/dev/games/g_skyforge").json());
    EXPECT_EQ(again->name, "Skyforge Rising: Remastered");

    // Pairs a bad value with the member the refusal must name. An empty short_description was
    // accepted above but an empty name is refused here, so each member has its own rule for
    // emptiness.
    struct Case {
        nlohmann::json patch;
        const char* field;
    } refusals[] = {
        {{{"name", ""}}, "name"},
        {{{"release_date", "14.03.2025"}}, "release_date"},
        {{{"status", "archived"}}, "status"},
        {{{"update_policy", "sometimes"}}, "update_policy"},
        {{{"cover_url", "http://insecure.example/c.png"}}, "cover_url"},
        {{{"platforms", {"linux"}}}, "platforms"},
        {{{"screenshots", {{{"thumbnail_url", "/v1/media/x.png"}}}}}, "screenshots"},
        {{{"min_client_version", "1.2"}}, "min_client_version"},
        {{{"reviews_enabled", "yes"}}, "reviews_enabled"},
        // A refused member spoils the whole patch.
        {{{"name", "Fine"}, {"description", std::string(20001, 'x')}}, "description"},
    };
    for (const Case& c : refusals) {
        auto refused = call("PATCH", "/v1/dev/games/g_skyforge", tokenOf("devlead"), c.patch);
        EXPECT_EQ(refused.status, 400) << c.patch.dump().substr(0, 80);
        // The message must open with the member's name, a colon and a space: for "name" that is
        // the first 4 + 2 = 6 characters, "name: ".
        EXPECT_EQ(refused.json()["error"].value("message", "").substr(0, std::string(c.field).size() + 2),
                  std::string(c.field) + ": ");
    }
    // The last row sent a valid name beside the refused description, so the unchanged name shows
    // that nothing of that patch was kept.
    EXPECT_EQ(dev::gameFromAnswer(get("/v1/dev/games/g_skyforge").json())->name, "Skyforge Rising: Remastered");
}

TEST_F(DeveloperGames, DevelopersCreateGamesWithFreeStoreAddresses) {
    // The padded name comes back trimmed, and a game created without a status starts as a draft.
    auto r = call("POST", "/v1/dev/games", tokenOf("nova"), {{"org_id", kStudio}, {"slug", "tidebreak"}, {"name", " Tidebreak "}});
    ASSERT_EQ(r.status, 201) << r.body;
    auto game = dev::gameFromAnswer(r.json());
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "Tidebreak");
    EXPECT_EQ(game->status, "draft");
    EXPECT_EQ(game->org_id, kStudio);
    EXPECT_EQ(dev::gamesFromAnswer(get("/v1/dev/games").json())->size(), 3u);

    // The first row conflicts only because tidebreak was created above. The second collides with a
    // game outside the studio, so addresses are unique across studios. A name of one space fails
    // because nothing is left after trimming.
    struct Case {
        nlohmann::json body;
        int status;
        const char* code;
    } cases[] = {
        {{{"org_id", kStudio}, {"slug", "tidebreak"}, {"name", "Again"}}, 409, "conflict"},
        {{{"org_id", kStudio}, {"slug", "lanterns"}, {"name", "A catalogue address"}}, 409, "conflict"},
        {{{"org_id", kStudio}, {"slug", "Upper"}, {"name", "Upper"}}, 400, "validation_failed"},
        {{{"org_id", kStudio}, {"slug", "no-name"}, {"name", " "}}, 400, "validation_failed"},
        {{{"org_id", "org_unknown"}, {"slug", "orphan"}, {"name", "Orphan"}}, 404, "not_found"},
    };
    for (const Case& c : cases) {
        auto refused = call("POST", "/v1/dev/games", tokenOf("nova"), c.body);
        EXPECT_EQ(refused.status, c.status) << c.body.dump();
        EXPECT_EQ(refused.errorCode(), c.code) << c.body.dump();
    }
}

} // namespace
} // namespace zg::test
