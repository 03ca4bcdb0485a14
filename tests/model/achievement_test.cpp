/*
 * Checks the JSON readers for achievements, recent achievements, reviews and leaderboards. Bodies
 * that should parse go through readOk and the resulting struct is compared; bodies that should
 * fail go through expectProblems, which pairs each one with its exact message. Where a body holds
 * several mistakes, the expected message also pins which field is read first, so reordering the
 * reads in a reader can fail these tests.
 */
#include "model/achievement.h"
#include "model/leaderboard.h"
#include "model/review.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

TEST(AchievementReader, ReadsOptionalProgressAndRarity) {
    Achievement a = readOk(parseAchievement, R"({"key": "first_win"})");
    Achievement want;
    want.key = "first_win";
    EXPECT_EQ(a, want);

    a = readOk(parseAchievement, R"({"key": "k", "name": "N", "description": "D", "icon_url": "u", "icon": "trophy",
        "hidden": true, "points": 50, "progress_target": 10, "progress": 0, "rarity_percent": 12,
        "unlocked_at": 1700000000})");
    // Progress 0 must come back as a present value, apart from the absent progress checked next.
    // The rarity sent as the integer 12 is accepted and becomes 12.0.
    EXPECT_EQ(a, (Achievement{"k", "N", "D", "u", "trophy", true, 50, 10, 0, 12.0, 1700000000}));
    EXPECT_EQ(readOk(parseAchievement, R"({"key": "k", "progress": null})").progress, std::nullopt);
    EXPECT_EQ(readOk(parseAchievement, R"({"key": "k", "rarity_percent": 12.5})").rarity_percent, 12.5);
}

TEST(AchievementReader, Refuses) {
    // Points of 5000000000 are a valid JSON integer but more than 32 bits can hold, hence "out of
    // range" and not "expected an integer".
    expectProblems(parseAchievement, {
        {R"({})", "achievement.key: missing required field"},
        {R"({"key": "k", "points": 2.5})", "achievement.points: expected an integer"},
        {R"({"key": "k", "points": 5000000000})", "achievement.points: integer out of range"},
        {R"({"key": "k", "progress": "3"})", "achievement.progress: expected an integer"},
        {R"({"key": "k", "rarity_percent": "12%"})", "achievement.rarity_percent: expected a number"},
        {R"({"key": "k", "unlocked_at": "soon"})", "achievement.unlocked_at: malformed RFC 3339 timestamp"},
    });
}

TEST(RecentAchievementReader, FlattensNestedAnswers) {
    RecentAchievement a = readOk(parseRecentAchievement, R"({"game": {"id": "g1", "name": "Alpha"},
        "achievement": {"key": "k", "name": "Win", "icon_url": "u", "unlocked_at": "2024-05-01T10:00:00Z"},
        "icon": "trophy"})");
    // The name, key, icon_url and time come out of the nested objects, while "icon" is taken from
    // the top level. 2024-05-01T10:00:00Z is 1714557600 in Unix seconds.
    EXPECT_EQ(a, (RecentAchievement{"g1", "Alpha", "k", "Win", "u", "trophy", 1714557600}));

    // Both places give a game id here: the top-level "g2" beats the nested "g1". The key may also
    // stand at the top level when there is no "achievement" object.
    a = readOk(parseRecentAchievement, R"({"game_id": "g2", "game": {"id": "g1"}, "key": "k"})");
    EXPECT_EQ(a.game_id, "g2");
    EXPECT_EQ(a.key, "k");

    // The top-level time wins; the inner one only stands in for an absent or 0 one.
    EXPECT_EQ(readOk(parseRecentAchievement, R"({"unlocked_at": 5, "achievement": {"key": "k", "unlocked_at": 9}})")
                  .unlocked_at,
              5);
    EXPECT_EQ(readOk(parseRecentAchievement, R"({"unlocked_at": 0, "achievement": {"key": "k", "unlocked_at": 9}})")
                  .unlocked_at,
              9);
    // Without an "achievement" object only the top level counts.
    EXPECT_EQ(readOk(parseRecentAchievement, R"({"key": "k", "unlocked_at": 0})").unlocked_at, 0);
}

TEST(RecentAchievementReader, Refuses) {
    // In the second case the top-level key doesn't rescue an empty one inside "achievement": the
    // answer is refused as having no key.
    expectProblems(parseRecentAchievement, {
        {R"({})", "recent_achievement.key: missing required field"},
        {R"({"key": "top", "achievement": {"key": ""}})", "recent_achievement.key: missing required field"},
        {R"({"game": {"id": 5}, "key": "k"})", "game.id: expected a string"},
        // A game id given at the top level leaves the game object's id unread.
        {R"({"game_id": "g", "game": {"id": 5, "name": 1}, "key": "k"})", "game.name: expected a string"},
        {R"({"achievement": {"key": "k", "name": 5}})", "achievement.name: expected a string"},
        {R"({"key": "k", "game": "g"})", "recent_achievement.game: expected an object"},
        // The top-level reader's problem is returned before the achievement's.
        {R"({"icon": 1, "achievement": {"key": "k", "name": 5}})", "recent_achievement.icon: expected a string"},
    });
}

TEST(ReviewReader, TakesTheAuthorFromUserElseAuthor) {
    // "author" is a fallback for an absent or null "user" only. A "user" of the wrong type is
    // refused even with a good "author" beside it, as the first case below shows.
    EXPECT_EQ(readOk(parseReview, R"({"user": {"id": "u"}, "author": {"id": "a"}})").user.id, "u");
    EXPECT_EQ(readOk(parseReview, R"({"user": null, "author": {"id": "a"}})").user.id, "a");
    Review r = readOk(parseReview, R"({"body": "Great", "created_at": 3})");
    // A review with neither "user" nor "author" is still accepted, with a default Player, and
    // counts as recommended unless the body says false.
    EXPECT_EQ(r, (Review{Player{}, true, "Great", 3}));
    EXPECT_FALSE(readOk(parseReview, R"({"recommended": false})").recommended);
    expectProblems(parseReview, {
        {R"({"user": "alice", "author": {"id": "a"}})", "review.user: expected an object"},
        {R"({"author": "alice"})", "review.author: expected an object"},
        {R"({"user": {"handle": "x"}})", "review.user: player.id: missing required field"},
        {R"({"recommended": "yes"})", "review.recommended: expected a boolean"},
    });
}

TEST(LeaderboardReaders, DefinitionKeepsWordsAsSent) {
    LeaderboardDef d = readOk(parseLeaderboardDef, R"({"key": "k", "order": "sideways", "icon": "flag",
        "name": "N", "metric": "m", "aggregation": "best", "period": "weekly", "trust": "server", "format": "time_ms"})");
    // "sideways" passes through untouched, so code that uses the order must cope with words it
    // doesn't know. The expected values follow the struct's field order, not the JSON's, which is
    // why the icon comes last.
    EXPECT_EQ(d, (LeaderboardDef{"k", "N", "m", "sideways", "best", "weekly", "server", "time_ms", "flag"}));
    expectProblems(parseLeaderboardDef, {
        {R"({})", "leaderboard.key: missing required field"},
        // "icon" is read third, before "metric".
        {R"({"key": "k", "metric": 1, "icon": 2})", "leaderboard.icon: expected a string"},
    });
}

TEST(LeaderboardReaders, PageReadsRowsMeAndPeriod) {
    LeaderboardPage p = readOk(parseLeaderboardPage, R"({"items": [
            {"rank": 1, "user": {"id": "a"}, "value": 9007199254740993, "updated_at": 4},
            {"rank": 2, "user": {"id": "b"}, "value": 5}],
        "total": 2, "me": {"rank": 2, "user": {"id": "b"}, "value": 5},
        "period": {"starts_at": 10, "ends_at": "1970-01-01T00:00:20Z"}})");
    // A fatal check, since the lines below index into the rows and would read past the end of an
    // empty list.
    ASSERT_EQ(p.items.size(), 2u);
    // 9007199254740993 is 2^53 + 1, which a double can't hold; a reader that went through floating
    // point would give 9007199254740992 and fail here.
    EXPECT_EQ(p.items[0].value, 9007199254740993LL);
    EXPECT_EQ(p.items[0].user.id, "a");
    EXPECT_EQ(p.total, 2);
    ASSERT_TRUE(p.me.has_value());
    EXPECT_EQ(p.me->user.id, "b");
    // The "period" object is flattened into the page. Its two ends are sent in different forms on
    // purpose: plain seconds, and a timestamp 20 seconds after the epoch.
    EXPECT_EQ(p.starts_at, 10);
    EXPECT_EQ(p.ends_at, 20);

    EXPECT_FALSE(readOk(parseLeaderboardPage, R"({})").me.has_value());
    EXPECT_FALSE(readOk(parseLeaderboardPage, R"({"me": null})").me.has_value());
    // An empty "me" is not the same as none: it gives an entry made of defaults. An entry may lack
    // its "user" altogether, but a "user" that is present must have an id, as PageRefuses checks.
    LeaderboardPage emptyMe = readOk(parseLeaderboardPage, R"({"me": {}})");
    ASSERT_TRUE(emptyMe.me.has_value());
    EXPECT_EQ(*emptyMe.me, LeaderboardEntry{});
    EXPECT_EQ(emptyMe.starts_at, 0);
}

TEST(LeaderboardReaders, PageRefuses) {
    // One bad row refuses the whole page, even after a good one. The message chains the readers it
    // passed through, outermost first, and doesn't say which row it was.
    expectProblems(parseLeaderboardPage, {
        {R"({"items": {}})", "leaderboard_page.items: expected an array"},
        {R"({"items": [{"user": {"id": "a"}}, {"user": {}}]})",
         "leaderboard_page.items: leaderboard_entry.user: player.id: missing required field"},
        {R"({"items": [{"value": 1.5}]})", "leaderboard_page.items: leaderboard_entry.value: expected an integer"},
        {R"({"me": 3})", "leaderboard_page.me: expected an object"},
        {R"({"period": {"ends_at": true}})", "period.ends_at: expected an RFC 3339 timestamp"},
        // The period's problem wins over the rows'.
        {R"({"items": 5, "period": {"starts_at": "x"}})", "period.starts_at: malformed RFC 3339 timestamp"},
    });
}

} // namespace
} // namespace zg::model
