// The texts the browse pages derive from platform data.
#include "features/shell/browse_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zg::features {
namespace {

// Each row is a value, a format word and the exact text. The two time words give minutes, seconds
// in two digits and milliseconds in three; the other words here, the empty one included, give
// digits grouped by threes.
TEST(FormatScore, TimesAndGroupedNumbers) {
    struct Case {
        std::int64_t value;
        const char* format;
        const char* text;
    };
    // The magnitude of the minimum is one more than the maximum, so negating it as a signed 64-bit
    // number would overflow. The rows for both extremes pin this down by their last digit, 808
    // against 807.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // For 3725123 ms, 62 minutes take 3720000 and leave 5123, which is 5 seconds and 123 ms:
    // "62:05.123".
    const Case cases[] = {
        {83456, "time_ms", "1:23.456"},
        {3725123, "duration_ms", "62:05.123"},  // minutes are not folded into hours
        {0, "time_ms", "0:00.000"},
        {999, "time_ms", "0:00.999"},
        {60000, "duration_ms", "1:00.000"},
        // A negative time carries one sign, in front, not one per field.
        {-83456, "time_ms", "-1:23.456"},
        {-999, "duration_ms", "-0:00.999"},
        {1234567, "integer", "1,234,567"},
        {1234567, "", "1,234,567"},
        {1234567, "TIME_MS", "1,234,567"},  // the format words are compared exactly
        {-1234, "points", "-1,234"},
        {999, "integer", "999"},
        {1000, "integer", "1,000"},
        {100000, "percent", "100,000"},
        {0, "integer", "0"},
        {-1, "integer", "-1"},
        // The extremes print exactly: no overflow when taking the magnitude.
        {kMax, "integer", "9,223,372,036,854,775,807"},
        {kMin, "integer", "-9,223,372,036,854,775,808"},
        {kMin, "time_ms", "-153722867280912:55.808"},
        {kMax, "duration_ms", "153722867280912:55.807"},
    };
    // The value and format are printed on failure, since all rows share this line.
    for (const Case& c : cases) EXPECT_EQ(formatScore(c.value, c.format), c.text) << c.value << " " << c.format;
}

// A date needs at least ten characters with dashes at the fifth and eighth. What follows those
// ten, such as a time, is dropped, and so is the leading zero of the day.
TEST(FormatLongDate, DatesAndEverythingElse) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Bad input falls back in two ways. Text with its dashes in place but no valid month or day is
    // cut to ten characters, so "2024-xx-07rest" loses "rest"; text of another shape comes back
    // whole.
    const Case cases[] = {
        {"2024-03-07", "7 March 2024"},
        {"2024-03-07T10:00:00Z", "7 March 2024"},
        {"2021-11-30", "30 November 2021"},
        {"2025-01-01", "1 January 2025"},
        {"2025-12-31", "31 December 2025"},
        {"2024-13-01", "2024-13-01"},            // no such month: the first 10 characters
        {"2024-00-10T08:00:00Z", "2024-00-10"},
        {"2024-05-00", "2024-05-00"},            // no day
        {"2024-xx-07rest", "2024-xx-07"},
        {"2024", "2024"},                        // too short: unchanged
        {"", ""},
        {"2024/03/07", "2024/03/07"},            // not the dashes of a date: unchanged
        {"March 7, 2024", "March 7, 2024"},
        {"2024-3-7-2000", "2024-3-7-2000"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatLongDate(c.in), c.out) << c.in;
}

// Compares whole summaries, so a field filled in beyond the four expected ones fails the test too.
// The size and platform set on the record leave no trace in the result, and owned is true although
// the test sets nothing of the kind on the record.
TEST(SummaryFromInstall, KeepsWhatTheRecordKnows) {
    services::InstallRecord record;
    record.game_id = "g_1";
    record.name = "Skyforge Rising";
    record.version = "1.2.0";
    record.size_bytes = 5000;
    record.platform = "linux-x64";
    model::GameSummary game = summaryFromInstall(record);
    model::GameSummary expected;
    expected.id = "g_1";
    expected.name = "Skyforge Rising";
    expected.latest_version = "1.2.0";
    expected.owned = true;
    EXPECT_EQ(game, expected);
}

} // namespace
} // namespace zg::features

namespace zg::features {
namespace {

// The defaults let a table row name just what matters to it.
model::GameDetail::Mode mode(std::string name, int min, int max, bool ranked = false, std::string description = {}) {
    model::GameDetail::Mode m;
    m.name = std::move(name);
    m.min_players = min;
    m.max_players = max;
    m.ranked = ranked;
    m.description = std::move(description);
    return m;
}

TEST(GameModes, RecordsWinOverWordsAndWordsBecomeModes) {
    model::GameDetail detail;
    // Each word gives one mode in the same position, even "__" and the empty word. In
    // "split_screen_12P_8p" both counts are taken out, 8 replaces 12, and "Split screen" remains.
    // "x1p" and "p" are not a number followed by p, so they stay names.
    detail.multiplayer = {"online_coop", "4p", "ranked-2p", "__", "split_screen_12P_8p", "Ranked", "", "x1p", "p"};
    struct Want {
        const char* name;
        int players;
        bool ranked;
    };
    const Want want[] = {{"Online coop", 0, false}, {"Online", 4, false}, {"Ranked", 2, true}, {"Online", 0, false},
                         {"Split screen", 8, false},  // a later count replaces an earlier one
                         {"Ranked", 0, false},        // only the exact lower-case word is ranked
                         {"Online", 0, false},        {"X1p", 0, false}, {"P", 0, false}};
    auto modes = gameModes(detail);
    // Has to hold before the loop, which indexes three lists with the same i.
    ASSERT_EQ(modes.size(), std::size(want));
    for (std::size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(modes[i].key, detail.multiplayer[i]);
        EXPECT_EQ(modes[i].name, want[i].name) << i;
        // A count word sets both ends of the range: "4p" gives a minimum and maximum of 4.
        EXPECT_EQ(modes[i].min_players, want[i].players) << i;
        EXPECT_EQ(modes[i].max_players, want[i].players) << i;
        EXPECT_EQ(modes[i].ranked, want[i].ranked) << i;
    }
    // The words are still set here, but the result equals the records alone; the two are not
    // merged.
    detail.modes = {mode("Versus", 2, 4, true)};
    EXPECT_EQ(gameModes(detail), detail.modes);
    detail.multiplayer = {"99999999999p"};
    // The record has to go first, or it would win over the word under test.
    detail.modes.clear();
    EXPECT_EQ(gameModes(detail)[0].max_players, INT32_MAX);  // a silly count saturates
}

TEST(GameModes, Tooltips) {
    struct Case {
        model::GameDetail::Mode mode;
        const char* text;
    };
    // The maximum decides whether players are mentioned: 3 to 0 shows none, while 0 to 8 shows "8
    // players". Equal ends give one number, different ends a range. Ranked follows after a dot,
    // and the description goes on a line of its own.
    const Case cases[] = {
        {mode("Versus", 2, 4, true, "Best of three"), "Versus — 2–4 players · Ranked\nBest of three"},
        {mode("Solo", 1, 1), "Solo — 1 player"},
        {mode("Party", 0, 8), "Party — 8 players"},
        {mode("Duel", 2, 2), "Duel — 2 players"},
        {mode("Lobby", 3, 0), "Lobby"},
        {mode("", 0, 0), "Game mode"},
        {mode("", 0, 0, true), "Game mode · Ranked"},
        {mode("Online", 4, 4), "Online — 4 players"},
    };
    for (const Case& c : cases) EXPECT_EQ(modeTooltip(c.mode), c.text);
}

} // namespace
} // namespace zg::features
