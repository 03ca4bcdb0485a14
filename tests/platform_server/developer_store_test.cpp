// What a studio changes on the developer side, read back through the routes players use.
#include "tests/platform_server/developer_fixture.h"

#include <functional>

namespace zg::test {
namespace {

// Saves something through the /v1/dev routes as a studio member, then reads the catalogue,
// library, game and checkout routes to see what players get. The helpers wrap those reads: one
// fetches a game's page, one walks the paged list, and one makes a fresh player who owns a given
// game. Within a test the changes pile up on one server, so later checks often rely on earlier
// saves and the order of table rows matters. The writes use ASSERT on their status, because the
// reads after a failed write would only report misleading mismatches.
class DeveloperStore : public DeveloperServerTest {
protected:
    std::string lead() { return tokenOf("devlead"); }

    // Takes an id or a slug, since both are used in this path. The status check is an EXPECT
    // because ASSERT returns without a value and cannot be used in a function that returns one.
    nlohmann::json detail(const std::string& game, const std::string& token = "") {
        auto r = http->get("/v1/catalog/games/" + game, token);
        EXPECT_EQ(r.status, 200) << game << ": " << r.body;
        return r.json();
    }

    // Collects ids across pages of 100. The query is glued onto the URL, so it must begin with
    // "&", as in "&category=puzzle".
    std::vector<std::string> listedIds(const std::string& query, const std::string& token = "") {
        std::vector<std::string> ids;
        // Offsets run from 0 to 900, so at most ten pages and 1000 games are read; the bound also
        // ends the loop if the server kept sending full pages.
        for (int offset = 0; offset < 1000; offset += 100) {
            auto page = http->get("/v1/catalog/games?limit=100&offset=" + std::to_string(offset) + query, token).json();
            for (const auto& g : page["items"]) ids.push_back(g["id"]);
            // A short page is the last one. With 230 games the pages hold 100, 100 and 30, and the
            // loop stops at offset 200; with exactly 200 it takes a third, empty page to stop.
            if (page["items"].size() < 100) break;
        }
        return ids;
    }
    bool listed(const std::string& game, const std::string& query = "") {
        auto ids = listedIds(query);
        return std::find(ids.begin(), ids.end(), game) != ids.end();
    }

    // A player of their own who owns `game`.
    std::string ownerToken(const std::string& handle, const std::string& game) {
        std::string id = createStranger(handle);
        // The grant uses the id that createStranger returned, while the sign-in uses the handle.
        server->grantGame(id, game);
        auto tokens = server->signIn(handle, server->demoPassword());
        EXPECT_TRUE(tokens);
        // A failed sign-in is recorded by the EXPECT above and yields an empty string, so tokens
        // is never dereferenced when it holds nothing.
        return tokens ? tokens->accessToken : std::string();
    }
};

TEST_F(DeveloperStore, AListingPatchChangesWhatTheStoreShows) {
    struct Case {
        nlohmann::json patch;
        // Each row carries its own check because the names sent and the names read can differ:
        // developer_name comes back as developer, and multiplayer_modes as multiplayer.modes.
        std::function<void(const nlohmann::json& detail)> check;
    } cases[] = {
        {{{"name", "Skyforge Ascendant"}}, [](const nlohmann::json& d) { EXPECT_EQ(d["name"], "Skyforge Ascendant"); }},
        {{{"short_description", "Forges in the clouds."}, {"description", "Long text."}},
         [](const nlohmann::json& d) {
             EXPECT_EQ(d["short_description"], "Forges in the clouds.");
             EXPECT_EQ(d["description"], "Long text.");
         }},
        {{{"developer_name", "Cloud Works"}, {"publisher_name", "Sky Press"}},
         [](const nlohmann::json& d) {
             EXPECT_EQ(d["developer"], "Cloud Works");
             EXPECT_EQ(d["publisher"], "Sky Press");
         }},
        {{{"release_date", "2027-02-01"}, {"min_client_version", "0.2.0"}},
         [](const nlohmann::json& d) {
             EXPECT_EQ(d["release_date"], "2027-02-01");
             EXPECT_EQ(d["min_client_version"], "0.2.0");
         }},
        {{{"categories", {"puzzle"}}, {"platforms", {"linux-x64"}}},
         [](const nlohmann::json& d) {
             EXPECT_EQ(d["categories"], nlohmann::json({"puzzle"}));
             EXPECT_EQ(d["platforms"], nlohmann::json({"linux-x64"}));
         }},
        {{{"cover_url", "https://cdn.example/cover.png"}, {"screenshots", {{{"url", "/v1/media/games/g_skyforge/a.png"}}}}},
         [](const nlohmann::json& d) {
             EXPECT_EQ(d["cover_url"], "https://cdn.example/cover.png");
             // Screenshots are saved as objects with a url but read back as a plain list of
             // strings.
             EXPECT_EQ(d["screenshots"], nlohmann::json({"/v1/media/games/g_skyforge/a.png"}));
         }},
        {{{"trailers", {{{"url", "https://cdn.example/t.webm"}, {"mime", "video/webm"}}}}},
         [](const nlohmann::json& d) {
             // The seeded listing already has one trailer, an mp4. Still finding one here, now a
             // webm, shows that the saved list replaces the old one and is not added to it.
             ASSERT_EQ(d["trailers"].size(), 1u);
             EXPECT_EQ(d["trailers"][0]["url"], "https://cdn.example/t.webm");
             EXPECT_EQ(d["trailers"][0]["mime"], "video/webm");
         }},
        {{{"reviews_enabled", false}, {"multiplayer_modes", {"versus"}}},
         [](const nlohmann::json& d) {
             EXPECT_FALSE(d["reviews_enabled"].get<bool>());
             EXPECT_EQ(d["multiplayer"]["modes"], nlohmann::json({"versus"}));
         }},
    };
    // Before any change the store shows what it showed before studios existed: the seeded
    // listing is the catalogue's own, trailer included.
    nlohmann::json before = detail("g_skyforge");
    EXPECT_EQ(before["name"], "Skyforge Rising");
    ASSERT_EQ(before["trailers"].size(), 1u);
    EXPECT_EQ(before["trailers"][0]["mime"], "video/mp4");
    // Nothing is undone between rows. The checks after the loop need the name from the first row,
    // the category from the fifth and the cover from the sixth.
    for (const Case& c : cases) {
        auto r = call("PATCH", "/v1/dev/games/g_skyforge", lead(), c.patch);
        ASSERT_EQ(r.status, 200) << c.patch.dump() << ": " << r.body;
        c.check(detail("g_skyforge"));
        // Read again with a signed-in player's token, as the page must show the same change with
        // and without an account.
        c.check(detail("g_skyforge", demoToken()));
    }
    // Lists and search read the new name; the card carries the new cover.
    auto found = http->get("/v1/catalog/games?q=ascendant").json();
    // The query is in lower case and the new name is not, so the search has to ignore case.
    // Exactly one hit is expected.
    ASSERT_EQ(found["items"].size(), 1u);
    EXPECT_EQ(found["items"][0]["id"], "g_skyforge");
    EXPECT_EQ(found["items"][0]["cover_url"], "https://cdn.example/cover.png");
    EXPECT_TRUE(listed("g_skyforge", "&category=puzzle"));
    EXPECT_FALSE(listed("g_skyforge", "&category=strategy"));
    // The player's library shows the game as it is now listed.
    const nlohmann::json library = http->get("/v1/library", demoToken()).json();
    bool inLibrary = false;
    for (const auto& item : library["items"]) {
        if (item["game"]["id"] != "g_skyforge") continue;
        inLibrary = true;
        EXPECT_EQ(item["game"]["name"], "Skyforge Ascendant");
    }
    EXPECT_TRUE(inLibrary) << "the demo player owns it";
}

TEST_F(DeveloperStore, TheListingStatusDecidesWhoFindsTheGame) {
    // The two players differ in which game they were granted: owner holds the game under test,
    // stranger holds another one. That separates owning this game from merely being signed in.
    std::string owner = ownerToken("holder", "g_skyforge2");
    std::string stranger = ownerToken("passerby", "g_lanterns");
    std::string member = signInAs("devlead", "").access;  // the studio owner, signed in as a player
    // Unlisted is the row that parts finding from opening: the game is in no list, yet its page
    // answers 200 to everyone. Hidden and draft close the page as well, except to owners and
    // studio members, whose columns are true throughout.
    struct Case {
        const char* status;
        bool inLists;
        bool anonymous;  // GET /catalog/games/{id} without a token
        bool strangerSees;
        bool ownerSees;
        bool memberSees;
    } cases[] = {
        {"unlisted", false, true, true, true, true},
        {"hidden", false, false, false, true, true},
        {"draft", false, false, false, true, true},
        {"published", true, true, true, true, true},
    };
    // The rows move one game from status to status, ending on published, so a status that hides it
    // must also be fully reversible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(call("PATCH", "/v1/dev/games/g_skyforge2", lead(), {{"status", c.status}}).status, 200);
        EXPECT_EQ(listed("g_skyforge2"), c.inLists);
        // Searching has to obey the same rule as browsing, or a hidden game could still be found
        // by a word from its listing.
        EXPECT_EQ(listed("g_skyforge2", "&q=tides"), c.inLists);
        EXPECT_EQ(http->get("/v1/catalog/games/g_skyforge2").status, c.anonymous ? 200 : 404);
        EXPECT_EQ(http->get("/v1/catalog/games/g_skyforge2", stranger).status, c.strangerSees ? 200 : 404);
        EXPECT_EQ(http->get("/v1/catalog/games/g_skyforge2", owner).status, c.ownerSees ? 200 : 404);
        EXPECT_EQ(http->get("/v1/catalog/games/g_skyforge2", member).status, c.memberSees ? 200 : 404);
        // The achievements route must follow the page's rule; answering 200 for a hidden game
        // would give away that it exists.
        EXPECT_EQ(http->get("/v1/games/g_skyforge2/achievements", stranger).status, c.strangerSees ? 200 : 404);
        // Whoever owns it keeps playing it: library, install and launch stay open.
        bool inLibrary = false;
        const nlohmann::json library = http->get("/v1/library", owner).json();
        // The |= keeps a match found earlier when later items are other games; a plain assignment
        // would leave only the last item's result.
        for (const auto& item : library["items"]) inLibrary |= item["game"]["id"] == "g_skyforge2";
        EXPECT_TRUE(inLibrary);
        EXPECT_EQ(http->get("/v1/games/g_skyforge2/releases/current?platform=linux-x64&channel=stable", owner).status, 200);
    }

    // A studio's new game is a draft until it is published; then it is in the store.
    auto created = call("POST", "/v1/dev/games", lead(), {{"org_id", kStudio}, {"slug", "cloud-harbour"}, {"name", "Cloud Harbour"}});
    ASSERT_EQ(created.status, 201) << created.body;
    std::string id = created.json()["id"];
    EXPECT_FALSE(listed(id));
    // Asked for by slug and without a token, the draft gives 404, the same answer as a game that
    // does not exist.
    EXPECT_EQ(http->get("/v1/catalog/games/cloud-harbour").status, 404);
    // Status and listing fields travel in one PATCH, so the game enters the store with its
    // description and category already set.
    ASSERT_EQ(call("PATCH", "/v1/dev/games/" + id, lead(),
                   {{"status", "published"}, {"short_description", "Dock airships."}, {"categories", {"strategy"}}})
                  .status,
              200);
    EXPECT_TRUE(listed(id));
    EXPECT_TRUE(listed(id, "&q=harbour"));
    EXPECT_TRUE(listed(id, "&category=strategy"));
    nlohmann::json d = detail("cloud-harbour");
    EXPECT_EQ(d["id"], id);
    EXPECT_EQ(d["short_description"], "Dock airships.");
    // No developer_name was ever sent for this game, so the studio's own name fills the field.
    EXPECT_EQ(d["developer"], "Zenvar Demo Studio");
    EXPECT_TRUE(d["editions"].empty());
    // With no product saved, the price key is left out altogether; a reader has to test for it and
    // not expect a zero or a null.
    EXPECT_FALSE(d.contains("price")) << "nothing is on sale yet";
}

TEST_F(DeveloperStore, SavedSetsAreWhatPlayersRead) {
    std::string token = lead();
    // The rows are sent in the opposite order to their sort_order: sky_high has 1 and comes first,
    // first_forge has 0 and comes second. Reading first_forge at index 0 below therefore proves
    // that sort_order decides, not the order in the request.
    auto achievements = call("PUT", "/v1/dev/games/g_skyforge/achievements", token,
                             nlohmann::json::array({{{"key", "sky_high"}, {"name", "Sky High"}, {"description", "Reach the clouds."},
                                                     {"hidden", false}, {"points", 25}, {"server_authoritative", false}, {"sort_order", 1}},
                                                    {{"key", "first_forge"}, {"name", "First Forge"}, {"description", "Light a furnace."},
                                                     {"hidden", true}, {"points", 10}, {"server_authoritative", false}, {"sort_order", 0}}}));
    ASSERT_EQ(achievements.status, 200) << achievements.body;
    auto boards = call("PUT", "/v1/dev/games/g_skyforge/leaderboards", token,
                       nlohmann::json::array({{{"key", "fastest_storm"}, {"name", "Fastest Storm"}, {"metric", "time"}, {"order", "asc"},
                                               {"aggregation", "best"}, {"period", "weekly"}, {"trust", "server"}, {"format", "time_ms"},
                                               {"max_per_minute", 30}, {"anomaly_detection", true}}}));
    ASSERT_EQ(boards.status, 200) << boards.body;
    auto modes = call("PUT", "/v1/dev/games/g_skyforge/modes", token,
                      nlohmann::json::array({{{"key", "duel"}, {"name", "Duel"}, {"description", "One on one."}, {"min_players", 2},
                                              {"max_players", 2}, {"ranked", true}, {"sort_order", 0}}}));
    ASSERT_EQ(modes.status, 200) << modes.body;
    // The three products cover three outcomes: a game priced in two currencies, an extra priced
    // only in dollars, and an inactive extra that must not appear although it has a price.
    auto products = call("PUT", "/v1/dev/games/g_skyforge/products", token,
                         nlohmann::json::array({
                             {{"sku", "prod_g_skyforge"}, {"kind", "game"}, {"name", "Skyforge Rising"}, {"active", true}, {"sort_order", 0},
                              {"prices", {{{"currency", "EUR"}, {"amount", 2499}}, {{"currency", "USD"}, {"amount", 2699}}}}},
                             {{"sku", "skyforge_soundtrack"}, {"kind", "dlc"}, {"name", "Soundtrack"}, {"active", true}, {"sort_order", 1},
                              {"prices", {{{"currency", "USD"}, {"amount", 499}}}}},
                             {{"sku", "skyforge_retired"}, {"kind", "dlc"}, {"name", "Retired"}, {"active", false}, {"sort_order", 2},
                              {"prices", {{{"currency", "EUR"}, {"amount", 99}}}}},
                         }));
    ASSERT_EQ(products.status, 200) << products.body;

    // Achievements in their saved order; a hidden one keeps its description to itself.
    auto listedAchievements = http->get("/v1/games/g_skyforge/achievements").json()["items"];
    ASSERT_EQ(listedAchievements.size(), 2u);
    EXPECT_EQ(listedAchievements[0]["key"], "first_forge");
    EXPECT_EQ(listedAchievements[0]["description"], "");
    EXPECT_EQ(listedAchievements[1]["key"], "sky_high");
    EXPECT_EQ(listedAchievements[1]["points"], 25);
    auto listedBoards = http->get("/v1/games/g_skyforge/leaderboards").json()["items"];
    // A count of one together with the new key shows that the PUT replaces the whole set of
    // boards.
    ASSERT_EQ(listedBoards.size(), 1u);
    EXPECT_EQ(listedBoards[0]["key"], "fastest_storm");
    EXPECT_EQ(listedBoards[0]["order"], "asc");
    EXPECT_EQ(listedBoards[0]["format"], "time_ms");
    EXPECT_FALSE(listedBoards[0].contains("max_per_minute")) << "limits are the studio's business";

    nlohmann::json d = detail("g_skyforge");
    EXPECT_EQ(d["achievements_total"], 2);
    ASSERT_EQ(d["modes"].size(), 1u);
    EXPECT_EQ(d["modes"][0]["key"], "duel");
    EXPECT_TRUE(d["modes"][0]["ranked"].get<bool>());
    ASSERT_EQ(d["leaderboards"].size(), 1u);
    ASSERT_EQ(d["editions"].size(), 1u);
    // The edition has prices of 2499 EUR and 2699 USD, and the single price field takes the euro
    // one; both remain in the prices list.
    EXPECT_EQ(d["editions"][0]["price"]["amount"], 2499) << "the euro price where there is one";
    EXPECT_EQ(d["editions"][0]["price"]["product_id"], "prod_g_skyforge");
    EXPECT_EQ(d["editions"][0]["prices"].size(), 2u);
    ASSERT_EQ(d["dlc"].size(), 1u) << "inactive products are not sold";
    EXPECT_EQ(d["dlc"][0]["name"], "Soundtrack");
    // The soundtrack has no euro price, so its price field falls back to the dollar one.
    EXPECT_EQ(d["dlc"][0]["price"]["currency"], "USD");
    // The game's own price repeats that of its edition, so the two must stay in step.
    EXPECT_EQ(d["price"]["amount"], 2499);

    // Either currency can be paid; one the studio did not price is refused.
    std::string buyer = ownerToken("buyer", "g_lanterns");
    struct Buy {
        const char* currency;
        int status;
        // Zero means that no total is expected, and the amount check is then skipped; a refusal
        // has none to read.
        long long amount;
    } buys[] = {{"GBP", 400, 0}, {"USD", 200, 2699}};
    for (const Buy& b : buys) {
        auto r = http->send("POST", "/v1/commerce/checkout", nlohmann::json{{"product_id", "prod_g_skyforge"}, {"currency", b.currency}}.dump(),
                            {{"Authorization", "Bearer " + buyer}, {"Idempotency-Key", std::string(32, b.currency[0] == 'G' ? 'a' : 'b')}});
        // Only the class of the status is compared: 400 / 100 is 4, so a 422 for GBP would pass
        // too, while the USD purchase needs some 2xx.
        EXPECT_EQ(r.status / 100, b.status / 100) << b.currency << ": " << r.body;
        if (b.amount) {
            EXPECT_EQ(r.json()["total"]["amount"], b.amount) << r.body;
        }
    }
}

TEST_F(DeveloperStore, SeasonBoardsShowTheRunningSeasonElseTheLastOne) {
    std::string token = lead();
    auto boards = call("PUT", "/v1/dev/games/g_skyforge/leaderboards", token,
                       nlohmann::json::array({{{"key", "season_height"}, {"name", "Season Height"}, {"metric", "height"}, {"order", "desc"},
                                               {"aggregation", "best"}, {"period", "season"}, {"trust", "server"}, {"format", "integer"},
                                               {"max_per_minute", 30}, {"anomaly_detection", true}}}));
    ASSERT_EQ(boards.status, 200) << boards.body;
    const std::string entries = "/v1/games/g_skyforge/leaderboards/season_height/entries?scope=global&limit=50&around_me=false";
    // A season board without a season still answers, with a period that starts at 0, so clients
    // can read the field before the first season is made.
    EXPECT_EQ(http->get(entries).json()["period"]["starts_at"], 0) << "no season yet";

    // Read once, so that all the seasons are placed around the same moment. Times relative to now
    // keep the past, running and future rows true whenever the test is run.
    long long now = std::time(nullptr);
    // Turns Unix seconds into the UTC text the seasons route takes. gmtime gives UTC to match the
    // trailing Z, and the 20 characters plus the terminator fit the 32-byte buffer.
    auto iso = [](long long t) {
        char text[32];
        std::time_t at = static_cast<std::time_t>(t);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
        return std::string(text);
    };
    // The last two columns say what the board shows after the row's season is added, which need
    // not be that season. The spans do not overlap: the first ended 10 days ago, the second runs
    // from 5 days ago to 5 days ahead, and the third begins in 6 days.
    struct Season {
        const char* name;
        long long starts;
        long long ends;
        const char* shownName;
        const char* state;
    } seasons[] = {
        {"Season 1", now - 86400 * 20, now - 86400 * 10, "Season 1", "ended"},
        {"Season 2", now - 86400 * 5, now + 86400 * 5, "Season 2", "running"},
        {"Season 3", now + 86400 * 6, now + 86400 * 30, "Season 2", "running"},  // not begun: Season 2 still shows
    };
    // The seasons accumulate. After the first, only an ended one exists and it is shown; after the
    // second, the running one takes over; the third lies ahead and changes nothing.
    for (const Season& s : seasons) {
        SCOPED_TRACE(s.name);
        auto created = call("POST", "/v1/dev/games/g_skyforge/leaderboards/season_height/seasons", token,
                            {{"name", s.name}, {"starts_at", iso(s.starts)}, {"ends_at", iso(s.ends)}});
        ASSERT_EQ(created.status, 201) << created.body;
        auto page = http->get(entries).json();
        EXPECT_EQ(page["season"]["name"], s.shownName);
        EXPECT_EQ(page["season"]["state"], s.state);
        // The period is taken from the season shown, so on adding Season 3 both ends must still be
        // those of Season 2.
        EXPECT_EQ(page["period"]["starts_at"], page["season"]["starts_at"]);
        EXPECT_EQ(page["period"]["ends_at"], page["season"]["ends_at"]);
        auto defs = http->get("/v1/games/g_skyforge/leaderboards").json()["items"];
        ASSERT_EQ(defs.size(), 1u);
        // The board list has to name the same season as the entries page, or a client would show
        // two different ones for one board.
        EXPECT_EQ(defs[0]["season"]["name"], s.shownName);
    }
}

TEST_F(DeveloperStore, AnnouncementsReachPlayersOnceTheirGameIsInTheStore) {
    auto created = call("POST", "/v1/dev/games", lead(), {{"org_id", kStudio}, {"slug", "quiet-bay"}, {"name", "Quiet Bay"}});
    ASSERT_EQ(created.status, 201);
    std::string draft = created.json()["id"];
    // The target picks the reach of a post: a game, a whole studio, or neither. The empty object
    // is the post with neither, and it is sent by the admin account.
    struct Post {
        const char* who;
        nlohmann::json target;
        const char* title;
    } posts[] = {
        {"devlead", {{"game_id", draft}}, "Quiet Bay is coming"},
        {"devlead", {{"org_id", kStudio}}, "Studio news"},
        {"devlead", {{"game_id", "g_skyforge"}}, "Skyforge patch"},
        {"admin", nlohmann::json::object(), "Maintenance tonight"},
    };
    for (const Post& p : posts) {
        // Copied because the row is const and the title and text still have to be added. The text
        // is left empty, which the route accepts with 201.
        nlohmann::json body = p.target;
        body["title"] = p.title;
        body["body"] = "";
        auto r = call("POST", "/v1/dev/announcements", tokenOf(p.who), body);
        ASSERT_EQ(r.status, 201) << p.title << ": " << r.body;
    }
    // Reads the titles visible to the holder of a token; an empty token stands for a visitor who
    // is not signed in.
    auto titles = [&](const std::string& token) {
        std::vector<std::string> out;
        const nlohmann::json listed = http->get("/v1/catalog/announcements", token).json();
        for (const auto& a : listed["items"]) out.push_back(a["title"]);
        return out;
    };
    auto has = [](const std::vector<std::string>& list, const std::string& title) {
        return std::find(list.begin(), list.end(), title) != list.end();
    };
    for (const std::string& token : {std::string(), demoToken()}) {
        auto seen = titles(token);
        EXPECT_FALSE(has(seen, "Quiet Bay is coming")) << "its game is still a draft";
        EXPECT_TRUE(has(seen, "Studio news"));
        EXPECT_TRUE(has(seen, "Skyforge patch"));
        EXPECT_TRUE(has(seen, "Maintenance tonight"));
        // None of the rows posted this title, so it was there beforehand and new posts must leave
        // it in place.
        EXPECT_TRUE(has(seen, "Welcome to the local platform"));
    }
    EXPECT_TRUE(has(titles(lead()), "Quiet Bay is coming")) << "the studio sees what it posted";
    ASSERT_EQ(call("PATCH", "/v1/dev/games/" + draft, lead(), {{"status", "published"}}).status, 200);
    // The post was made while the game was a draft and is not sent again. Visibility follows the
    // game's current status at each read, so publishing alone brings it out.
    EXPECT_TRUE(has(titles(""), "Quiet Bay is coming"));
}

} // namespace
} // namespace zg::test
