// What the game-configuration screens show and compare: the save summaries, the board
// and season texts, derived mode ids and the icon search.
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/config/save_summaries.h"
#include "ui/icons.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zg::features::developer {
namespace {

// The defaults make two achievements with the same key equal, so each case below differs only in
// what it sets itself.
Achievement ach(std::string key, std::string name = "N", int points = 10) {
    Achievement a;
    a.key = std::move(key);
    a.name = std::move(name);
    a.points = points;
    return a;
}

// One row of the table: the set as loaded, the edited copy, and the summary expected. `what` is
// printed on failure to tell which row it was.
struct AchievementCase {
    const char* what;
    std::vector<Achievement> loaded, edits;
    SetSummary expected;
};

TEST(PortalConfigSummaries, AchievementsListAddedChangedAndRemovedKeys) {
    // The icon name is the one difference that must not count as a change; the target and the flag
    // below must.
    Achievement iconOnly = ach("a");
    iconOnly.icon = "star";
    Achievement withTarget = ach("a");
    withTarget.progress_target = 5;
    Achievement hidden = ach("b");
    hidden.hidden = true;
    // `added` and `removed` list keys, while `changed` is only a count; a part left out of the
    // braces stays at its default. Rows are paired by key: a goes from 10 to 50 points and b
    // becomes hidden, which makes 2 changed, whereas old and new share name and points and still
    // count as one removed and one added. A key that is twice in the copy is listed twice.
    const std::vector<AchievementCase> cases = {
        {"equal sets", {ach("a"), ach("b")}, {ach("a"), ach("b")}, {}},
        {"only the icon name differs", {ach("a")}, {iconOnly}, {}},
        {"a progress target set", {ach("a")}, {withTarget}, {.changed = 1}},
        {"points and a flag changed", {ach("a"), ach("b")}, {ach("a", "N", 50), hidden}, {.changed = 2}},
        {"a renamed key", {ach("old")}, {ach("new")}, {.added = {"new"}, .removed = {"old"}}},
        {"a key twice in the copy", {}, {ach("x"), ach("x")}, {.added = {"x", "x"}}},
        {"everything removed", {ach("a"), ach("b")}, {}, {.removed = {"a", "b"}}},
        {"case matters", {ach("Key")}, {ach("key")}, {.added = {"key"}, .removed = {"Key"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(summarizeAchievements(c.loaded, c.edits), c.expected) << c.what;
}

TEST(PortalConfigSummaries, BoardsRatingModesAndGameModesReportOnlyKeysComingAndGoing) {
    Leaderboard a;
    a.key = "laps";
    // Same key, different name. Achievements would count this as a change; boards report nothing.
    Leaderboard renamed = a;
    renamed.name = "Laps!";
    Leaderboard b;
    b.key = "drift";
    EXPECT_EQ(summarizeLeaderboards({a}, {renamed}), SetSummary{});
    EXPECT_EQ(summarizeLeaderboards({a}, {renamed, b}), (SetSummary{.added = {"drift"}}));

    RatingMode duel;
    duel.mode = "duel";
    RatingMode ffa;
    ffa.mode = "ffa";
    // Stands in for the lookup of a mode's display name: "duel" has one, and "ffa" comes back as
    // its id.
    auto label = [](const std::string& mode) { return mode == "duel" ? std::string("Duel") : mode; };
    EXPECT_EQ(summarizeRatingModes({duel, ffa}, {}, label), (SetSummary{.removed = {"Duel", "ffa"}}));

    GameMode solo;
    solo.mode = "solo";
    solo.name = "Solo";
    GameMode coop;
    coop.mode = "coop";
    coop.name = "Co-op";
    // Game modes are listed by their own `name`, so "Co-op" appears rather than "coop", and no
    // label function is passed.
    EXPECT_EQ(summarizeGameModes({solo}, {coop}), (SetSummary{.added = {"Co-op"}, .removed = {"Solo"}}));
}

TEST(PortalConfigTexts, BoardCellsAndDetailLine) {
    Leaderboard b;
    b.key = "best_lap";
    // Only the upper bound is set, so the lower one reads "any". The 30/min and the anomaly checks
    // come from the defaults of `Leaderboard`.
    b.max_value = 600000;
    b.metric = "lap_ms";
    EXPECT_EQ(boardDetailLine(b), "best_lap · range any to 600000 · 30/min · anomaly checks · metric lap_ms");
    b.anomaly_detection = false;
    // An empty metric drops its part together with the separator before it, as switching off the
    // anomaly checks does.
    b.metric.clear();
    b.min_value = -5;
    EXPECT_EQ(boardDetailLine(b), "best_lap · range -5 to 600000 · 30/min");

    struct Case {
        const char *aggregation, *order, *period, *format, *rank, *periodText, *formatText;
    };
    // The last case holds the fallbacks: "ASC" in capitals is not taken as "asc" and reads as
    // highest first, and the unknown format "ratio" is shown as it is.
    for (const Case& c : {Case{"best", "desc", "alltime", "integer", "Best · highest first", "All time", "Number"},
                          Case{"cumulative", "asc", "weekly", "time_ms", "Cumulative · lowest first", "Weekly", "Time"},
                          Case{"latest", "ASC", "season", "ratio", "Latest · highest first", "Season", "ratio"}}) {
        b.aggregation = c.aggregation;
        b.order = c.order;
        b.period = c.period;
        b.format = c.format;
        EXPECT_EQ(boardRankText(b), c.rank);
        EXPECT_EQ(boardPeriodText(b), c.periodText);
        EXPECT_EQ(boardFormatText(b), c.formatText);
    }
}

TEST(PortalConfigTexts, SeasonStateAtItsBoundsAndWithUnreadableTimes) {
    const Season s{"s1", "Winter", "2026-12-01T00:00:00Z", "2027-01-01T00:00:00Z"};
    // Written as numbers so that the expected states do not rest on the date parsing under test.
    // The two lie 2678400 seconds apart, the 31 days of December.
    const std::int64_t start = 1796083200;  // 2026-12-01T00:00:00Z
    const std::int64_t end = 1798761600;    // 2027-01-01T00:00:00Z
    struct Case {
        Season season;
        std::int64_t now;
        const char* state;
    };
    // The start belongs to the season and the end does not: it is active at `start` and at `end -
    // 1`, ended at `end`. With an unreadable end the season is upcoming until its start and ended
    // from then on; with an unreadable start it counts as begun.
    for (const Case& c : {Case{s, start - 1, "upcoming"}, Case{s, start, "active"}, Case{s, end - 1, "active"},
                          Case{s, end, "ended"},
                          Case{{"s2", "Odd", "2026-12-01T00:00:00Z", "soon"}, start - 1, "upcoming"},
                          Case{{"s3", "Odd", "2026-12-01T00:00:00Z", "soon"}, start, "ended"},
                          Case{{"s4", "Odd", "whenever", "2027-01-01T00:00:00Z"}, start, "active"}})
        EXPECT_EQ(seasonState(c.season, c.now), c.state) << c.season.id << " at " << c.now;
    EXPECT_EQ(seasonRange(s), "2026-12-01 00:00 → 2027-01-01 00:00 UTC");
}

TEST(PortalConfigTexts, ModeIdsNumbersAndOptionPositions) {
    EXPECT_EQ(modeIdFromName("Ranked Duel"), "ranked_duel");
    // A run of other characters becomes a single underscore, as " (" does here, and the closing
    // bracket leaves none at the end.
    EXPECT_EQ(modeIdFromName("Co-op (4 players)"), "co_op_4_players");
    // The name has 46 characters. Only the limit of 32 and the absence of a trailing underscore
    // are fixed, not where the cut falls.
    const std::string longId = modeIdFromName("An extremely long name for a mode of this game");
    EXPECT_LE(longId.size(), 32u);
    EXPECT_NE(longId.back(), '_');
    EXPECT_EQ(formatRating(32), "32");
    EXPECT_EQ(formatRating(24.5), "24.5");
    EXPECT_EQ(indexOf(boardPeriods, "weekly"), 2);
    // An unknown value gives 0, the same as the first entry, so a caller can't tell the two apart.
    EXPECT_EQ(indexOf(boardPeriods, "monthly"), 0);
    // Positions outside the list settle at its nearest end: -1 on the first kind, 9 on the last.
    EXPECT_EQ(optionAt(productKinds, -1), "game");
    EXPECT_EQ(optionAt(productKinds, 9), "dlc");
}

TEST(PortalConfigTexts, IconSearchNormalisesTheQuery) {
    const auto table = zui::iconTable();
    auto names = [&](std::string_view search) {
        std::vector<std::string_view> out;
        // iconMatches returns row numbers of the icon table, not names.
        for (std::uint32_t row : iconMatches(search)) out.push_back(table[row].name);
        return out;
    };
    EXPECT_EQ(iconMatches("").size(), table.size());
    // A query of nothing but separators is trimmed to an empty one and matches every icon.
    EXPECT_EQ(iconMatches(" _- ").size(), table.size());
    const auto arrowUp = names("Arrow_Up");
    EXPECT_EQ(arrowUp, names("  arrow up  "));
    // Tied to the icon table: a change in how many names contain "arrow-up" changes this number.
    EXPECT_EQ(arrowUp.size(), 21u);
    for (std::string_view expected : {"a-arrow-up", "arrow-up", "arrow-up-down"})
        EXPECT_NE(std::find(arrowUp.begin(), arrowUp.end(), expected), arrowUp.end()) << expected;
    // Contains both words but not side by side: the query is matched as one piece, not word by
    // word.
    EXPECT_EQ(std::find(arrowUp.begin(), arrowUp.end(), "arrow-big-up"), arrowUp.end());
    // Spaces inside the query are not merged, so two of them do not match the single dash in a
    // name.
    EXPECT_TRUE(names("arrow  up").empty());
    EXPECT_TRUE(std::is_sorted(arrowUp.begin(), arrowUp.end()));
}

} // namespace
} // namespace zg::features::developer
