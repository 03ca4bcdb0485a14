/*
 * Exercises parseItems, which takes a document of the form {"items": [...]} and passes each
 * element to a reader supplied by the caller. The results come back as one list in document order,
 * or the first error ends the run. Real record readers show the usual use, while small lambdas
 * count calls or record what they were given.
 */
#include "model/items.h"

#include "model/game_summary.h"
#include "model/user.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::parseJson;

TEST(ParseItems, ReadsElementsInOrder) {
    // Id "a" occurs twice and both stay, so the list is not made unique. The keys beside "items"
    // are ignored, whatever their type.
    auto players = parseItems(parseJson(R"({"items": [{"id": "a"}, {"id": "b"}, {"id": "a"}],
        "total": 3, "offset": 0, "limit": 10, "other": {}})"),
                              parsePlayer);
    ASSERT_TRUE(players.has_value());
    ASSERT_EQ(players->size(), 3u);
    EXPECT_EQ((*players)[0].id, "a");
    EXPECT_EQ((*players)[1].id, "b");
    EXPECT_EQ((*players)[2].id, "a");

    // The initialisation also pins the reader's exact signature, and the call below shows that a
    // reader held in a variable works as well as a function name.
    Result<Player> (*stored)(const nlohmann::json&) = parsePlayer;
    auto viaPointer = parseItems(parseJson(R"({"items": [{"id": "a"}]})"), stored);
    ASSERT_TRUE(viaPointer.has_value());
    EXPECT_EQ(viaPointer->size(), 1u);
}

TEST(ParseItems, EmptyListNeverCallsTheReader) {
    int calls = 0;
    auto result = parseItems<int>(parseJson(R"({"items": []})"), [&](const nlohmann::json&) -> Result<int> {
        ++calls;
        return 1;
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(calls, 0);
}

TEST(ParseItems, StopsAtTheFirstFailingElementAndReturnsItsErrorUnchanged) {
    // Records what the reader was handed, so the test can tell stopping early from reading on and
    // dropping the rest.
    std::vector<nlohmann::json> seen;
    auto reader = [&](const nlohmann::json& element) -> Result<int> {
        seen.push_back(element);
        // Kind, code and status all differ from the ones parseItems uses for its own refusal, so a
        // replaced or rewrapped error would show.
        if (element.is_string()) return fail(Error::Kind::Server, "custom", "bad element", 418);
        return element.get<int>();
    };
    auto result = parseItems(parseJson(R"({"items": [1, "x", 3]})"), reader);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Error(Error::Kind::Server, "custom", "bad element", 418));
    // Element 3 is missing here because "x" failed before it.
    EXPECT_EQ(seen, (std::vector<nlohmann::json>{1, "x"}));

    // The message gets no list prefix: it is the game reader's text alone.
    auto games = parseItems(parseJson(R"({"items": [{"id": "g"}, {"name": "no id"}]})"), parseGameSummary);
    ASSERT_FALSE(games.has_value());
    EXPECT_EQ(games.error().message, "game.id: missing required field");
    // A non-object element is handed to the reader like any other.
    auto numbers = parseItems(parseJson(R"({"items": [5]})"), parsePlayer);
    ASSERT_FALSE(numbers.has_value());
    EXPECT_EQ(numbers.error().message, "player: expected an object");
}

TEST(ParseItems, RefusesAnythingButAnObjectWithAnItemsArray) {
    // The key is matched by exact case, so "Items" does not count, and a bare array is refused
    // even when its elements are good. A null list is an error here, not an empty one.
    for (const char* text : {R"([{"id": "a"}])", R"({"items": null})", R"({"items": {}})", R"({"items": "a"})",
                             R"({"items": 3})", R"({})", R"({"Items": []})", R"(null)", R"("items")", R"(7)"}) {
        SCOPED_TRACE(text);
        auto result = parseItems(parseJson(text), parsePlayer);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), Error(Error::Kind::InvalidData, "invalid_data", "expected {items:[...]}", 0));
    }
}

} // namespace
} // namespace zg::model
