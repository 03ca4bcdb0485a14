/*
 * Checks parseGameDetail from the smallest accepted game, through one document that fills every
 * section, to a table of refusals. The record is read in stages: the catalogue entry comes first,
 * then the detail sections, and the refusal table shows which problem is reported when several
 * stages fail. Nested products, trailers, leaderboards and modes have their own required keys,
 * whose messages are chained behind the name of the list.
 */
#include "model/game_detail.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

TEST(GameDetailReader, MinimalGameHasEmptyDetail) {
    GameDetail d = readOk(parseGameDetail, R"({"id": "g"})");
    // Only the id is set, so the comparison demands that whatever else equality covers stays at
    // its default when the document leaves it out.
    GameDetail want;
    want.id = "g";
    EXPECT_EQ(d, want);
    // A null section counts as absent and an object without its inner key is accepted too: neither
    // a null rating_summary nor an empty multiplayer object is a problem.
    EXPECT_EQ(readOk(parseGameDetail, R"({"id": "g", "rating_summary": null})").rating_summary.total, 0);
    EXPECT_TRUE(readOk(parseGameDetail, R"({"id": "g", "multiplayer": {}})").multiplayer.empty());
}

TEST(GameDetailReader, ReadsEverySection) {
    // The document mixes the accepted spellings on purpose: screenshots and multiplayer modes as
    // plain text or as objects with a slug or a name, and durations as integer, fraction, null.
    GameDetail d = readOk(parseGameDetail, R"({"id": "g", "name": "Alpha", "price": {"amount": 100},
        "description": "Long", "screenshots": ["a.png", {"slug": "b.png"}],
        "trailers": [{"url": "t.mp4", "thumbnail_url": "t.png", "mime": "video/mp4", "duration_s": 95},
                     {"url": "u.mp4", "duration_s": 12.5}, {"url": "v.mp4", "duration_s": null}],
        "editions": [{"id": "e1", "name": "Deluxe", "price": {"amount": 500}}], "dlc": [{"id": "d1"}],
        "achievements_total": 12, "leaderboards": [{"key": "speed", "name": "Speed"}],
        "min_client_version": "1.4.0", "multiplayer": {"modes": ["coop", {"name": "pvp"}]},
        "modes": [{"key": "duo", "name": "Duo", "description": "Two", "icon": "users", "min_players": 8,
                   "max_players": 2, "ranked": true}],
        "reviews_enabled": true, "rating_summary": {"recommended": 40, "total": 50}})");
    EXPECT_EQ(d.name, "Alpha");
    // The document names no currency, so "EUR" is the reader's default. The last member, the
    // product id, stays empty for the game's own price.
    EXPECT_EQ(d.price, (Price{100, "EUR", ""}));
    // Compiles only while a GameDetail can be used where a GameSummary is expected, which code
    // handling plain catalogue entries may rely on.
    const GameSummary& asSummary = d;
    EXPECT_EQ(asSummary.id, "g");
    EXPECT_EQ(d.description, "Long");
    EXPECT_EQ(d.screenshots, (std::vector<std::string>{"a.png", "b.png"}));
    // Durations are floating point: 95 reads as 95.0, 12.5 keeps its fraction and null becomes
    // 0.0. Missing thumbnail and mime stay empty.
    EXPECT_EQ(d.trailers, (std::vector<Trailer>{{"t.mp4", "t.png", "video/mp4", 95.0},
                                                {"u.mp4", "", "", 12.5},
                                                {"v.mp4", "", "", 0.0}}));
    ASSERT_EQ(d.editions.size(), 1u);
    // A product's price takes over the id of the product around it: edition "e1" with amount 500
    // yields a price whose product id is "e1".
    EXPECT_EQ(d.editions[0].price, (Price{500, "EUR", "e1"}));
    ASSERT_EQ(d.dlc.size(), 1u);
    // This entry has no price at all, yet its price still carries the product id.
    EXPECT_EQ(d.dlc[0].price.product_id, "d1");
    EXPECT_EQ(d.achievements_total, 12);
    EXPECT_EQ(d.leaderboards, (std::vector<GameDetail::Leaderboard>{{"speed", "Speed"}}));
    EXPECT_EQ(d.min_client_version, "1.4.0");
    EXPECT_EQ(d.multiplayer, (std::vector<std::string>{"coop", "pvp"}));
    // The minimum of 8 players lies above the maximum of 2 and both are kept as sent; the reader
    // does not check the two against each other.
    EXPECT_EQ(d.modes, (std::vector<GameDetail::Mode>{{"duo", "Duo", "Two", "users", 8, 2, true}}));
    EXPECT_TRUE(d.reviews_enabled);
    EXPECT_EQ(d.rating_summary, (GameDetail::RatingSummary{40, 50}));
}

TEST(GameDetailReader, Refuses) {
    // Two message shapes occur here. A bad list element is reported behind its list, as in
    // "game.trailers: trailer.url: ...". A bad member of multiplayer or rating_summary appears
    // under that object's own name without "game." in front, although a section of the wrong type
    // is still a "game." problem. The value 2147483648 is one above the 32-bit maximum, so it is
    // an integer but out of range.
    expectProblems(parseGameDetail, {
        {R"([])", "game: expected an object"},
        // The catalogue entry is read first and decides.
        {R"({"description": 1, "rating_summary": {"total": 1.5}})", "game.id: missing required field"},
        {R"({"id": "g", "description": 1})", "game.description: expected a string"},
        {R"({"id": "g", "screenshots": "a"})", "game.screenshots: expected an array"},
        {R"({"id": "g", "screenshots": [{"url": "a"}]})", "game.screenshots: expected strings"},
        {R"({"id": "g", "trailers": {}})", "game.trailers: expected an array"},
        {R"({"id": "g", "trailers": [{"mime": "x"}]})", "game.trailers: trailer.url: missing required field"},
        {R"({"id": "g", "trailers": [{"url": "u", "duration_s": "95"}]})",
         "game.trailers: trailer.duration_s: expected a number"},
        {R"({"id": "g", "editions": [{"name": "x"}]})", "game.editions: product.id: missing required field"},
        {R"({"id": "g", "dlc": [{"id": "d", "price": {"amount": 1.5}}]})",
         "game.dlc: product.price: price.amount: expected an integer"},
        {R"({"id": "g", "achievements_total": 2147483648})", "game.achievements_total: integer out of range"},
        {R"({"id": "g", "leaderboards": [{"name": "x"}]})", "game.leaderboards: leaderboard.key: missing required field"},
        {R"({"id": "g", "multiplayer": []})", "game.multiplayer: expected an object"},
        {R"({"id": "g", "multiplayer": {"modes": "coop"}})", "multiplayer.modes: expected an array"},
        {R"({"id": "g", "multiplayer": {"modes": [3]}})", "multiplayer.modes: expected strings"},
        {R"({"id": "g", "modes": [{"name": "x"}]})", "game.modes: mode.key: missing required field"},
        {R"({"id": "g", "modes": [{"key": "k", "ranked": 1}]})", "game.modes: mode.ranked: expected a boolean"},
        {R"({"id": "g", "reviews_enabled": "yes"})", "game.reviews_enabled: expected a boolean"},
        {R"({"id": "g", "rating_summary": 5})", "game.rating_summary: expected an object"},
        {R"({"id": "g", "rating_summary": {"recommended": "x"}})", "rating_summary.recommended: expected an integer"},
        // The inline sub-objects return at once and win over an earlier problem...
        {R"({"id": "g", "description": 1, "rating_summary": {"total": 1.5}})", "rating_summary.total: expected an integer"},
        {R"({"id": "g", "description": 1, "multiplayer": {"modes": 1}})", "multiplayer.modes: expected an array"},
        // ...while record lists keep the first problem in reading order.
        {R"({"id": "g", "description": 1, "trailers": [{"url": "a"}, {}]})", "game.description: expected a string"},
    });
}

} // namespace
} // namespace zg::model
