// The whole-set bodies as they go on the wire.
#include "core/json_text.h"
#include "features/developer/api/set_writers.h"
#include "features/developer/validation/form_text.h"

#include <gtest/gtest.h>

using namespace zg::features::developer;

// Turns small sets of structs into compact JSON through the set writers and compares the text, so
// a changed name, default or omission fails. Keys come out alphabetically, because that is how
// nlohmann's default object stores them, whatever the order of assignment. The writers do not
// validate: values that the set validators refuse pass through here unchanged. Achievements and
// game modes get their sort_order from their place in the list, while products keep their own.
TEST(SetWriters, AchievementsAreNumberedByListPositionAndTrimmedWhereTheyShowText) {
    // The key keeps its leading blank, while name and description lose theirs, the newline
    // included.
    Achievement c{.key = " c", .name = "  Cee ", .description = " Last one\n", .icon = "trophy", .points = 5};
    // A progress_target of 0 is written because the optional is set; c above has none, so its
    // object lacks the field. The unset points go out as the default 10.
    Achievement a{.key = "a", .name = "A", .icon_url = "/v1/media/a.png", .hidden = true, .progress_target = 0};
    Achievement b{.key = "b", .name = "B", .server_authoritative = true, .points = -3, .progress_target = 100};
    EXPECT_EQ(zg::compactJson(achievementsJson({c, a, b})),
              R"([{"description":"Last one","hidden":false,"icon":"trophy","key":" c","name":"Cee","points":5,)"
              R"("server_authoritative":false,"sort_order":0},)"
              R"({"description":"","hidden":true,"icon_url":"/v1/media/a.png","key":"a","name":"A","points":10,)"
              R"("progress_target":0,"server_authoritative":false,"sort_order":1},)"
              R"({"description":"","hidden":false,"key":"b","name":"B","points":-3,"progress_target":100,)"
              R"("server_authoritative":true,"sort_order":2}])");
    // A default-constructed nlohmann value would print as null, so the writer has to start from an
    // array for an empty set.
    EXPECT_EQ(zg::compactJson(achievementsJson({})), "[]");
}

TEST(SetWriters, LeaderboardsWriteTheirWordsAsHeldAndOnlyTheLimitsThatAreSet) {
    // The empty metric goes out as "score". No min_value is set, so that key is absent rather than
    // null.
    Leaderboard board{.key = "time", .name = " Fastest ", .metric = "", .order = "asc", .aggregation = "latest",
                      .period = "weekly", .trust = "server", .format = "time_ms", .max_value = 600000,
                      .max_per_minute = 2, .anomaly_detection = false};
    // "ASC" leaves as it is, though validateLeaderboards refuses it. Unset fields show their
    // defaults, and the empty name is still written.
    Leaderboard words{.key = "w", .order = "ASC", .icon = "flag", .min_value = -5};
    EXPECT_EQ(zg::compactJson(leaderboardsJson({board, words})),
              R"([{"aggregation":"latest","anomaly_detection":false,"format":"time_ms","key":"time","max_per_minute":2,)"
              R"("max_value":600000,"metric":"score","name":"Fastest","order":"asc","period":"weekly","trust":"server"},)"
              R"({"aggregation":"best","anomaly_detection":true,"format":"integer","icon":"flag","key":"w",)"
              R"("max_per_minute":30,"metric":"score","min_value":-5,"name":"","order":"ASC","period":"alltime","trust":"client"}])");
}

TEST(SetWriters, ProductsKeepTheirOwnOrderAndPrices) {
    // The blank description stays " " although the name is trimmed. The id is not part of the
    // body.
    Product edition{.sku = "deluxe", .kind = "edition", .name = "Deluxe ", .description = " ", .active = false,
                    .sort_order = 4, .prices = {{"EUR", 1999}, {"USD", 2199}}, .id = "p1", .icon = "star"};
    // An empty description is left out, but empty prices stay as []. Both products hold sort_order
    // 4, and both send it.
    Product bare{.sku = "base", .sort_order = 4};
    EXPECT_EQ(zg::compactJson(productsJson({edition, bare})),
              R"([{"active":false,"description":" ","icon":"star","kind":"edition","name":"Deluxe",)"
              R"("prices":[{"amount":1999,"currency":"EUR"},{"amount":2199,"currency":"USD"}],"sku":"deluxe","sort_order":4},)"
              R"({"active":true,"kind":"game","name":"","prices":[],"sku":"base","sort_order":4}])");
}

TEST(SetWriters, RatingValuesGoOutAsFloatingPointNumbers) {
    const struct {
        double k;
        double initial;
        const char* text;
    } cases[] = {
        {32.0, 1500.0, R"("initial_rating":1500.0,"k_factor":32.0)"},
        {24.5, 0.1, R"("initial_rating":0.1,"k_factor":24.5)"},
        {1e-3, 1234.5678, R"("initial_rating":1234.5678,"k_factor":0.001)"},
    };
    // RatingMode is filled by position: K-factor, then initial rating. Both are doubles, so
    // swapping those members would still compile; the expected texts would catch it.
    for (const auto& c : cases) {
        const std::string text = zg::compactJson(ratingModesJson({RatingMode{"duel", c.k, c.initial, 2, 4, ""}}));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.find("leaderboard_key"), std::string::npos);
        // The value sent reads back as the one an editor shows.
        const auto sent = nlohmann::json::parse(text)[0];
        EXPECT_EQ(formatDecimal(sent["k_factor"].get<double>()), formatDecimal(c.k));
        // JSON text "32" would parse as an integer; the ".0" makes it a float.
        EXPECT_TRUE(sent["k_factor"].is_number_float());
    }
    EXPECT_EQ(zg::compactJson(ratingModesJson({RatingMode{"team", 16.0, 1000.0, 4, 8, "elo"}})),
              R"([{"initial_rating":1000.0,"k_factor":16.0,"leaderboard_key":"elo","max_players":8,"min_players":4,"mode":"team"}])");
}

TEST(SetWriters, GameModesAreNumberedByListPositionAndAlwaysCarryADescription) {
    // The held sort_order 9 is replaced by position 0, and raid's 0 becomes 1. The mode member
    // goes out under "key", whereas rating modes write "mode".
    GameMode duel{.mode = "duel", .name = " Duel ", .description = "", .min_players = 2, .max_players = 2,
                  .ranked = true, .sort_order = 9};
    GameMode raid{.mode = "raid", .name = "Raid", .description = " Four ", .icon = "sword", .min_players = 1,
                  .max_players = 4, .sort_order = 0};
    EXPECT_EQ(zg::compactJson(gameModesJson({duel, raid})),
              R"([{"description":"","key":"duel","max_players":2,"min_players":2,"name":"Duel","ranked":true,"sort_order":0},)"
              R"({"description":"Four","icon":"sword","key":"raid","max_players":4,"min_players":1,"name":"Raid",)"
              R"("ranked":false,"sort_order":1}])");
}
