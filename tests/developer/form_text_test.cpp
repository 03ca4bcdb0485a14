// Form text and number helpers of the developer forms.
#include "features/developer/validation/form_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zg::features::developer;

TEST(DeveloperFormText, ListsIntegersAndPrices) {
    EXPECT_EQ(splitList("a, b;;c\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(splitList("x y\r\n z"), (std::vector<std::string>{"x y", "z"})) << "blanks and CR do not separate";
    EXPECT_TRUE(splitList("   ").empty());
    EXPECT_EQ(joinComma({}), "");
    EXPECT_EQ(joinComma({"a ", "b"}), "a , b");

    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } integers[] = {
        {" 42 ", 42}, {"-0", 0}, {"007", 7}, {"+1", std::nullopt}, {"1e3", std::nullopt}, {"-", std::nullopt},
        {"", std::nullopt}, {"--1", std::nullopt}, {"1 2", std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", std::nullopt},
    };
    for (const auto& c : integers) EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';

    EXPECT_EQ(formatPrices({{"EUR", 999}, {"USD", -5}}), "EUR=999, USD=-5");
    EXPECT_EQ(formatPrices({{"EUR", std::numeric_limits<std::int64_t>::min()}}), "EUR=-9223372036854775808");
    EXPECT_EQ(formatPrices({}), "");
}

TEST(DeveloperFormText, DecimalsReadBackAsTyped) {
    EXPECT_EQ(formatDecimal(32.0), "32");
    EXPECT_EQ(formatDecimal(24.5), "24.5");
    EXPECT_EQ(formatDecimal(1500.0), "1500");
    // "%g" keeps six digits: these would come back changed after an unchanged save.
    for (const double value : {1234.5678, 0.1, 1e-7, 123456789.0, 1.0000001, -2.5e300}) {
        const std::string text = formatDecimal(value);
        EXPECT_EQ(std::stod(text), value) << text;
    }
    EXPECT_EQ(formatDecimal(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(formatDecimal(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(DeveloperFormText, ServerMessagesRolesPlayersAndTimes) {
    const struct {
        const char* message;
        const char* code;
        const char* text;
    } messages[] = {
        {"x_y: that URL is taken", "x_y", "That URL is taken."},
        {"Rate limit: try later", "", "Rate limit: try later."},
        {"oops!", "", "Oops!"},
        {"bad: a: b", "bad", "A: b."},
        {"Bad word: x", "", "Bad word: x."},
        {"", "", ""},
    };
    for (const auto& c : messages)
        EXPECT_EQ(splitErrorMessage(c.message), (MessageParts{c.code, c.text})) << c.message;
    const std::string word32(32, 'a');
    EXPECT_EQ(splitErrorMessage(word32 + ": x"), (MessageParts{word32, "X."}));
    EXPECT_EQ(splitErrorMessage(word32 + "a: x"), (MessageParts{"", "A" + word32 + ": x."})) << "33 bytes is no code";

    EXPECT_EQ(roleLabel("owner"), "Owner");
    EXPECT_EQ(roleLabel("x_y"), "X y");
    EXPECT_EQ(roleLabel(""), "Member");

    EXPECT_EQ(playersLabel(2, 4), "2\xE2\x80\x93" "4 players");
    EXPECT_EQ(playersLabel(1, 8), "1\xE2\x80\x93" "8 players");
    EXPECT_EQ(playersLabel(1, 1), "1 player");
    EXPECT_EQ(playersLabel(4, 4), "4 players");
    EXPECT_EQ(playersLabel(5, 3), "5 players");
    EXPECT_EQ(playersLabel(0, 0), "0 players");

    EXPECT_EQ(shortDateTime("2024-03-05T07:08:09Z"), "2024-03-05 07:08");
    EXPECT_EQ(shortDateTime("2024-03-05T23:30:00-02:00"), "2024-03-06 01:30");
    EXPECT_EQ(shortDateTime("yesterday"), "yesterday");
    EXPECT_EQ(shortDateTime(""), "");
}

TEST(DeveloperFormText, SlugsFromNames) {
    const struct {
        const char* name;
        std::size_t max;
        const char* slug;
    } cases[] = {
        {"\xC3\x84pfel & Birnen", 64, "aepfel-birnen"},
        {"Don't Stop", 64, "dont-stop"},
        {"Rock\xE2\x80\x99n\xE2\x80\x99Roll", 64, "rocknroll"},
        {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", 64, "creme-brulee"},
        {"--Hello--", 64, "hello"},
        {"ab cd", 3, "ab"},
        {"5 \xC3\x97 3", 64, "5-3"},
        {"\xC3\xB7", 64, ""},
        {"", 64, ""},
        {"Stra\xC3\x9F" "e \xCE\xA9mega", 64, "strasse-mega"},
        {"a\xC3", 64, "a"},
        {"a\xE2\x80", 64, "a"},
        {"\xE2\x80\x99", 64, ""},
        {"\xC3\x9E" "orn", 64, "thorn"},
    };
    for (const auto& c : cases) EXPECT_EQ(slugify(c.name, c.max), c.slug) << c.name;
}

TEST(DeveloperFormText, CharacterClassesAndCounts) {
    EXPECT_TRUE(onlyLowerAlnumOr("", ""));
    EXPECT_TRUE(onlyLowerAlnumOr("a-b_c", "_-"));
    EXPECT_FALSE(onlyLowerAlnumOr("Ab", "-"));
    EXPECT_FALSE(onlyLowerAlnumOr("\xC3\xA9", "-"));
    EXPECT_TRUE(onlyLowerAlnumOr("1.2.0-RC", ".-+ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(countCodePoints("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(trim(" \t\v\f\r\na \xC2\xA0"), "a \xC2\xA0") << "bytes above 0x7F are never white space";
    EXPECT_EQ(trim("   "), "");
}
