// The notice explorer: scenes drawn from seeds (tests/features/notice_scenes.h), every frame of
// each checked against the rules of tests/features/notice_rules.h. The fixed seeds run here;
// a longer run from any seed is asked for with
//     ZG_NOTICE_EXPLORER_SEED=S ZG_NOTICE_EXPLORER_COUNT=N ZG_TEST_HANG_SECONDS=100000
//     build/release/tests/test_features --gtest_filter=NoticeExplorer.SeededRun
// which plays the scenes of seeds S … S+N-1, each seed's scene of every family (kFamilies),
// and prints the family and seed of each scene that breaks a rule (ZG_NOTICE_EXPLORER_MINUTES=M
// stops it after M minutes instead; ZG_NOTICE_EXPLORER_FAMILIES=zoom,resized plays only those
// families; ZG_NOTICE_EXPLORER_ONLY=TEXT plays only the scenes whose description holds TEXT,
// such as "960x600 at 200 %, library"; ZG_NOTICE_EXPLORER_TRACE=1 prints each scene and when
// each notice shows, moves, hides and goes).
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
    if (rules.trace) std::printf("%s\n", scene.describe().c_str());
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

void PrintTo(ReportedScene const& scene, std::ostream* out) { *out << scene.name; }

class NoticeExplorerReported : public ::testing::TestWithParam<ReportedScene> {};

TEST_P(NoticeExplorerReported, BreaksNoRule) {
    SCOPED_TRACE(GetParam().what);
    expectNone({GetParam().seed});
}

INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerReported, ::testing::ValuesIn(kReportedScenes),
                         [](const ::testing::TestParamInfo<ReportedScene>& info) {
                             return std::string(info.param.name);
                         });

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

namespace {

// A family of scenes: each seed's scene of drawScene with something more of the player's
// surroundings, drawn after it so the scenes of drawScene stay as they are.
struct Family {
    char const* name;
    Scene (*draw)(std::uint64_t);
};

Family const kFamilies[] = {
    {"plain", zg::test::drawScene},
    // The player away from the window for a while: minimised, or behind another window that
    // took the keyboard, as notices come.
    {"away", zg::test::drawSceneAway},
    // The Library or the store with the on-screen keyboard up for a while, opened by the pad
    // on the page's text field.
    {"keyboard", zg::test::drawSceneKeyboard},
    // 125, 150 and 175 %.
    {"zoom", zg::test::drawSceneZoom},
    // The window resized, smaller and larger, as notices come.
    {"resized", zg::test::drawSceneResized},
    // A modal dialog up while the chords that change the page elsewhere are pressed.
    {"dialog-chords", zg::test::drawSceneDialogChords},
};

Family const& family(std::string const& name) {
    for (Family const& f : kFamilies)
        if (name == f.name) return f;
    ADD_FAILURE() << "no family " << name;
    return kFamilies[0];
}

void expectNone(Family const& f, std::vector<std::uint64_t> const& seeds) {
    for (std::uint64_t seed : seeds) {
        Scene const scene = f.draw(seed);
        Played const p = play(scene);
        EXPECT_TRUE(p.breaks.empty()) << report(scene, p.breaks);
    }
}

std::string seedRangeName(const ::testing::TestParamInfo<std::uint64_t>& info) {
    return "Seeds" + std::to_string(info.param) + "To" + std::to_string(info.param + kSeedsPerEntry - 1);
}

} // namespace

// The scenes of seeds 1 to 60 of each family but drawScene's, in entries of twenty.
class NoticeExplorerWindowAway : public ::testing::TestWithParam<std::uint64_t> {};
TEST_P(NoticeExplorerWindowAway, BreakNoRule) { expectNone(family("away"), seeds(GetParam(), kSeedsPerEntry)); }
INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerWindowAway, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         seedRangeName);

class NoticeExplorerKeyboard : public ::testing::TestWithParam<std::uint64_t> {};
TEST_P(NoticeExplorerKeyboard, BreakNoRule) { expectNone(family("keyboard"), seeds(GetParam(), kSeedsPerEntry)); }
INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerKeyboard, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         seedRangeName);

class NoticeExplorerZoom : public ::testing::TestWithParam<std::uint64_t> {};
TEST_P(NoticeExplorerZoom, BreakNoRule) { expectNone(family("zoom"), seeds(GetParam(), kSeedsPerEntry)); }
INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerZoom, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         seedRangeName);

class NoticeExplorerResized : public ::testing::TestWithParam<std::uint64_t> {};
TEST_P(NoticeExplorerResized, BreakNoRule) { expectNone(family("resized"), seeds(GetParam(), kSeedsPerEntry)); }
INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerResized, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         seedRangeName);

class NoticeExplorerDialogChords : public ::testing::TestWithParam<std::uint64_t> {};
TEST_P(NoticeExplorerDialogChords, BreakNoRule) {
    expectNone(family("dialog-chords"), seeds(GetParam(), kSeedsPerEntry));
}
INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerDialogChords, ::testing::Range<std::uint64_t>(1, 61, kSeedsPerEntry),
                         seedRangeName);

// Each broke a rule before the window's size, the interface size and an open dialog were
// handled as they are now (the rule in brackets). One entry each, as the reported faults' scenes.
struct SurroundingsScene {
    char const* name;
    char const* what;
    char const* family;
    std::uint64_t seed;
};

SurroundingsScene const kSurroundingsScenes[] = {
    {"PadLibraryAt175",
     "960x600 at 175 %, the Library by the pad: notices pushed the focused tile past the window's edge (focus-cut)",
     "zoom", 53},
    {"KeysLibraryAt150", "960x600 at 150 %, the Library by the keys: the same (focus-cut)", "zoom", 201},
    {"KeysLibrary1024At175", "1024x640 at 175 %, the Library by the keys: the same (focus-cut)", "zoom", 873},
    {"KeysLibrary1280At175", "1280x720 at 175 %, the Library by the keys: the same (focus-cut)", "zoom", 442},
    {"ResizedGamePageAt125",
     "1366x768 to 960x600 at 125 %, a game page, notices up: the focus left out of view (focus-cut)",
     "resized", 30},
    {"ResizedGamePageAt150", "1366x768 to 960x600 at 150 %, a game page: the same (focus-cut)", "resized", 25},
    {"ResizedStoreAt175", "1366x768 to 960x600 at 175 %, the store: the same (focus-cut)", "resized", 48},
    {"UninstallDialogCtrlL",
     "\"Uninstall Starter Sprint?\" up on its game page, Ctrl+L: the next section under it (page-under-dialog)",
     "dialog-chords", 20},
    {"SignOutDialogCtrlL",
     "\"Sign out of Zenvar Games?\" up on the store, Ctrl+L: the next section under it (page-under-dialog)",
     "dialog-chords", 16},
    {"SignOutDialogCtrlF",
     "\"Sign out of Zenvar Games?\" up on a game page, Ctrl+F: the store under it (page-under-dialog)",
     "dialog-chords", 41},
    {"WheelThenUpOnTheStore",
     "1920x1080, the store: the wheel scrolls the focused search field out of view, Up finds nothing above it "
     "(focus-cut)",
     "plain", 5127},
    {"WheelThenUpOnALibraryTab", "1024x640 at 200 %, the Library: the same with a tab of the page (focus-cut)", "plain",
     5100},
    {"CoveredFriendRequestsOnSeasons",
     "1280x720 at 200 %, the portal's seasons, the window behind another while three friend requests come: the one "
     "shown on the player's return gives way to those that came after it (held-long)",
     "away", 7096},
    {"MinimisedInvitesOnTheLightbox",
     "960x600 at 200 %, the media lightbox, minimised while two invites come: the newer goes first (held-long)",
     "away", 7196},
    {"ResizedStoreAt200",
     "1366x768 to 960x600 at 200 %, the store: the focused control leaves no place beside it, notices wait for good "
     "(held-alone)",
     "resized", 7158},
    {"StoreAfterTheOnScreenKeyboard",
     "1024x640 at 200 %, the store by the pad after the on-screen keyboard: a friend request waits for good "
     "(held-alone)",
     "keyboard", 5057},
    {"ResizedMediaStageAt175",
     "1024x640 to 1280x720 at 175 %, a game page by the pad: the focused media stage leaves no place for a notice "
     "(held-alone)",
     "resized", 5253},
    {"LightboxZoomedTwiceWithErrorsUp",
     "1440x900, the media lightbox, two errors up in two places while Ctrl+Minus and Ctrl+Plus lay them out anew: "
     "a friend request waits for each to begin its time again (held-long)",
     "dialog-chords", 7860},
};

void PrintTo(SurroundingsScene const& scene, std::ostream* out) { *out << scene.name; }

class NoticeExplorerSurroundings : public ::testing::TestWithParam<SurroundingsScene> {};

TEST_P(NoticeExplorerSurroundings, BreaksNoRule) {
    SCOPED_TRACE(GetParam().what);
    expectNone(family(GetParam().family), {GetParam().seed});
}

INSTANTIATE_TEST_SUITE_P(NoticeExplorer, NoticeExplorerSurroundings, ::testing::ValuesIn(kSurroundingsScenes),
                         [](const ::testing::TestParamInfo<SurroundingsScene>& info) {
                             return std::string(info.param.name);
                         });

TEST(NoticeExplorer, SeededRun) {
    if (!std::getenv("ZG_NOTICE_EXPLORER_SEED")) GTEST_SKIP() << "set ZG_NOTICE_EXPLORER_SEED to run it";
    std::uint64_t const first = envNumber("ZG_NOTICE_EXPLORER_SEED", 1);
    std::uint64_t const count = envNumber("ZG_NOTICE_EXPLORER_COUNT", 100);
    std::uint64_t const minutes = envNumber("ZG_NOTICE_EXPLORER_MINUTES", 0);
    // Every family's scene of each seed, or those of the families named ("zoom,resized").
    std::vector<Family const*> families;
    char const* named = std::getenv("ZG_NOTICE_EXPLORER_FAMILIES");
    for (Family const& f : kFamilies)
        if (!named || !*named || ("," + std::string(named) + ",").find("," + std::string(f.name) + ",") != std::string::npos)
            families.push_back(&f);
    ASSERT_FALSE(families.empty()) << "no family named in ZG_NOTICE_EXPLORER_FAMILIES=" << named;
    auto const started = std::chrono::steady_clock::now();
    std::size_t scenes = 0, frames = 0;
    std::vector<std::string> broken;
    std::map<std::string, int> byRule, byFamily;
    char const* only = std::getenv("ZG_NOTICE_EXPLORER_ONLY");
    bool late = false;
    for (std::uint64_t seed = first; seed < first + count && !late; ++seed) {
        for (Family const* f : families) {
            if (minutes > 0 && std::chrono::steady_clock::now() - started > std::chrono::minutes(minutes)) {
                late = true;
                break;
            }
            Scene const scene = f->draw(seed);
            if (only && scene.describe().find(only) == std::string::npos) continue;
            Played const p = play(scene);
            ++scenes;
            ++byFamily[f->name];
            frames += p.frames;
            if (p.breaks.empty()) continue;
            broken.push_back(std::string(f->name) + " " + std::to_string(seed));
            std::map<std::string, bool> rules;
            for (NoticeBreak const& b : p.breaks) rules[b.rule] = true;
            for (auto const& [rule, _] : rules) ++byRule[rule];
            // Played again from its seed alone, as whoever reads this will.
            bool const replays = play(f->draw(seed)).breaks.size() == p.breaks.size();
            std::printf("NoticeExplorer: broken %s  (%s)\n", report(scene, p.breaks).c_str(),
                        replays ? "breaks the same way when played again" : "played again, it broke otherwise");
        }
    }
    std::printf("NoticeExplorer: %zu scenes from seed %llu, %zu frames checked, %zu broke a rule\n", scenes,
                static_cast<unsigned long long>(first), frames, broken.size());
    for (auto const& [name, n] : byFamily) std::printf("NoticeExplorer:   %s scenes: %d\n", name.c_str(), n);
    for (auto const& [rule, n] : byRule) std::printf("NoticeExplorer:   %s: %d scenes\n", rule.c_str(), n);
    std::string seeds;
    for (std::string const& s : broken) seeds += "; " + s;
    EXPECT_TRUE(broken.empty()) << "scenes (family, seed) that broke a rule" << seeds;
}
