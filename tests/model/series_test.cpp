/*
 * Tests parseSeries, which reads a series with its games and related titles, and parseCategories,
 * which reads a list of categories. The two treat bad elements in opposite ways: one faulty entry
 * makes the whole series fail, while an incomplete category is left out and the others are kept.
 * Both still refuse a document whose outer shape is wrong.
 */
#include "model/series.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::parseJson;
using zg::test::readOk;

TEST(SeriesReader, ReadsEntriesInAnswerOrder) {
    Series s = readOk(parseSeries, R"({"id": "s"})");
    Series want;
    // Id is the sole required key, so the rest must equal a default Series; a null entries list
    // below also reads as empty.
    want.id = "s";
    EXPECT_EQ(s, want);
    EXPECT_TRUE(readOk(parseSeries, R"({"id": "s", "entries": null})").entries.empty());

    // The entries arrive with order 3 before order 1 to show that the reader does not sort by that
    // field; callers that want sorted entries must do it themselves.
    s = readOk(parseSeries, R"({"id": "s", "slug": "sl", "name": "N", "description": "D", "logo_url": "l",
        "hero_url": "h",
        "entries": [{"game": {"id": "g3"}, "order": 3, "relation": "main"}, {"game": {"id": "g1"}, "order": 1.0}],
        "related": [{"id": "r1"}]})");
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].game.id, "g3");
    EXPECT_EQ(s.entries[0].order, 3);
    EXPECT_EQ(s.entries[0].relation, "main");
    EXPECT_EQ(s.entries[1].game.id, "g1");
    // Sent as 1.0, which is whole and therefore a valid order.
    EXPECT_EQ(s.entries[1].order, 1);
    EXPECT_EQ(s.entries[1].relation, "");
    ASSERT_EQ(s.related.size(), 1u);
    EXPECT_EQ(s.related[0].id, "r1");
    EXPECT_EQ(s.hero_url, "h");
}

TEST(SeriesReader, Refuses) {
    // Each level adds its own prefix, so an empty game inside an entry yields "series.entries:
    // series_entry.game: game.id: ...". In the row with two entries the first is good and the
    // second lacks its game; that problem is reported, not the empty object in related, since
    // entries are read first.
    expectProblems(parseSeries, {
        {R"("s")", "series: expected an object"},
        {R"({"id": null})", "series.id: missing required field"},
        {R"({"id": 1})", "series.id: expected a string"},
        {R"({"slug": 1})", "series.id: missing required field"},
        {R"({"id": "s", "name": 1})", "series.name: expected a string"},
        {R"({"id": "s", "entries": {}})", "series.entries: expected an array"},
        {R"({"id": "s", "entries": [1]})", "series.entries: series_entry: expected an object"},
        {R"({"id": "s", "entries": [{"game": {"id": "g"}}, {"order": 1}], "related": [{}]})",
         "series.entries: series_entry.game: missing required field"},
        {R"({"id": "s", "entries": [{"game": "g"}]})", "series.entries: series_entry.game: expected an object"},
        {R"({"id": "s", "entries": [{"game": {}}]})", "series.entries: series_entry.game: game.id: missing required field"},
        {R"({"id": "s", "entries": [{"game": {"id": "g"}, "order": 2.5}]})",
         "series.entries: series_entry.order: expected an integer"},
        {R"({"id": "s", "entries": [{"game": {"id": "g"}, "order": 2147483648}]})",
         "series.entries: series_entry.order: integer out of range"},
        {R"({"id": "s", "related": "x"})", "series.related: expected an array"},
        {R"({"id": "s", "related": [{"id": "g", "name": 2}]})", "series.related: game.name: expected a string"},
    });
}

TEST(CategoryList, SkipsIncompleteElementsAndTakesKindAsGroup) {
    // Three of the seven elements survive. A category needs a slug and a name that is not empty;
    // plain text and numbers are passed over. A wrong icon type does not drop the element: 5
    // becomes empty text. The group key wins over kind, as "puzzle" shows, and kind fills in when
    // group is missing, as for "rpg".
    auto categories = parseCategories(parseJson(R"({"items": [
        {"slug": "rpg", "name": "RPG", "kind": "genre", "icon": 5},
        {"slug": "puzzle", "name": "Puzzle", "group": "genre", "kind": "other", "icon": "piece"},
        {"slug": "x", "name": ""}, {"name": "No slug"}, "text", 4,
        {"slug": "sim", "name": "Sim", "group": ""}]})"));
    ASSERT_TRUE(categories.has_value());
    EXPECT_EQ(*categories, (std::vector<Category>{{"rpg", "RPG", "genre", ""},
                                                  {"puzzle", "Puzzle", "genre", "piece"},
                                                  {"sim", "Sim", "", ""}}));
    // Leniency ends at the elements: without an items array there is no list to read, and the call
    // fails.
    for (const char* text : {R"([])", R"({})", R"({"items": {}})", R"(null)"}) {
        auto bad = parseCategories(parseJson(text));
        ASSERT_FALSE(bad.has_value()) << text;
        EXPECT_EQ(bad.error().message, "expected {items:[...]}");
        EXPECT_EQ(bad.error().kind, Error::Kind::InvalidData);
    }
}

} // namespace
} // namespace zg::model
