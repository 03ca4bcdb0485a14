// The notice explorer: scenes drawn from seeds (tests/features/notice_scenes.h), every frame of
// each checked against the rules of tests/features/notice_rules.h. The fixed seeds run here;
// a longer run from any seed is asked for with
//     ZG_NOTICE_EXPLORER_SEED=S ZG_NOTICE_EXPLORER_COUNT=N ZG_TEST_HANG_SECONDS=100000
//     build/release/tests/test_features --gtest_filter=NoticeExplorer.SeededRun
// which plays the scenes of seeds S … S+N-1 and prints the seed of each scene that breaks a
// rule (ZG_NOTICE_EXPLORER_MINUTES=M stops it after M minutes instead; ZG_NOTICE_EXPLORER_ONLY=TEXT
// plays only the scenes whose description holds TEXT, such as "960x600 at 200 %, library";
// ZG_NOTICE_EXPLORER_TRACE=1 prints when each notice shows, moves, hides and goes).
#include "tests/features/notice_scenes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using zg::test::drawScene;
using zg::test::NoticeBreak;
using zg::test::NoticeRules;
using zg::test::Scene;
using zg::test::SceneRun;

struct Played {
    std::vector<NoticeBreak> breaks;
    std::size_t frames = 0;
};

Played play(Scene const& scene) {
    NoticeRules rules;
    rules.trace = std::getenv("ZG_NOTICE_EXPLORER_TRACE") != nullptr;
    std::string why;
    {
        SceneRun run(scene, rules);
        if (!run.play(why)) ADD_FAILURE() << scene.describe() << ": " << why;
    }
    return {rules.breaks, rules.frames};
}

Played play(std::uint64_t seed) { return play(drawScene(seed)); }

std::string report(Scene const& scene, std::vector<NoticeBreak> const& breaks) {
    std::string out = scene.describe() + "\n";
    for (NoticeBreak const& b : breaks)
        out += "  " + b.rule + " at " + std::to_string(static_cast<int>(b.atMs)) + " ms: " + b.what + "\n";
    return out;
}

void expectNone(std::vector<std::uint64_t> const& seeds) {
    for (std::uint64_t seed : seeds) {
        Played const p = play(seed);
        EXPECT_TRUE(p.breaks.empty()) << report(drawScene(seed), p.breaks);
    }
}

// Under a sanitizer a scene costs several times as much: the fixed seeds are then every fourth
// (AddressSanitizer) or every eighth (ThreadSanitizer), so each entry still ends in minutes on a
// busy machine; the release suite plays them all.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSeedStride = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSeedStride = 4;
#else
constexpr std::uint64_t kSeedStride = 1;
#endif

// The scenes of seeds first … first + count - 1.
std::vector<std::uint64_t> seeds(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t s = first; s < first + count; s += kSeedStride) out.push_back(s);
    return out;
}

std::uint64_t envNumber(char const* name, std::uint64_t fallback) {
    char const* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

} // namespace

// Each broke a rule before notices were placed as they are now (the rule in brackets). One
// entry each: under a sanitizer on a busy machine, all of them in one ran past the suite's bound.
struct ReportedScene {
    char const* name;
    char const* what;
    std::uint64_t seed;
};

ReportedScene const kReportedScenes[] = {
    {"LibraryHeldForAFocusedTile",
     "960x600 at 150 %, the Library: notices held for a focused tile never show (held-alone)",
     964},
    {"FriendRequestPastItsTurn",
     "1024x640 at 200 %, the Library, the focus at rest: a friend request waits past its turn (held-long)",
     451},
    {"ErrorHeldOnAGamePage",
     "1440x900 at 200 %, a game page: the error is held while other notices show (error-held)",
     320},
    {"FailedDownloadHeld",
     "1024x640 at 200 %, the Library: a failed download held while others show (error-held)",
     1351},
    {"ReadyToPlayAfterStarting",
     "960x600 at 200 %, a game page: \"installed / Ready to play.\" comes back after \"Starting\" (stale)",
     20},
    {"SeasonCreatedOverActive",
     "1366x768, the portal's seasons: \"Season created\" over the new season's \"Active\" (over-content)",
     196},
    {"OverTheLightbox", "960x600 at 200 %, the media lightbox: notices over the picture shown (over-dialog)", 228},
    {"InviteHeldForGood",
     "1024x640 at 200 %, the store: a game invite held for good once the focus came to rest lower (held-alone)",
     400094},
};

class NoticeExplorerReported : public ::testing::TestWithParam<ReportedScene> {};

TEST_P(NoticeExplorerReported, BreaksNoRule) {
    SCOPED_TRACE(GetParam().what);
    expectNone({GetParam().seed});
}

INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerReported, ::testing::ValuesIn(kReportedScenes),
                         [](const ::testing::TestParamInfo<ReportedScene>& info) { return std::string(info.param.name); });

// Seeds 1 to 240 in entries of twenty: each ends well inside the suite's bound for a test that
// never ends, however busy the machine, and the entries run side by side.
constexpr std::uint64_t kSeedsPerEntry = 20;

class NoticeExplorerSeeds : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(NoticeExplorerSeeds, BreakNoRule) { expectNone(seeds(GetParam(), kSeedsPerEntry)); }

INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerSeeds, ::testing::Range<std::uint64_t>(1, 241, kSeedsPerEntry),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                             return "Seeds" + std::to_string(info.param) + "To" +
                                    std::to_string(info.param + kSeedsPerEntry - 1);
                         });

// The scenes of seeds 1 to 60 with the player away from the window for a while: minimised,
// or behind another window that took the keyboard, as notices come.
class NoticeExplorerWindowAway : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(NoticeExplorerWindowAway, BreakNoRule) {
    for (std::uint64_t seed : seeds(GetParam(), kSeedsPerEntry)) {
        Scene const scene = zg::test::drawSceneAway(seed);
        Played const p = play(scene);
        EXPECT_TRUE(p.breaks.empty()) << report(scene, p.breaks);
    }
}

INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerWindowAway, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                             return "Seeds" + std::to_string(info.param) + "To" +
                                    std::to_string(info.param + kSeedsPerEntry - 1);
                         });

// The scenes of seeds 1 to 60 on the Library or the store with the on-screen keyboard up for
// a while, opened by the pad on the page's text field.
class NoticeExplorerKeyboard : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(NoticeExplorerKeyboard, BreakNoRule) {
    for (std::uint64_t seed : seeds(GetParam(), kSeedsPerEntry)) {
        Scene const scene = zg::test::drawSceneKeyboard(seed);
        Played const p = play(scene);
        EXPECT_TRUE(p.breaks.empty()) << report(scene, p.breaks);
    }
}

INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerKeyboard, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                             return "Seeds" + std::to_string(info.param) + "To" +
                                    std::to_string(info.param + kSeedsPerEntry - 1);
                         });

TEST(NoticeExplorer, SeededRun) {
    if (!std::getenv("ZG_NOTICE_EXPLORER_SEED")) GTEST_SKIP() << "set ZG_NOTICE_EXPLORER_SEED to run it";
    std::uint64_t const first = envNumber("ZG_NOTICE_EXPLORER_SEED", 1);
    std::uint64_t const count = envNumber("ZG_NOTICE_EXPLORER_COUNT", 100);
    std::uint64_t const minutes = envNumber("ZG_NOTICE_EXPLORER_MINUTES", 0);
    auto const started = std::chrono::steady_clock::now();
    std::size_t scenes = 0, frames = 0;
    std::vector<std::uint64_t> broken;
    std::map<std::string, int> byRule;
    char const* only = std::getenv("ZG_NOTICE_EXPLORER_ONLY");
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        if (minutes > 0 && std::chrono::steady_clock::now() - started > std::chrono::minutes(minutes)) break;
        if (only && drawScene(seed).describe().find(only) == std::string::npos) continue;
        Played const p = play(seed);
        ++scenes;
        frames += p.frames;
        if (p.breaks.empty()) continue;
        broken.push_back(seed);
        std::map<std::string, bool> rules;
        for (NoticeBreak const& b : p.breaks) rules[b.rule] = true;
        for (auto const& [rule, _] : rules) ++byRule[rule];
        // Played again from its seed alone, as whoever reads this will.
        bool const replays = play(seed).breaks.size() == p.breaks.size();
        std::printf("NoticeExplorer: broken %s  (%s)\n", report(drawScene(seed), p.breaks).c_str(),
                    replays ? "breaks the same way when played again" : "played again, it broke otherwise");
    }
    std::printf("NoticeExplorer: %zu scenes from seed %llu, %zu frames checked, %zu broke a rule\n", scenes,
                static_cast<unsigned long long>(first), frames, broken.size());
    for (auto const& [rule, n] : byRule) std::printf("NoticeExplorer:   %s: %d scenes\n", rule.c_str(), n);
    std::string seeds;
    for (std::uint64_t s : broken) seeds += " " + std::to_string(s);
    EXPECT_TRUE(broken.empty()) << "seeds that broke a rule:" << seeds;
}
