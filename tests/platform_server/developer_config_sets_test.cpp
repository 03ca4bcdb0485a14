// A game's configuration sets, read and replaced whole, and leaderboard seasons.
#include "tests/platform_server/developer_fixture.h"

#include "features/developer/records/configuration.h"
#include "features/developer/records/scoring.h"

namespace zg::test {
namespace {

namespace dev = zg::features::developer;

// Exercises the configuration endpoints of a game through HTTP and checks the answers with the
// same record parsers the portal uses. One test reads the seeded sets, one replaces sets and reads
// them back, one sends sets that must be refused, and one creates seasons on a leaderboard. Sets
// are sent as whole JSON arrays with PUT, while seasons are added singly with POST. The expected
// values rest on the seeded data of g_skyforge, so a change to the seed shows up here.
class DeveloperConfigSets : public DeveloperServerTest {};

TEST_F(DeveloperConfigSets, SeededSetsReadThroughThePortalReaders) {
    auto achievements = dev::parseAchievements(get("/v1/dev/games/g_skyforge/achievements", "kestrel").json());
    // Sizes are asserted before elements are indexed, so a short answer ends the test instead of
    // reading past the end of the vector.
    ASSERT_EQ(achievements.size(), 3u);
    EXPECT_EQ(achievements[1].key, "island_hopper");
    EXPECT_EQ(achievements[1].progress_target, 25);
    EXPECT_TRUE(achievements[2].hidden);
    EXPECT_EQ(achievements[2].points, 50);

    auto boards = dev::parseLeaderboards(get("/v1/dev/games/g_skyforge/leaderboards").json());
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].metric, "height");
    EXPECT_EQ(boards[0].trust, "server");
    EXPECT_EQ(boards[0].max_per_minute, 30);

    auto modes = dev::parseGameModes(get("/v1/dev/games/g_skyforge/modes").json());
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1].mode, "coop");
    EXPECT_EQ(modes[1].max_players, 4);

    auto products = dev::parseProducts(get("/v1/dev/games/g_skyforge/products").json());
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[2].kind, "dlc");
    ASSERT_EQ(products[2].prices.size(), 1u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(products[2].prices[0], (dev::Price{"EUR", 799}));

    EXPECT_EQ(get("/v1/dev/games/g_skyforge/rating-modes").status, 200);
    EXPECT_TRUE(dev::parseSeasons(get("/v1/dev/games/g_skyforge/leaderboards/endless_depth/seasons").json()).empty());
    // A known board without seasons answers an empty list, while an unknown board is a 404, so a
    // client can tell the two apart.
    EXPECT_EQ(get("/v1/dev/games/g_skyforge/leaderboards/no_such_board/seasons").status, 404);
}

TEST_F(DeveloperConfigSets, APutReplacesTheWholeSetAndAnswersItSaved) {
    // The entries probe how values are stored. The keys are in reverse alphabetical order while
    // sort_order runs 0, 1, so sorting by key would swap them; the first name has blanks around
    // it; and one entry sends a progress_target of 0 where the other leaves it out.
    nlohmann::json achievements = nlohmann::json::array({
        {{"key", "c_last"}, {"name", "  Last  "}, {"description", ""}, {"hidden", false}, {"points", 5},
         {"server_authoritative", true}, {"sort_order", 0}, {"progress_target", 0}},
        {{"key", "a_first"}, {"name", "First"}, {"description", "Begin."}, {"hidden", true}, {"points", 10},
         {"server_authoritative", false}, {"sort_order", 1}, {"icon", "trophy"}},
    });
    auto put = call("PUT", "/v1/dev/games/g_skyforge/achievements", tokenOf("nova"), achievements);
    ASSERT_EQ(put.status, 200) << put.body;
    auto saved = dev::parseAchievements(put.json());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].key, "c_last");
    // The name comes back trimmed: "  Last  " is saved as "Last".
    EXPECT_EQ(saved[0].name, "Last");
    EXPECT_EQ(saved[0].progress_target, 0);
    EXPECT_TRUE(saved[0].server_authoritative);
    EXPECT_EQ(saved[1].icon, "trophy");
    // An absent target must stay absent. Together with the 0 kept in the first entry, this shows
    // that zero and "not set" are different values.
    EXPECT_FALSE(saved[1].progress_target.has_value());
    // The answer to the PUT must equal a fresh read in content and order, so a caller may use it
    // without asking again.
    EXPECT_EQ(dev::parseAchievements(get("/v1/dev/games/g_skyforge/achievements").json()), saved);

    // Products keep their ids by SKU; new ones get one.
    auto before = dev::parseProducts(get("/v1/dev/games/g_skyforge/products").json());
    // The first entry reuses a seeded SKU with new prices and the second brings an unknown one.
    // Both have sort_order 3, and the checks below expect them back in the order sent.
    nlohmann::json products = nlohmann::json::array({
        {{"sku", before[0].sku}, {"kind", "game"}, {"name", "Base"}, {"active", true}, {"sort_order", 3},
         {"prices", {{{"currency", "EUR"}, {"amount", 1499}}, {{"currency", "USD"}, {"amount", 1599}}}}},
        {{"sku", "soundtrack"}, {"kind", "dlc"}, {"name", "Soundtrack"}, {"active", false}, {"sort_order", 3},
         {"prices", nlohmann::json::array()}, {"description", " "}},
    });
    auto p = dev::parseProducts(call("PUT", "/v1/dev/games/g_skyforge/products", tokenOf("devlead"), products).json());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].id, before[0].id);
    EXPECT_EQ(p[0].prices.size(), 2u);
    EXPECT_FALSE(p[1].id.empty());
    EXPECT_NE(p[1].id, before[0].id);
    EXPECT_FALSE(p[1].active);
    // A description of a single blank is kept as it is, unlike the achievement name above, which
    // loses its outer blanks.
    EXPECT_EQ(p[1].description, " ");

    // An empty array empties the set.
    auto emptied = call("PUT", "/v1/dev/games/g_skyforge/modes", tokenOf("devlead"), nlohmann::json::array());
    ASSERT_EQ(emptied.status, 200);
    EXPECT_TRUE(dev::parseGameModes(get("/v1/dev/games/g_skyforge/modes").json()).empty());
}

TEST_F(DeveloperConfigSets, RefusedSetsChangeNothing) {
    // A complete board under the key of the seeded one, which has entries. Each board case below
    // departs from it in one respect, so the status can be traced to that respect.
    nlohmann::json board = {{"key", "endless_depth"}, {"name", "Height"}, {"metric", "height"}, {"order", "desc"},
                            {"aggregation", "best"}, {"period", "alltime"}, {"trust", "server"}, {"format", "integer"},
                            {"max_per_minute", 30}, {"anomaly_detection", true}};
    // Works on a copy, so changes don't pile up from case to case, and wraps it in an array
    // because the endpoint takes a whole set.
    auto withChange = [&](const char* key, const char* value) {
        nlohmann::json b = board;
        b[key] = value;
        return nlohmann::json::array({b});
    };
    // 409 stands for a valid board whose change clashes with entries already ranked under the old
    // order or period. 400 stands for a body that is refused for what it says, such as a minimum
    // of 3 players with a maximum of 2.
    struct Case {
        const char* what;
        const char* set;
        nlohmann::json body;
        int status;
    } cases[] = {
        {"board with entries changes order", "leaderboards", withChange("order", "asc"), 409},
        {"board with entries changes period", "leaderboards", withChange("period", "weekly"), 409},
        {"unknown format", "leaderboards", withChange("format", "stars"), 400},
        {"two boards with one key", "leaderboards", nlohmann::json::array({board, board}), 400},
        {"rating mode names no saved board", "rating-modes",
         nlohmann::json::array({{{"mode", "duel"}, {"k_factor", 32.0}, {"initial_rating", 1500.0}, {"min_players", 2},
                                 {"max_players", 2}, {"leaderboard_key", "elo"}}}), 400},
        {"mode with more minimum than maximum", "modes",
         nlohmann::json::array({{{"key", "duel"}, {"name", "Duel"}, {"description", ""}, {"min_players", 3},
                                 {"max_players", 2}, {"ranked", true}, {"sort_order", 0}}}), 400},
        {"price in no currency", "products",
         nlohmann::json::array({{{"sku", "x"}, {"kind", "game"}, {"name", "X"}, {"active", true}, {"sort_order", 0},
                                 {"prices", {{{"currency", "euro"}, {"amount", 1}}}}}}), 400},
        {"an object, not an array", "achievements", nlohmann::json::object(), 400},
        {"achievement without name", "achievements", nlohmann::json::array({{{"key", "k"}, {"name", " "}}}), 400},
    };
    auto boardsBefore = get("/v1/dev/games/g_skyforge/leaderboards").json();
    for (const Case& c : cases) {
        auto r = call("PUT", std::string("/v1/dev/games/g_skyforge/") + c.set, tokenOf("devlead"), c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    }
    // Compares the whole answer, so a partial save by one of the four leaderboard cases would
    // show, including the pair that shares a key.
    EXPECT_EQ(get("/v1/dev/games/g_skyforge/leaderboards").json(), boardsBefore);
    // The same change on a board without entries is fine.
    auto fresh = call("PUT", "/v1/dev/games/g_skyforge2/leaderboards", tokenOf("devlead"), withChange("order", "asc"));
    // This is the body that got a 409 above, sent to another game, which shows that the entries
    // caused the refusal and not the order "asc".
    EXPECT_EQ(fresh.status, 200) << fresh.body;
    EXPECT_EQ(dev::parseLeaderboards(fresh.json()).at(0).order, "asc");
}

// A season may begin at the very moment the one before it ends, so the end counts as exclusive.
// Times are compared as instants, whatever offset they were written with.
TEST_F(DeveloperConfigSets, SeasonsMustEndAfterTheyStartAndNotOverlap) {
    std::string path = "/v1/dev/games/g_skyforge/leaderboards/endless_depth/seasons";
    auto first = call("POST", path, tokenOf("devlead"),
                      {{"name", "Winter"}, {"starts_at", "2026-12-01T00:00:00Z"}, {"ends_at", "2027-01-01T00:00:00Z"}});
    ASSERT_EQ(first.status, 201) << first.body;
    // Spring comes last on purpose of the checks: it runs from January to April 2027, and had it
    // been saved earlier, the cases starting in March would overlap it as well as carrying their
    // own error.
    struct Case {
        nlohmann::json body;
        int status;
    } cases[] = {
        {{{"name", "Overlap"}, {"starts_at", "2026-12-31T00:00:00Z"}, {"ends_at", "2027-02-01T00:00:00Z"}}, 409},
        {{{"name", "Backwards"}, {"starts_at", "2027-03-01T00:00:00Z"}, {"ends_at", "2027-02-01T00:00:00Z"}}, 400},
        {{{"name", "No zone"}, {"starts_at", "2027-03-01 00:00"}, {"ends_at", "2027-04-01T00:00:00Z"}}, 400},
        {{{"name", ""}, {"starts_at", "2027-03-01T00:00:00Z"}, {"ends_at", "2027-04-01T00:00:00Z"}}, 400},
        {{{"name", "Spring"}, {"starts_at", "2027-01-01T01:00:00+01:00"}, {"ends_at", "2027-04-01T00:00:00Z"}}, 201},
    };
    for (const Case& c : cases) EXPECT_EQ(call("POST", path, tokenOf("devlead"), c.body).status, c.status) << c.body.dump();
    auto seasons = dev::parseSeasons(get(path, "kestrel").json());
    // Winter and Spring are the two that were accepted; the four refused bodies must have left no
    // season behind.
    ASSERT_EQ(seasons.size(), 2u);
    EXPECT_EQ(seasons[0].name, "Winter");
    // Sent as 01:00 with offset +01:00, which is 00:00 UTC, exactly when Winter ends. It comes
    // back converted to UTC.
    EXPECT_EQ(seasons[1].starts_at, "2027-01-01T00:00:00Z");
}

} // namespace
} // namespace zg::test
