/*
 * Checks the JSON readers for prices, games, products, orders and library items. Much of it
 * concerns fallbacks: which of several fields supplies a value, and whether an empty, null or
 * wrongly typed one gives way to the next or is refused. Accepted bodies are compared with whole
 * structs or single fields, refused ones with the exact message, including the order in which
 * fields are read.
 */
#include "model/game_summary.h"
#include "model/library_item.h"
#include "model/order.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

TEST(PriceReader, DefaultsTheCurrencyAndRefusesFractions) {
    // An empty currency is treated like an absent one, and both become EUR.
    EXPECT_EQ(readOk(parsePrice, R"({"amount": 1999})"), (Price{1999, "EUR", ""}));
    EXPECT_EQ(readOk(parsePrice, R"({"amount": 1999, "currency": ""})"), (Price{1999, "EUR", ""}));
    // 1999.0 is accepted because its value is whole, however it is written; 19.99 below is refused
    // and not rounded.
    EXPECT_EQ(readOk(parsePrice, R"({"amount": 1999.0, "currency": "JPY", "product_id": "p"})"),
              (Price{1999, "JPY", "p"}));
    // The last amount is 2^63, one more than a signed 64-bit integer can hold.
    expectProblems(parsePrice, {
        {R"({"amount": 19.99})", "price.amount: expected an integer"},
        {R"({"amount": "1999"})", "price.amount: expected an integer"},
        {R"({"amount": 9223372036854775808})", "price.amount: integer out of range"},
    });
}

TEST(GameSummaryReader, MinimalEntryHasDefaults) {
    GameSummary g = readOk(parseGameSummary, R"({"id": "g1"})");
    GameSummary want;
    want.id = "g1";
    EXPECT_EQ(g, want);
    EXPECT_FALSE(g.price.has_value());
    EXPECT_FALSE(g.owned.has_value());
}

TEST(GameSummaryReader, ReadsFullEntry) {
    GameSummary g = readOk(parseGameSummary, R"({"id": "g1", "slug": "alpha", "name": "Alpha",
        "short_description": "s", "developer": "d", "publisher": "p", "cover_url": "c", "hero_url": "h",
        "logo_url": "l", "categories": [{"slug": "rpg", "name": "RPG"}, {"name": "Puzzle"}, "action"],
        "platforms": ["linux-x64"], "price": {"amount": 500, "currency": "USD"}, "release_date": "2024-01-02",
        "series_id": "s1", "latest_version": "1.2.3", "owned": false})");
    // Each category is reduced to one string: the slug if it has one, otherwise the name, and a
    // bare string as it is. So the three entries give "rpg", "Puzzle" and "action".
    EXPECT_EQ(g.categories, (std::vector<std::string>{"rpg", "Puzzle", "action"}));
    EXPECT_EQ(g.platforms, (std::vector<std::string>{"linux-x64"}));
    EXPECT_EQ(g.price, (Price{500, "USD", ""}));
    EXPECT_EQ(g.release_date, "2024-01-02");
    EXPECT_EQ(g.series_id, "s1");
    EXPECT_EQ(g.latest_version, "1.2.3");
    // Ownership has three states. Comparing with an engaged optional makes sure that false was
    // read as false and not left unset, which is what null gives on the next line.
    EXPECT_EQ(g.owned, std::optional<bool>(false));
    EXPECT_FALSE(readOk(parseGameSummary, R"({"id": "g", "owned": null, "price": null})").owned.has_value());
    EXPECT_EQ(readOk(parseGameSummary, R"({"id": "g", "owned": true})").owned, std::optional<bool>(true));
}

TEST(GameSummaryReader, Refuses) {
    // An explicit null id counts as missing, not as a wrong type. The last two cases hold two
    // mistakes each and together pin the order "series_id", "owned", "latest_version".
    expectProblems(parseGameSummary, {
        {R"({})", "game.id: missing required field"},
        {R"({"id": null})", "game.id: missing required field"},
        {R"({"id": "g", "name": 5})", "game.name: expected a string"},
        {R"({"id": "g", "categories": "rpg"})", "game.categories: expected an array"},
        {R"({"id": "g", "platforms": [5]})", "game.platforms: expected strings"},
        {R"({"id": "g", "price": 1999})", "game.price: expected an object"},
        {R"({"id": "g", "price": {"amount": 19.99}})", "game.price: price.amount: expected an integer"},
        {R"({"id": "g", "owned": "yes"})", "game.owned: expected a boolean"},
        // "owned" is read before "latest_version".
        {R"({"id": "g", "latest_version": 1, "owned": "yes"})", "game.owned: expected a boolean"},
        {R"({"id": "g", "series_id": 1, "owned": "yes"})", "game.series_id: expected a string"},
    });
}

TEST(ProductReader, PriceProductIdFallsBackToTheProduct) {
    // Without a "price" the product still gets one, of 0 EUR, carrying the product's own id.
    EXPECT_EQ(readOk(parseProduct, R"({"id": "p1", "game_id": "g", "kind": "edition", "name": "Deluxe", "icon": "i"})"),
              (Product{"p1", "g", "edition", "Deluxe", "i", Price{0, "EUR", "p1"}}));
    EXPECT_EQ(readOk(parseProduct, R"({"id": "p1", "price": {"amount": 500, "product_id": "p2"}})").price,
              (Price{500, "EUR", "p2"}));
    // An empty product_id in the price falls back to "p1" just as an absent one does; only a
    // filled one, like "p2" above, is kept.
    EXPECT_EQ(readOk(parseProduct, R"({"id": "p1", "price": {"amount": 500, "product_id": ""}})").price,
              (Price{500, "EUR", "p1"}));
    expectProblems(parseProduct, {
        {R"({})", "product.id: missing required field"},
        {R"({"id": "p", "price": {"amount": "5"}})", "product.price: price.amount: expected an integer"},
        {R"({"id": "p", "price": []})", "product.price: expected an object"},
    });
}

TEST(OrderReader, TakesIdAndTotalFromTheirFallbacks) {
    EXPECT_EQ(readOk(parseOrder, R"({"order_id": "o1"})").id, "o1");
    EXPECT_EQ(readOk(parseOrder, R"({"id": "", "order_id": "o2"})").id, "o2");

    // Without a "total" object the total is put together from the flat "amount" and "currency",
    // and takes the order's product id.
    Order o = readOk(parseOrder, R"({"id": "o", "product_id": "p", "amount": 999, "currency": "USD"})");
    EXPECT_EQ(o.total, (Price{999, "USD", "p"}));
    o = readOk(parseOrder, R"({"id": "o", "product_id": "p", "total_amount": 999})");
    EXPECT_EQ(o.total, (Price{999, "EUR", "p"}));
    // The order's product id replaces the one inside "total", so "x" becomes "p". This is the
    // reverse of parseProduct, where the price's own id wins.
    o = readOk(parseOrder, R"({"id": "o", "product_id": "p", "total": {"amount": 5, "product_id": "x"}})");
    EXPECT_EQ(o.total, (Price{5, "EUR", "p"}));
    // A "price" object comes before the flat "amount": the total is 7 GBP, not 1.
    o = readOk(parseOrder, R"({"id": "o", "price": {"amount": 7, "currency": "GBP"}, "amount": 1})");
    EXPECT_EQ(o.total, (Price{7, "GBP", ""}));
    o = readOk(parseOrder, R"({"id": "o"})");
    EXPECT_EQ(o.total, (Price{0, "EUR", ""}));
}

TEST(OrderReader, LooksOnlyAtTheFirstItem) {
    Order o = readOk(parseOrder, R"({"id": "o", "product_id": "p1",
        "items": [{"product_id": "p9", "name": "Deluxe", "game_id": "g3"}, {"name": "later"}]})");
    // The item only fills gaps: the order's own "p1" stands against the item's "p9", while the
    // name and game id, which the order lacks, come from the item.
    EXPECT_EQ(o.product_id, "p1");
    EXPECT_EQ(o.item_name, "Deluxe");
    EXPECT_EQ(o.game_id, "g3");
    EXPECT_EQ(o.total.product_id, "p1");

    o = readOk(parseOrder, R"({"id": "o", "items": [{"product_id": "p9"}]})");
    EXPECT_EQ(o.product_id, "p9");
    // The total gets the product id after the item has supplied it, so the fallback must be
    // settled before the total is completed.
    EXPECT_EQ(o.total.product_id, "p9");

    // Items of an unexpected shape are ignored, not refused: a first element that isn't an object,
    // an empty list, something that isn't a list, a name that isn't a string. In the first body
    // the usable second item must not step in.
    for (const char* items : {R"([7, {"name": "x"}])", R"([])", R"({"name": "x"})", R"([{"name": 5}])"}) {
        SCOPED_TRACE(items);
        std::string body = std::string(R"({"id": "o", "items": )") + items + "}";
        Order plain = readOk(parseOrder, body.c_str());
        EXPECT_EQ(plain.item_name, "");
        EXPECT_EQ(plain.product_id, "");
    }
}

TEST(OrderReader, Refuses) {
    // "order_id" replaces an absent or empty "id" only; an "id" of the wrong type is refused
    // although "order_id" is good. In the last case the status is reported ahead of the bad total.
    expectProblems(parseOrder, {
        {R"({})", "order.id: missing required field"},
        {R"({"id": "", "order_id": ""})", "order.id: missing required field"},
        {R"({"id": 5, "order_id": "o"})", "order.id: expected a string"},
        {R"({"id": "o", "total": 1000})", "order.total: expected an object"},
        // A bad "total" is reported even when "price" then gives a total.
        {R"({"id": "o", "total": 1000, "price": {"amount": 1}})", "order.total: expected an object"},
        {R"({"id": "o", "amount": "9.99"})", "order.amount: expected an integer"},
        {R"({"id": "o", "created_at": "yesterday"})", "order.created_at: malformed RFC 3339 timestamp"},
        {R"({"id": "o", "status": 1, "total": 5})", "order.status: expected a string"},
    });
}

TEST(LibraryItemReader, ReadsAndDefaults) {
    LibraryItem item = readOk(parseLibraryItem, R"({"game": {"id": "g", "name": "G"}, "owned_since": 1,
        "playtime_seconds": 3600, "last_played_at": 2, "achievements": {"unlocked": 3, "total": 10},
        "favorite": true})");
    EXPECT_EQ(item.game.id, "g");
    EXPECT_EQ(item.game.name, "G");
    EXPECT_EQ(item.owned_since, 1);
    EXPECT_EQ(item.playtime_seconds, 3600);
    EXPECT_EQ(item.last_played_at, 2);
    // The nested "achievements" object becomes two plain counts, which are 0 when the object is
    // absent, as the bare item below shows.
    EXPECT_EQ(item.achievements_unlocked, 3);
    EXPECT_EQ(item.achievements_total, 10);
    EXPECT_TRUE(item.favorite);
    LibraryItem bare = readOk(parseLibraryItem, R"({"game": {"id": "g"}})");
    EXPECT_EQ(bare.achievements_unlocked, 0);
    EXPECT_EQ(bare.achievements_total, 0);
    EXPECT_FALSE(bare.favorite);
}

TEST(LibraryItemReader, Refuses) {
    // Problems inside "game" are prefixed with "library_item.game", but those inside
    // "achievements" start at "achievements" itself. 3000000000 is refused because it passes the
    // signed 32-bit limit of 2147483647, and a favorite of 1 isn't taken for true.
    expectProblems(parseLibraryItem, {
        {R"({})", "library_item.game: missing required field"},
        {R"({"game": {}})", "library_item.game: game.id: missing required field"},
        {R"({"game": {"id": "g"}, "achievements": {"unlocked": 3000000000}})", "achievements.unlocked: integer out of range"},
        // The inline sub-object's problem is returned even after an earlier one.
        {R"({"achievements": {"total": "x"}})", "achievements.total: expected an integer"},
        {R"({"game": {"id": "g"}, "achievements": 3})", "library_item.achievements: expected an object"},
        {R"({"game": {"id": "g"}, "favorite": 1})", "library_item.favorite: expected a boolean"},
        {R"({"game": {"id": "g"}, "playtime_seconds": 1.5})", "library_item.playtime_seconds: expected an integer"},
    });
}

} // namespace
} // namespace zg::model
