/*
 * Tests FieldReader, which reads typed members of a JSON object by key and remembers the first
 * problem instead of stopping. Reads that fail return a fallback, so a caller can read a whole
 * record and ask for the message once at the end. Numeric and time rules are checked through
 * tables that wrap each value as member "n"; the other tests build a small document and make
 * several reads on one reader. Because a problem sticks, the order of reads and checks within a
 * test matters.
 */
#include "model/json_read.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace zg::model {
namespace {

using zg::test::parseJson;

// One table row. The value is pasted into the document unquoted, so a JSON string must bring its
// own escaped quotes.
struct IntCase {
    const char* value;  // the JSON text of member "n"
    std::int64_t read;
    const char* problem;  // "" when none
};

// Runs one read per row; the read is passed in so that the same table form serves int64, int32 and
// time.
template <class Read>
void runIntCases(std::initializer_list<IntCase> cases, Read read) {
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.value);
        nlohmann::json j = parseJson((std::string(R"({"n": )") + c.value + "}").c_str());
        // Each row needs a new reader, since a problem from an earlier row would otherwise stay
        // and hide the result of this one.
        FieldReader r(j, "x");
        // The read has to come before the message check, because reading is what records the
        // problem.
        EXPECT_EQ(read(r), c.read);
        EXPECT_EQ(r.message(), c.problem);
    }
}

TEST(FieldReader, Int64AcceptsWholeNumbersAndRefusesTheRest) {
    // The rule is about value, not spelling: 3.0 is whole and passes, 3.5 is not. 9007199254740993
    // is 2^53 + 1, which a double cannot hold, so it proves that integers are not routed through
    // floating point. A number written with an exponent or a decimal point is parsed as floating
    // point, so 1e19 gives "expected an integer", whereas the plain digits 9223372036854775808
    // give "integer out of range".
    runIntCases(
        {
            {"3", 3, ""},
            {"-3", -3, ""},
            {"3.0", 3, ""},
            {"-0.0", 0, ""},
            {"null", 0, ""},
            {"9223372036854775807", INT64_MAX, ""},
            {"-9223372036854775808", INT64_MIN, ""},
            {"9007199254740993", 9007199254740993LL, ""},
            {"3.5", 0, "x.n: expected an integer"},
            {"1e19", 0, "x.n: expected an integer"},
            {"-1e19", 0, "x.n: expected an integer"},
            {"9223372036854775807.0", 0, "x.n: expected an integer"},  // rounds to 2^63
            {"\"3\"", 0, "x.n: expected an integer"},
            {"true", 0, "x.n: expected an integer"},
            {"[1]", 0, "x.n: expected an integer"},
            {"{}", 0, "x.n: expected an integer"},
            // Unsigned values beyond the signed range are refused, never wrapped.
            {"9223372036854775808", 0, "x.n: integer out of range"},
            {"18446744073709551615", 0, "x.n: integer out of range"},
        },
        [](FieldReader& r) { return r.int64("n"); });
}

TEST(FieldReader, Int32ChecksTheRangeAfterTheInt64Rule) {
    // Values are first judged as 64-bit integers and then narrowed. Without the second check
    // 5000000000 would wrap to 705032704 (5000000000 - 4294967296). The rows on either side of
    // both limits catch a comparison that is off by one.
    runIntCases(
        {
            {"2147483647", 2147483647, ""},
            {"-2147483648", -2147483648LL, ""},
            {"7.0", 7, ""},
            {"2147483648", 0, "x.n: integer out of range"},
            {"-2147483649", 0, "x.n: integer out of range"},
            {"5000000000", 0, "x.n: integer out of range"},
            {"2.5", 0, "x.n: expected an integer"},
            {"18446744073709551615", 0, "x.n: integer out of range"},
        },
        [](FieldReader& r) { return static_cast<std::int64_t>(r.int32("n")); });
}

TEST(FieldReader, TimeTakesSecondsOrDateTimeText) {
    // Several spellings lead to the same second: 00:13:20+02:00 on the 15th is 22:13:20 UTC on the
    // 14th, text without a zone is taken as UTC, and a fraction is cut off, not rounded. A date
    // alone means midnight, 80000 seconds earlier than 22:13:20. February 31st 2024 lands on March
    // 2nd. Unlike int64, time refuses 1700000000.0, and empty text is malformed where null is
    // merely absent.
    runIntCases(
        {
            {"1700000000", 1700000000, ""},
            {"-86400", -86400, ""},
            {"\"2023-11-14T22:13:20Z\"", 1700000000, ""},
            {"\"2023-11-14 22:13:20\"", 1700000000, ""},
            {"\"2023-11-14T22:13:20.999Z\"", 1700000000, ""},
            {"\"2023-11-15T00:13:20+02:00\"", 1700000000, ""},
            {"\"2023-11-14T20:13:20-02\"", 1700000000, ""},
            {"\"2023-11-14\"", 1699920000, ""},
            {"\"2024-02-31\"", 1709337600, ""},  // counts on into March
            {"null", 0, ""},
            {"\"2023-11-14T22:13Z\"", 0, "x.n: malformed RFC 3339 timestamp"},
            {"\"yesterday\"", 0, "x.n: malformed RFC 3339 timestamp"},
            {"\"\"", 0, "x.n: malformed RFC 3339 timestamp"},
            {"1700000000.0", 0, "x.n: expected an RFC 3339 timestamp"},
            {"true", 0, "x.n: expected an RFC 3339 timestamp"},
            {"{}", 0, "x.n: expected an RFC 3339 timestamp"},
            {"18446744073709551615", 0, "x.n: integer out of range"},
        },
        [](FieldReader& r) { return r.time("n"); });
}

TEST(FieldReader, NonObjectValueFailsOnceWithoutKeyAndReadsEverythingAsAbsent) {
    for (const char* text : {"[]", "null", "\"text\"", "5", "true"}) {
        SCOPED_TRACE(text);
        nlohmann::json j = parseJson(text);
        FieldReader r(j, "player");
        // The problem exists as soon as the reader is built, before any key is asked for.
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.string("id"), "");
        // Requiring a key would normally record a missing field; here the earlier problem stands,
        // so the message names no key.
        r.require("id");
        EXPECT_EQ(r.message(), "player: expected an object");
        Error e = r.error();
        EXPECT_EQ(e.kind, Error::Kind::InvalidData);
        EXPECT_EQ(e.code, "invalid_data");
        EXPECT_EQ(e.status, 0);
    }
}

TEST(FieldReader, NullAndMissingKeysAreAbsent) {
    nlohmann::json j = parseJson(R"({"s": null, "b": null, "o": null, "a": null})");
    FieldReader r(j, "x");
    EXPECT_EQ(r.string("s"), "");
    // The two boolean reads use opposite fallbacks, which shows that the caller's value is
    // returned and not a fixed one.
    EXPECT_TRUE(r.boolean("b", true));
    EXPECT_FALSE(r.boolean("missing", false));
    EXPECT_EQ(r.object("o"), nullptr);
    EXPECT_EQ(r.array("a"), nullptr);
    EXPECT_TRUE(r.strings("a").empty());
    EXPECT_EQ(r.find("s"), nullptr);
    // Must be checked before the require below. Absence alone is no problem; it becomes one when
    // the key is required, and null then counts as missing.
    EXPECT_FALSE(r.failed());
    r.require("s");
    EXPECT_EQ(r.message(), "x.s: missing required field");
}

TEST(FieldReader, WrongTypesRecordTheirProblemAndKeepTheFallback) {
    // The callback performs the read itself and tells whether the fallback came back, so getters
    // with different return types fit in one table.
    struct Case {
        const char* json;
        const char* problem;
        std::function<bool(FieldReader&)> readsFallback;
    };
    const Case cases[] = {
        {R"({"k": 5})", "x.k: expected a string", [](FieldReader& r) { return r.string("k").empty(); }},
        {R"({"k": "true"})", "x.k: expected a boolean", [](FieldReader& r) { return r.boolean("k", true); }},
        {R"({"k": [1]})", "x.k: expected an object", [](FieldReader& r) { return r.object("k") == nullptr; }},
        {R"({"k": {}})", "x.k: expected an array", [](FieldReader& r) { return r.array("k") == nullptr; }},
        {R"({"k": "12%"})", "x.k: expected a number", [](FieldReader& r) { return r.number("k") == 0.0; }},
        {R"({"k": -1})", "x.k: expected a non-negative integer", [](FieldReader& r) { return r.nonNegative("k") == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        nlohmann::json j = parseJson(c.json);
        FieldReader r(j, "x");
        // Runs the read, so it has to precede the message check.
        EXPECT_TRUE(c.readsFallback(r));
        EXPECT_EQ(r.message(), c.problem);
    }
}

TEST(FieldReader, StringWithDefaultKeepsItUnlessTextIsNonEmpty) {
    nlohmann::json j = parseJson(R"({"empty": "", "set": "friends", "num": 3})");
    FieldReader r(j, "x");
    // Each variable starts with the default that stringOr is meant to leave alone unless it finds
    // text that is not empty.
    std::string a = "public", b = "public", c = "public", d = "public";
    r.stringOr("empty", a);
    r.stringOr("missing", b);
    r.stringOr("set", c);
    EXPECT_EQ(a, "public");
    EXPECT_EQ(b, "public");
    EXPECT_EQ(c, "friends");
    EXPECT_FALSE(r.failed());
    // The wrong type comes last because its problem would make the failed() check above come out
    // true.
    r.stringOr("num", d);
    EXPECT_EQ(d, "public");
    EXPECT_EQ(r.message(), "x.num: expected a string");
}

TEST(FieldReader, StringListTakesSlugsOrNamesAndSkipsBadElements) {
    // Slug wins over name, so the second element gives "b" and not "x". The 5 records the problem,
    // yet "d" after it is still collected; the object with a numeric slug and the null are skipped
    // as well.
    nlohmann::json j = parseJson(R"({"l": ["a", {"slug": "b", "name": "x"}, {"name": "c"}, 5, "d", {"slug": 1}, null]})");
    FieldReader r(j, "x");
    EXPECT_EQ(r.strings("l"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(r.message(), "x.l: expected strings");
}

TEST(FieldReader, OnlyTheFirstProblemIsKept) {
    nlohmann::json j = parseJson(R"({"id": 5, "handle": 7})");
    FieldReader r(j, "player");
    // The later bad handle and the explicit fail must both leave this first problem in place.
    r.string("id");
    r.string("handle");
    r.fail("", "anything");
    EXPECT_EQ(r.message(), "player.id: expected a string");
}

TEST(FieldReader, NumberAcceptsEveryKindOfJsonNumber) {
    nlohmann::json j = parseJson(R"({"i": 12, "u": 18446744073709551615, "f": 12.5, "neg": -3})");
    FieldReader r(j, "x");
    EXPECT_EQ(r.number("i"), 12.0);
    // A double cannot hold 18446744073709551615 exactly. Both sides round to the same value, 2^64,
    // so the exact comparison holds.
    EXPECT_EQ(r.number("u"), 18446744073709551615.0);
    EXPECT_EQ(r.number("f"), 12.5);
    EXPECT_EQ(r.number("neg"), -3.0);
    EXPECT_FALSE(r.failed());
}

} // namespace
} // namespace zg::model
