/*
 * Checks the catalogue, library, wishlist, review and per-game data endpoints over HTTP, comparing
 * the decoded JSON with content the server is expected to hold, such as g_skyforge and g_lanterns.
 * Calls without a token show what an anonymous visitor sees; the demo token adds data tied to that
 * account. The account test depends on its order: it reads a state, changes it, reads it again and
 * mostly undoes the change.
 */
#include "tests/platform_server/server_fixture.h"

#include <algorithm>

namespace zg::test {
namespace {

class Catalogue : public ServerTest {};

// Keeps just the ids, in order, so that two pages compare equal only when they list the same games
// in the same sequence. Each element must be an object with a string id; a value of another type
// throws in the conversion.
std::vector<std::string> ids(const nlohmann::json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["id"]);
    return out;
}

TEST_F(Catalogue, PageAcceptsEitherQueryOrderAndFilters) {
    auto a = http->get("/v1/catalog/games?sort=name&offset=0&limit=50").json();
    auto b = http->get("/v1/catalog/games?limit=50&offset=0&sort=name").json();
    ASSERT_TRUE(a["items"].is_array());
    EXPECT_EQ(ids(a["items"]), ids(b["items"]));
    // The total counts matches across pages, so it may exceed what one page holds but must not
    // fall below it.
    EXPECT_GE(a["total"], a["items"].size());
    EXPECT_TRUE(a["offset"].is_number_integer());
    EXPECT_EQ(a["limit"], 50);
    // Sorted by name.
    for (std::size_t i = 1; i < a["items"].size(); ++i)
        EXPECT_LE(a["items"][i - 1]["name"].get<std::string>(), a["items"][i]["name"].get<std::string>());

    auto puzzles = http->get("/v1/catalog/games?limit=50&offset=0&category=puzzle").json();
    ASSERT_FALSE(puzzles["items"].empty());
    // The total follows the filter too: the puzzle games fit within the limit of 50, so total and
    // list length must agree.
    EXPECT_EQ(puzzles["total"], puzzles["items"].size());
    EXPECT_TRUE(std::any_of(puzzles["items"].begin(), puzzles["items"].end(), [](const auto& g) { return g["slug"] == "lanterns"; }));
    EXPECT_FALSE(std::any_of(puzzles["items"].begin(), puzzles["items"].end(), [](const auto& g) { return g["slug"] == "skyforge"; }));
    auto search = http->get("/v1/catalog/games?limit=50&offset=0&q=SKYFORGE").json();
    EXPECT_EQ(search["total"], 2);
    // The offset counts games, not pages: with limit 2 and offset 2 the first entry is index 2 of
    // the full name-sorted list. Counted in pages it would be index 4.
    auto paged = http->get("/v1/catalog/games?limit=2&offset=2&sort=name").json();
    ASSERT_EQ(paged["items"].size(), 2u);
    EXPECT_EQ(paged["items"][0]["id"], a["items"][2]["id"]);
    // Anonymous pages carry no ownership; signed-in ones do.
    EXPECT_FALSE(a["items"][0].contains("owned"));
    auto mine = http->get("/v1/catalog/games?limit=50", demoToken()).json();
    EXPECT_TRUE(mine["items"][0]["owned"].is_boolean());
}

TEST_F(Catalogue, GameDetailHasWhatTheGamePageReads) {
    // Looked up by slug here and by id further down; both forms must reach the same game.
    auto r = http->get("/v1/catalog/games/skyforge");
    ASSERT_EQ(r.status, 200);
    nlohmann::json g = r.json();
    EXPECT_EQ(g["id"], "g_skyforge");
    for (const char* key : {"description", "screenshots", "trailers", "editions", "dlc", "achievements_total", "leaderboards",
                            "min_client_version", "multiplayer", "modes", "reviews_enabled", "rating_summary", "cover_url"})
        EXPECT_TRUE(g.contains(key)) << key;
    ASSERT_GE(g["editions"].size(), 2u);
    for (const auto& p : g["editions"]) EXPECT_EQ(p["price"]["product_id"], p["id"]);
    EXPECT_EQ(g["dlc"][0]["kind"], "dlc");
    EXPECT_EQ(g["rating_summary"]["total"], 2);
    EXPECT_EQ(http->get("/v1/catalog/games/g_skyforge").json()["slug"], "skyforge");
    auto missing = http->get("/v1/catalog/games/no-such-game");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.errorCode(), "game_not_found");

    auto png = http->get(g["cover_url"]);
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.headers["content-type"], "image/png");
    // Compares the eight-byte PNG signature, so a wrong body under the right content type still
    // fails.
    EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(Catalogue, ListsAreItemsObjects) {
    for (const char* path : {"/v1/catalog/categories", "/v1/catalog/series", "/v1/catalog/announcements"}) {
        auto r = http->get(path);
        ASSERT_EQ(r.status, 200) << path;
        EXPECT_TRUE(r.json()["items"].is_array()) << path;
        EXPECT_FALSE(r.json()["items"].empty()) << path;
    }
    nlohmann::json list1 = http->get("/v1/catalog/categories").json()["items"];
    for (const auto& c : list1) {
        EXPECT_TRUE(c["slug"].is_string());
        EXPECT_TRUE(c["name"].is_string());
    }
    auto series = http->get("/v1/catalog/series/skyforge").json();
    ASSERT_EQ(series["entries"].size(), 2u);
    EXPECT_EQ(series["entries"][0]["game"]["id"], "g_skyforge");
    EXPECT_EQ(series["entries"][0]["relation"], "main");
}

TEST_F(Catalogue, LibraryWishlistAndReviewsFollowTheAccount) {
    std::string token = demoToken();
    auto library = http->get("/v1/library", token).json()["items"];
    std::vector<std::string> owned;
    for (const auto& item : library) owned.push_back(item["game"]["id"]);
    // Demo owns g_skyforge and lacks g_hollow; the favourite and review checks below rely on both
    // facts.
    EXPECT_NE(std::find(owned.begin(), owned.end(), "g_skyforge"), owned.end());
    EXPECT_EQ(std::find(owned.begin(), owned.end(), "g_hollow"), owned.end());
    EXPECT_TRUE(http->get("/v1/library").json()["items"].empty());

    // Reads the library afresh on each call, so it reports what the server stored and not a local
    // copy. A game missing from the library also gives false, which is why ownership is
    // established first.
    auto favourite = [&](const char* gameId) {
        nlohmann::json items = http->get("/v1/library", token).json()["items"];
        for (const auto& item : items)
            if (item["game"]["id"] == gameId) return item["favorite"].get<bool>();
        return false;
    };
    EXPECT_FALSE(favourite("g_skyforge"));
    EXPECT_EQ(http->put("/v1/library/g_skyforge/favorite", nullptr, token).status, 200);
    EXPECT_TRUE(favourite("g_skyforge"));
    EXPECT_EQ(http->del("/v1/library/g_skyforge/favorite", token).status, 200);
    EXPECT_FALSE(favourite("g_skyforge"));
    // A favourite is a mark on a library entry, so a game that is not owned has nothing to mark
    // and gives 404.
    EXPECT_EQ(http->put("/v1/library/g_hollow/favorite", nullptr, token).status, 404);

    nlohmann::json wished = http->get("/v1/wishlist", token).json()["items"];
    EXPECT_EQ(http->put("/v1/wishlist/prod_g_hollow", nullptr, token).status, 200);
    // The expected list is the earlier one with the product at its end, so the comparison checks
    // order and the untouched entries as well; after the delete the list must equal the first
    // reading exactly.
    nlohmann::json more = wished;
    more.push_back("prod_g_hollow");
    EXPECT_EQ(http->get("/v1/wishlist", token).json()["items"], more);
    EXPECT_EQ(http->del("/v1/wishlist/prod_g_hollow", token).status, 200);
    EXPECT_EQ(http->get("/v1/wishlist", token).json()["items"], wished);
    EXPECT_EQ(http->put("/v1/wishlist/prod_nothing", nullptr, token).status, 404);

    EXPECT_EQ(http->put("/v1/catalog/games/g_skyforge/reviews/me", {{"recommended", false}, {"body", "Too windy."}}, token).status, 200);
    auto reviews = http->get("/v1/catalog/games/g_skyforge/reviews").json()["items"];
    // The detail test counts two ratings for this game; demo's new review makes three and is
    // listed first.
    ASSERT_EQ(reviews.size(), 3u);
    EXPECT_EQ(reviews[0]["user"]["handle"], "demo");
    EXPECT_EQ(reviews[0]["recommended"], false);
    EXPECT_EQ(http->put("/v1/catalog/games/g_hollow/reviews/me", {{"recommended", true}, {"body", ""}}, token).errorCode(), "not_owned");
}

TEST_F(Catalogue, GameDataAchievementsBoardsAndSaves) {
    std::string token = demoToken();
    auto achievements = http->get("/v1/games/g_skyforge/achievements", token).json()["items"];
    ASSERT_EQ(achievements.size(), 3u);
    // The field changes type with the state: a string once unlocked, the number 0 while locked.
    EXPECT_TRUE(achievements[0]["unlocked_at"].is_string());
    EXPECT_EQ(achievements[1]["unlocked_at"], 0);
    EXPECT_EQ(achievements[2]["description"], "");  // hidden and locked

    auto boards = http->get("/v1/games/g_lanterns/leaderboards").json()["items"];
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]["order"], "asc");
    EXPECT_FALSE(boards[0].contains("seed_entries"));
    auto page = http->get("/v1/games/g_lanterns/leaderboards/speedrun/entries?scope=global&limit=50&around_me=false", token).json();
    ASSERT_EQ(page["items"].size(), 2u);
    EXPECT_EQ(page["items"][0]["rank"], 1);
    // The board is ascending, so rank 1 holds the smaller value.
    EXPECT_LT(page["items"][0]["value"].get<long long>(), page["items"][1]["value"].get<long long>());
    auto friendsOnly = http->get("/v1/games/g_velocity/leaderboards/lap_record/entries?scope=friends&limit=50", token).json();
    ASSERT_EQ(friendsOnly["items"].size(), 1u);  // nova is a friend, moss and orbit are not
    EXPECT_EQ(friendsOnly["items"][0]["user"]["handle"], "nova");
    EXPECT_EQ(http->get("/v1/games/g_lanterns/leaderboards/nope/entries?scope=global").status, 404);

    auto saves = http->get("/v1/games/g_skyforge/saves", token).json();
    EXPECT_EQ(saves["items"].size(), 2u);
    EXPECT_GT(saves["quota_bytes"].get<long long>(), saves["used_bytes"].get<long long>());
    // Saves need a signed-in account, unlike the board list above, which is read without a token.
    EXPECT_EQ(http->get("/v1/games/g_skyforge/saves").status, 401);

    auto recent = http->get("/v1/me/achievements/recent?limit=12", token).json()["items"];
    ASSERT_FALSE(recent.empty());
    EXPECT_FALSE(recent[0]["achievement"]["key"].get<std::string>().empty());
}

} // namespace
} // namespace zg::test
