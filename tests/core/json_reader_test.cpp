/*
 * Checks the JSON reader's nesting limit and its handling of malformed input. A depth scan over
 * the raw text is tested alone first, then through the parser, which must refuse text that is too
 * deep. Refusal and syntax errors both come back as the library's discarded value, so callers test
 * is_discarded() instead of catching exceptions.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds balanced brackets around nothing: nested(3) is "[[[]]]", whose depth is 3.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonReader, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool within;
    };
    // A bare scalar has depth 0, and objects count like arrays: {"a":[{"b":[1]}]} opens four
    // levels, so it passes at 4 and fails at 3. The scan does not validate, so unterminated text
    // can still be within the limit.
    const Case cases[] = {
        {"1", 0, true},
        {"[]", 0, false},
        {"[]", 1, true},
        {nested(3), 2, false},
        {nested(3), 3, true},
        {R"({"a":[{"b":[1]}]})", 4, true},
        {R"({"a":[{"b":[1]}]})", 3, false},
        {R"(["[[[[[[", "{{{{"])", 1, true},         // brackets in strings are text
        {R"(["\"[[[[", "\\", "]"])", 1, true},     // escaped quotes and backslashes keep the string open or closed right
        {"]]]]]][", 1, true},                      // stray closers never make room for more
        {"[\"unterminated [[[[", 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(zg::jsonDepthWithin(c.text, c.limit), c.within) << c.text << " / " << c.limit;
}

TEST(JsonReader, DeepDocumentsAreRefusedBeforeAValueIsBuilt) {
    // The limit is inclusive: exactly kMaxJsonDepth levels parse, one more does not.
    EXPECT_FALSE(zg::parseJson(nested(zg::kMaxJsonDepth)).is_discarded());
    EXPECT_TRUE(zg::parseJson(nested(zg::kMaxJsonDepth + 1)).is_discarded());
    // What a hostile server sends: 200 KB, 100,000 levels, objects and arrays alike.
    EXPECT_TRUE(zg::parseJson(nested(100000)).is_discarded());
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    objects += "1" + std::string(100000, '}');
    EXPECT_TRUE(zg::parseJson(objects).is_discarded());
    // The excess sits inside an otherwise ordinary reply: two outer objects plus 200 arrays make
    // 202 levels, and the whole document is discarded, not just the deep field.
    auto user = zg::parseJson(R"({"user":{"id":"u1","profile":)" + nested(200) + "}}");
    EXPECT_TRUE(user.is_discarded());
}

TEST(JsonReader, ItReadsWhatTheLibraryReadsAndNeverThrows) {
    auto value = zg::parseJson(R"({"id":"u1","tags":["a","b"],"n":1.5})");
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value["id"], "u1");
    EXPECT_EQ(value["tags"].size(), 2u);
    for (const char* bad : {"", "not json", R"({"a":1} trailing)", "{\"a\":", "\xff\xfe", "[1,]"})
        EXPECT_TRUE(zg::parseJson(bad).is_discarded()) << bad;
    // This array has no terminating zero, so the reader must take its end from the span's length.
    const std::uint8_t bytes[] = {'[', '1', ']'};
    EXPECT_EQ(zg::parseJson(std::span<const std::uint8_t>(bytes)), nlohmann::json::array({1}));
}

} // namespace
