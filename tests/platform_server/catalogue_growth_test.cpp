// The demo catalogue the browse pages are shown against: enough games, and every kind of
// row the pages have a state for.
#include "tests/platform_server/server_fixture.h"

#include <set>

namespace zg::test {
namespace {

// Reads the catalogue over HTTP as a browse page would, with no token, so the tests see only what
// the public routes return.
class CatalogueGrowth : public ServerTest {
protected:
    // Gathers every page into one array. A page with fewer than 100 items is the last one; if the
    // number of games is an exact multiple of 100, one more request returns an empty page and ends
    // the loop.
    nlohmann::json allGames() {
        nlohmann::json out = nlohmann::json::array();
        for (int offset = 0;; offset += 100) {
            auto page = http->get("/v1/catalog/games?limit=100&offset=" + std::to_string(offset)).json();
            for (const auto& g : page["items"]) out.push_back(g);
            if (page["items"].size() < 100) break;
        }
        return out;
    }
    nlohmann::json detail(const std::string& idOrSlug) { return http->get("/v1/catalog/games/" + idOrSlug).json(); }
};

// Mostly lower bounds, so games can be added to the demo data without changing the test, while
// removing too many of one kind makes it fail.
TEST_F(CatalogueGrowth, SixtyGamesOverEveryGenreWithAndWithoutDiscounts) {
    nlohmann::json games = allGames();
    ASSERT_GE(games.size(), 60u);
    std::set<std::string> ids, slugs, categoriesSeen;
    int discounted = 0, free = 0, fullPrice = 0;
    for (const auto& g : games) {
        ids.insert(g["id"]);
        slugs.insert(g["slug"]);
        for (const auto& c : g["categories"]) categoriesSeen.insert(c);
        const auto& price = g["price"];
        // Each game lands in exactly one counter. Free is tested first, so a game at price 0
        // counts as free even if it also had an original price.
        if (price["amount"] == 0) ++free;
        else if (price.contains("original_amount")) {
            ++discounted;
            // A discount has to lower the price; an equal or higher amount would show a sale that
            // is none.
            EXPECT_LT(price["amount"].get<long long>(), price["original_amount"].get<long long>()) << g["id"];
        } else ++fullPrice;
        // The product id follows from the game id: g_skyforge is sold as prod_g_skyforge.
        EXPECT_EQ(price["product_id"], "prod_" + g["id"].get<std::string>());
    }
    // Sets drop repeats, so equal sizes mean that no id and no slug occurs twice. This also
    // catches a game returned on two pages.
    EXPECT_EQ(ids.size(), games.size());
    EXPECT_EQ(slugs.size(), games.size());
    EXPECT_GE(discounted, 5);
    EXPECT_GE(free, 3);
    EXPECT_GE(fullPrice, 20);
    // Checked in one direction only: each listed category needs a game, but a game may carry a
    // slug that the list lacks, and the pages must cope with that.
    nlohmann::json categories = http->get("/v1/catalog/categories").json()["items"];
    for (const auto& c : categories)
        EXPECT_TRUE(categoriesSeen.count(c["slug"])) << "no game in " << c["slug"];
    EXPECT_TRUE(categoriesSeen.count("roguelike"));  // a slug the category list does not name

    // Generated and added games have a page and art; the owned ones a build for this host.
    std::string token = demoToken();
    for (const char* id : {"g_x_amber_harbor", "g_x_hidden_garden", "g_hollow_drift"}) {
        auto d = detail(id);
        EXPECT_EQ(d["id"], id);
        EXPECT_EQ(http->get(d["cover_url"]).status, 200) << id;
    }
    for (const char* id : {"g_x_amber_harbor", "g_x_hidden_garden"})
        EXPECT_EQ(http->get(std::string("/v1/games/") + id + "/releases/current?platform=linux-x64&channel=stable", token).status,
                  200)
            << id;

    // The store's filters and sorts have something to work on.
    auto puzzles = http->get("/v1/catalog/games?limit=50&category=puzzle").json();
    EXPECT_GE(puzzles["total"].get<int>(), 3);
    for (const auto& g : puzzles["items"]) {
        auto cats = g["categories"];
        EXPECT_NE(std::find(cats.begin(), cats.end(), "puzzle"), cats.end());
    }
    // Compares neighbours, which is enough to prove the whole page sorted. Equal prices may follow
    // each other in any order.
    auto byPrice = http->get("/v1/catalog/games?limit=100&sort=price").json()["items"];
    for (std::size_t i = 1; i < byPrice.size(); ++i)
        EXPECT_LE(byPrice[i - 1]["price"]["amount"].get<long long>(), byPrice[i]["price"]["amount"].get<long long>());
    // A search without hits is a normal reply with an empty list, not an error.
    EXPECT_EQ(http->get("/v1/catalog/games?limit=50&q=zzzz-nothing").json()["items"].size(), 0u);
}

// These fields come from each game's detail page, so the loop makes one more request per game.
TEST_F(CatalogueGrowth, EditionsAddOnsModesAndHiddenAchievements) {
    int withDeluxe = 0, withAddOns = 0, freeAddOns = 0, withModes = 0, withWordsOnly = 0, reviewsOff = 0;
    for (const auto& g : allGames()) {
        auto d = detail(g["id"]);
        if (d["editions"].size() >= 2) ++withDeluxe;
        if (!d["dlc"].empty()) ++withAddOns;
        for (const auto& p : d["dlc"]) {
            EXPECT_EQ(p["kind"], "dlc");
            if (p["price"]["amount"] == 0) ++freeAddOns;
        }
        if (!d["modes"].empty()) ++withModes;
        // Counts games that describe their multiplayer only as short words and have no entries in
        // the top-level modes list. A page has to show something useful for these as well.
        if (d["modes"].empty() && !d["multiplayer"]["modes"].empty()) ++withWordsOnly;
        if (!d["reviews_enabled"].get<bool>()) ++reviewsOff;
    }
    EXPECT_GE(withDeluxe, 10);
    EXPECT_GE(withAddOns, 10);
    EXPECT_GE(freeAddOns, 3);
    EXPECT_GE(withModes, 10);
    EXPECT_GE(withWordsOnly, 5);
    EXPECT_GE(reviewsOff, 5);
    EXPECT_EQ(detail("g_x_broken_cartographers")["multiplayer"]["modes"], nlohmann::json::array({"online_coop", "4p"}));

    std::string token = demoToken();
    auto achievements = http->get("/v1/games/g_x_frozen_frontier/achievements", token).json()["items"];
    ASSERT_EQ(achievements.size(), 20u);
    int hiddenUnlocked = 0, hiddenLocked = 0, counted = 0;
    for (const auto& a : achievements) {
        bool unlocked = a["unlocked_at"].is_string();
        if (a["hidden"].get<bool>()) {
            // Splits the hidden achievements by whether the player has them; an unlocked one is
            // known by its time being a string.
            unlocked ? ++hiddenUnlocked : ++hiddenLocked;
            // A hidden achievement shows its description exactly when it is unlocked. Text on a
            // locked one would give the secret away, and a missing text on an unlocked one is just
            // as wrong.
            EXPECT_EQ(a["description"].get<std::string>().empty(), !unlocked) << a["key"];
        }
        if (a.contains("progress_target")) ++counted;
    }
    // Exact numbers, unlike the catalogue counts: 2 + 3 makes 5 hidden ones among the 20, which
    // leaves 15 shown openly.
    EXPECT_EQ(hiddenUnlocked, 2);
    EXPECT_EQ(hiddenLocked, 3);
    EXPECT_EQ(counted, 4);
    EXPECT_TRUE(http->get("/v1/games/g_x_amber_harbor/achievements", token).json()["items"].empty());
}

TEST_F(CatalogueGrowth, LeaderboardsOfEveryFormatScopeAndLength) {
    std::set<std::string> formats, periods;
    for (const auto& g : allGames()) {
        nlohmann::json boards = http->get("/v1/games/" + g["id"].get<std::string>() + "/leaderboards").json()["items"];
        for (const auto& b : boards) {
            formats.insert(b["format"]);
            periods.insert(b["period"]);
        }
    }
    // Whole sets are compared, so a format missing from the demo data fails and so does one not
    // listed here. Whoever adds a format or period has to extend these lists.
    EXPECT_EQ(formats, (std::set<std::string>{"duration_ms", "integer", "percent", "points", "time_ms"}));
    EXPECT_EQ(periods, (std::set<std::string>{"alltime", "daily", "season", "weekly"}));
    EXPECT_EQ(http->get("/v1/games/g_x_hidden_garden/leaderboards").json()["items"].size(), 7u);
    EXPECT_EQ(http->get("/v1/games/g_x_velvet_harbor/leaderboards").json()["items"].size(), 6u);

    // A key with a slash, a blank and a hash reaches its board only when escaped.
    auto boards = http->get("/v1/games/g_x_crimson_citadel/leaderboards").json()["items"];
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[1]["key"], "night/run #2");
    // %2F stands for the slash, %20 for the blank and %23 for the hash. In the second request only
    // the slash is left bare, which splits the key into two path segments, and no route matches.
    auto escaped = http->get("/v1/games/g_x_crimson_citadel/leaderboards/night%2Frun%20%232/entries?scope=global&limit=50");
    ASSERT_EQ(escaped.status, 200);
    EXPECT_FALSE(escaped.json()["items"].empty());
    EXPECT_EQ(http->get("/v1/games/g_x_crimson_citadel/leaderboards/night/run%20%232/entries?scope=global").status, 404);

    std::string token = demoToken();
    // A long board: the first page holds 50 rows and the demo player's own row is only in "me".
    auto page = http->get("/v1/games/g_x_amber_harbor/leaderboards/score_1/entries?scope=global&limit=50&around_me=false",
                          token).json();
    // The board has 141 rows and the player is at rank 120, well past the 50 rows asked for. A
    // page that looked for the player only in the items would not find the row, so it has to read
    // "me".
    EXPECT_EQ(page["total"], 141);
    ASSERT_EQ(page["items"].size(), 50u);
    EXPECT_EQ(page["items"][0]["rank"], 1);
    EXPECT_FALSE(page["items"][0]["user"]["display_name"].get<std::string>().empty());  // a rival
    EXPECT_EQ(page["me"]["rank"], 120);
    EXPECT_EQ(page["me"]["value"], 1500);
    auto friends = http->get("/v1/games/g_x_amber_harbor/leaderboards/score_1/entries?scope=friends&limit=50", token).json();
    ASSERT_EQ(friends["items"].size(), 1u);  // only the player: no friend has a score there
    EXPECT_EQ(friends["items"][0]["user"]["handle"], "demo");
}

TEST_F(CatalogueGrowth, ReviewsPageAndSeriesComeOutOfOrder) {
    // Sent without limit or offset, so the 50 items show the default page size; the other 64 - 50
    // = 14 come with offset 50.
    auto first = http->get("/v1/catalog/games/g_x_jade_expedition/reviews").json();
    EXPECT_EQ(first["total"], 64);
    ASSERT_EQ(first["items"].size(), 50u);
    auto rest = http->get("/v1/catalog/games/g_x_jade_expedition/reviews?offset=50&limit=50").json();
    ASSERT_EQ(rest["items"].size(), 14u);
    std::set<std::string> authors;
    for (const auto* list : {&first["items"], &rest["items"]})
        for (const auto& r : *list) {
            authors.insert(r["user"]["id"]);
            EXPECT_FALSE(r["user"]["display_name"].get<std::string>().empty());
        }
    // 64 different authors over 64 reviews: the two pages do not overlap, and nobody has written
    // two.
    EXPECT_EQ(authors.size(), 64u);
    // Newest first. The times are compared as text, which follows real time only while they are
    // all written in the same fixed-width form.
    for (std::size_t i = 1; i < first["items"].size(); ++i)
        EXPECT_GE(first["items"][i - 1]["created_at"].get<std::string>(), first["items"][i]["created_at"].get<std::string>());

    auto series = http->get("/v1/catalog/series").json()["items"];
    ASSERT_EQ(series.size(), 2u);
    auto orbit = http->get("/v1/catalog/series/orbit").json();
    std::vector<int> orders;
    for (const auto& e : orbit["entries"]) orders.push_back(e["order"]);
    // The entries arrive as 1, 3, 2, 4, not sorted by their order field, so a page that wants them
    // in order has to sort them itself.
    EXPECT_EQ(orders, (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(orbit["entries"][1]["relation"], "spinoff");
    EXPECT_EQ(orbit["entries"][2]["relation"], "remaster");
    // An entry without a special relation leaves the field out, so readers must test for it before
    // using it.
    EXPECT_FALSE(orbit["entries"][3].contains("relation"));
    EXPECT_EQ(orbit["related"][0]["id"], "g_skyforge2");
}

TEST_F(CatalogueGrowth, DemoLibraryHasFavouritesPlayedAndNeverPlayedGames) {
    std::string token = demoToken();
    auto library = http->get("/v1/library", token).json()["items"];
    ASSERT_EQ(library.size(), 9u);
    int favourites = 0, neverPlayed = 0;
    std::set<std::string> lastPlayed;
    for (const auto& item : library) {
        if (item["favorite"].get<bool>()) ++favourites;
        // A game never played has no last_played_at at all, and that absence is what is counted.
        if (!item.contains("last_played_at")) ++neverPlayed;
        else lastPlayed.insert(item["last_played_at"]);
    }
    EXPECT_EQ(favourites, 2);
    EXPECT_GE(neverPlayed, 3);
    // Of the 9 games at least 3 were never played, so at most 6 have a time, and at least 4 of
    // those times must differ.
    EXPECT_GE(lastPlayed.size(), 4u);  // distinct times, so "recently played" has an order
    EXPECT_EQ(http->get("/v1/wishlist", token).json()["items"].size(), 3u);
}

} // namespace
} // namespace zg::test
