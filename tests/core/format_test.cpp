/*
 * Checks version comparison, ISO time parsing, display texts and strict number parsing, largely
 * through tables and boundary values. Expected values sit on both sides of a change of unit or at
 * the limits of 64-bit integers, where rounding and overflow show. Parsers report refusal through
 * an empty optional, so a legitimate 0 or -1 is never mistaken for failure.
 */
#include "core/format.h"
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CompareVersions, Table) {
    struct Case { const char* a; const char* b; int expected; };
    // Missing parts count as zero, and letters inside a numeric part are skipped, so "2a.1b2"
    // reads as 2.12. A pre-release sorts below its release, but an empty one after the dash counts
    // as none. Pre-release names compare as text: "beta.10" comes before "beta.9" because '1' is
    // less than '9'.
    const Case cases[] = {
        {"v1.2.3", "1.2.3", 0},   {"1.10", "1.9", 1},          {"1.2", "1.2.0", 0},
        {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-alpha", "1.0.0-beta", -1}, {"1.0.0-", "1.0.0", 0},
        {"", "0.0", 0},           {"", "0.0.1", -1},           {"1.0.0-beta.10", "1.0.0-beta.9", -1},
        {"1.0.0-rc", "1.0.0-beta", 1}, {"2a.1b2", "2.12", 0}, {"V3", "2.99", 1},
        // A part too large for 64 bits saturates rather than wrapping to something small.
        {"1.99999999999999999999999", "1.5", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zg::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which catches a rule applied to one side
        // only.
        EXPECT_EQ(zg::compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(IsoTime, ParseTable) {
    const std::int64_t march1 = 1709251200; // 2024-03-01T00:00:00Z
    struct Case { const char* text; std::optional<std::int64_t> expected; };
    // An offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00, and 12:00 at -01 is 13:00.
    // Without a zone the time is taken as UTC, and fractions are dropped. Second 60 is accepted as
    // a leap second and lands on the next midnight, while a time without seconds is refused.
    const Case cases[] = {
        {"2024-03-01", march1},
        {"2024-03-01T12:00:00+02:00", march1 + 10 * 3600},
        {"2024-03-01T12:00:00-01", march1 + 13 * 3600},
        {"2024-03-01T12:00:00.999Z", march1 + 12 * 3600},
        {"2024-03-01 12:00:00", march1 + 12 * 3600},
        {"2024-03-01T12:00Z", std::nullopt},
        {"2024-03-01T23:59:60Z", march1 + 86400},
        {"2024-03-01T23:59:61Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T12:60:00Z", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-04-31", 1714521600}, // rolls into May 1st
        {"1969-12-31T23:59:59Z", -1},
        {"2024-03-0", std::nullopt},
        {"garbage!!!", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zg::parseIsoTime(c.text), c.expected) << c.text;
    EXPECT_EQ(zg::formatIsoTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(zg::formatIsoTime(march1), "2024-03-01T00:00:00Z");
}

TEST(FormatTexts, TimesDurationsSizes) {
    EXPECT_EQ(zg::formatTimeAgo(0, 59), "just now");
    // A moment later than now, as after a clock change, reads as "just now" rather than as a
    // negative age.
    EXPECT_EQ(zg::formatTimeAgo(100, 0), "just now");
    EXPECT_EQ(zg::formatTimeAgo(0, 60), "1 min ago");
    EXPECT_EQ(zg::formatTimeAgo(0, 7200), "2 h ago");
    EXPECT_EQ(zg::formatTimeAgo(0, 86400), "yesterday");
    EXPECT_EQ(zg::formatTimeAgo(0, 172800), "2 days ago");
    EXPECT_EQ(zg::formatTimeAgo(0, 2592000), "1 months ago");
    // Months are 30 days and years 365, so one second short of a year is 364 whole days, and 364 /
    // 30 gives 12 months.
    EXPECT_EQ(zg::formatTimeAgo(0, 31535999), "12 months ago");
    EXPECT_EQ(zg::formatTimeAgo(0, 31536000), "1 years ago");

    EXPECT_EQ(zg::formatDuration(-5), "0 s");
    EXPECT_EQ(zg::formatDuration(59), "59 s");
    EXPECT_EQ(zg::formatDuration(61), "1 min 1 s");
    EXPECT_EQ(zg::formatDuration(3600), "1 h 0 min");

    EXPECT_EQ(zg::formatPlaytime(0), "Never played");
    // Any playtime above zero shows at least one minute, which keeps it apart from "Never played".
    EXPECT_EQ(zg::formatPlaytime(1), "1 min played");
    EXPECT_EQ(zg::formatPlaytime(120), "2 min played");
    EXPECT_EQ(zg::formatPlaytime(5400), "1.5 h played");

    EXPECT_EQ(zg::formatBytes(1023), "1023 B");
    EXPECT_EQ(zg::formatBytes(1024), "1.0 KB");
    EXPECT_EQ(zg::formatBytes(1048576), "1.0 MB");
    EXPECT_EQ(zg::formatBytes(1073741824), "1.00 GB");
    EXPECT_EQ(zg::formatRate(1536.9), "1.5 KB/s");
    EXPECT_EQ(zg::formatRate(-3.0), "0 B/s");
}

TEST(FormatTexts, Prices) {
    EXPECT_EQ(zg::formatPrice(0, "USD"), "Free");
    EXPECT_EQ(zg::formatPrice(0, "XYZ"), "Free");
    EXPECT_EQ(zg::formatPrice(1999, "USD"), "$19.99");
    EXPECT_EQ(zg::formatPrice(-1234, "USD"), "-$12.34");
    // Amounts are in the currency's minor unit; the yen has none, so 500 is not divided by 100.
    EXPECT_EQ(zg::formatPrice(500, "JPY"), "\u00a5" "500");
    EXPECT_EQ(zg::formatPrice(1999, "CHF"), "CHF 19.99");
    EXPECT_EQ(zg::formatPrice(-250, "EUR"), "-\u20ac" "2.50");
    // Currency codes are case-sensitive: "usd" gets no symbol and is appended as it stands, like a
    // code without a special format.
    EXPECT_EQ(zg::formatPrice(1999, "usd"), "19.99 usd");
    EXPECT_EQ(zg::formatPrice(1234, "SEK"), "12.34 SEK");
    // The magnitude of INT64_MIN does not fit in int64_t, so negating it as a signed value would
    // overflow.
    EXPECT_EQ(zg::formatPrice(INT64_MIN, "USD"), "-$92233720368547758.08");
}

TEST(Numbers, RejectOutOfRangeInsteadOfWrapping) {
    EXPECT_EQ(zg::parseInt64("9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(zg::parseInt64("9223372036854775808"));
    EXPECT_EQ(zg::parseInt64("-12"), -12);
    EXPECT_FALSE(zg::parseInt64("12x"));
    EXPECT_FALSE(zg::parseInt64(""));
    EXPECT_FALSE(zg::parseUint64("-1"));
    EXPECT_FALSE(zg::parseUint64("18446744073709551616"));
    // Conversion truncates toward zero. 9.3e18 lies above 2^63, about 9.22e18, and casting it or
    // NaN directly would be undefined behaviour.
    EXPECT_EQ(zg::doubleToInt64(-2.9), -2);
    EXPECT_FALSE(zg::doubleToInt64(9.3e18));
    EXPECT_FALSE(zg::doubleToInt64(std::nan("")));
}

} // namespace
