// The trailer player's state machine, driven by made-up engine reports, and the frame size rule.
#include "platform/desktop/video/frame_scaler.h"
#include "platform/desktop/video/playback_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zg::platform::desktop {
namespace {

using S = PlaybackState;
using E = EngineEvent;

// One step of a scenario: a caller operation or an engine report, and the state after it.
struct Step {
    // The kind picks the PlaybackMachine call that the scenario loop makes. The factory functions
    // below fill the three members in declaration order, so a member added or moved here has to be
    // matched in each of them.
    enum Kind { Open, Play, Pause, Seek, Report } kind;
    int event = 0;  // for Report
    // The state expected once the step is done. It is checked after every step, so a failure
    // points at the step that first went wrong and not only at the end of the scenario.
    S after;
};

Step open(S after) { return {Step::Open, 0, after}; }
Step play(S after) { return {Step::Play, 0, after}; }
Step pause(S after) { return {Step::Pause, 0, after}; }
Step seek(S after) { return {Step::Seek, 0, after}; }
// Engine events travel as plain integers because apply() takes one, which also lets a later test
// pass numbers that the machine does not handle.
Step report(E e, S after) { return {Step::Report, static_cast<int>(e), after}; }

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// Each scenario starts with a new machine and lists the state after every call. Many of them turn
// on the requested play, which is kept apart from the state: in the second one play() leaves
// Opening in place, yet LoadedMetadata then leads to Buffering and not to Paused.
TEST(VideoStateMachine, FollowsOperationsAndEngineReports) {
    const Scenario scenarios[] = {
        {"opens paused, plays, pauses, ends, replays",
         {open(S::Opening), report(E::LoadedMetadata, S::Paused), play(S::Buffering), report(E::Playing, S::Playing),
          pause(S::Paused), play(S::Buffering), report(E::Waiting, S::Buffering), report(E::Playing, S::Playing),
          report(E::Ended, S::Ended), play(S::Buffering)}},
        {"play right after open keeps Opening, then buffers on metadata",
         {open(S::Opening), play(S::Opening), report(E::LoadedMetadata, S::Buffering), report(E::Playing, S::Playing)}},
        {"pause while opening opens paused", {open(S::Opening), play(S::Opening), pause(S::Opening), report(E::DurationChange, S::Paused)}},
        {"a new open keeps a requested play",
         {open(S::Opening), report(E::LoadedMetadata, S::Paused), play(S::Buffering), report(E::Playing, S::Playing),
          open(S::Opening), report(E::LoadedMetadata, S::Buffering), report(E::Playing, S::Playing)}},
        {"engine pause leaves Ended and Error alone",
         {open(S::Opening), report(E::Ended, S::Ended), report(E::Pause, S::Ended), report(E::Error, S::Error),
          report(E::Pause, S::Error)}},
        {"seek turns Ended into Paused", {open(S::Opening), report(E::LoadedMetadata, S::Paused), report(E::Ended, S::Ended), seek(S::Paused)}},
        {"operations do not leave Error; a play then the engine playing does",
         {open(S::Opening), report(E::Error, S::Error), pause(S::Error), seek(S::Error), play(S::Error),
          report(E::Playing, S::Playing)}},
        {"waiting and playing reports without a requested play change nothing",
         {open(S::Opening), report(E::LoadedMetadata, S::Paused), report(E::Waiting, S::Paused), report(E::Playing, S::Paused)}},
        {"an error ends a requested play", {open(S::Opening), play(S::Opening), report(E::Error, S::Error), report(E::Playing, S::Error)}},
    };
    for (auto const& sc : scenarios) {
        PlaybackMachine m;
        for (std::size_t i = 0; i < sc.steps.size(); ++i) {
            Step const& st = sc.steps[i];
            switch (st.kind) {
            case Step::Open: m.open(); break;
            case Step::Play: m.play(); break;
            case Step::Pause: m.pause(); break;
            case Step::Seek: m.seek(1); break;
            // The two parameters are the same for every report, since only the state is compared
            // here. The texts made from them have their own test below.
            case Step::Report: m.apply(st.event, 3, 0x10); break;
            }
            EXPECT_EQ(static_cast<int>(m.state), static_cast<int>(st.after)) << sc.name << ", step " << i;
        }
    }
}

TEST(VideoStateMachine, ReportsSetTheirFlagsAndOnlyKnownOnesCount) {
    PlaybackMachine m;
    m.open();
    EXPECT_TRUE(m.wantFrame);
    m.wantFrame = false;
    EXPECT_TRUE(m.apply(static_cast<int>(E::LoadedMetadata), 0, 0));
    EXPECT_TRUE(m.infoDirty);
    for (E e : {E::LoadedData, E::Seeked}) {
        // Cleared before each report, so the check after it proves that this very report asked for
        // a frame and not an earlier one.
        m.wantFrame = false;
        EXPECT_TRUE(m.apply(static_cast<int>(e), 0, 0));
        EXPECT_TRUE(m.wantFrame);
    }
    S before = m.state;
    // For a number it does not handle apply() returns false and leaves the state as it was.
    for (int unknown : {0, 1, 7, 14, 20, 99}) EXPECT_FALSE(m.apply(unknown, 0, 0)) << unknown;
    EXPECT_EQ(m.state, before);

    // The end of a clip of known length puts the position at its end.
    m.info.duration = 42.5;
    // Gives the Ended report something to undo: a play is requested, and wantFrame was left true
    // by the loop above.
    m.play();
    m.apply(static_cast<int>(E::Ended), 0, 0);
    EXPECT_EQ(m.state, S::Ended);
    EXPECT_DOUBLE_EQ(m.position, 42.5);
    EXPECT_FALSE(m.playRequested);
    EXPECT_FALSE(m.wantFrame);

    // A new open clears what the last clip left behind, but not a requested play.
    m.errorText = "old";
    m.play();
    m.open();
    EXPECT_EQ(m.info, VideoInfo{});
    EXPECT_EQ(m.position, 0);
    EXPECT_EQ(m.errorText, "");
    EXPECT_TRUE(m.playRequested);
}

// A duration of 0 stands for a length not known yet. With 90 s the target is held between 0 and
// 90, so -5 becomes 0 and 120 becomes 90; with 0 both 42 and -3 pass unchanged. The position takes
// the target at once, without waiting for an engine report.
TEST(VideoStateMachine, SeekClampsOnlyWithAKnownDuration) {
    struct Case {
        double duration, asked, target;
    } const cases[] = {{90, -5, 0}, {90, 120, 90}, {90, 30, 30}, {0, 42, 42}, {0, -3, -3}};
    for (auto const& c : cases) {
        PlaybackMachine m;
        m.info.duration = c.duration;
        EXPECT_DOUBLE_EQ(m.seek(c.asked), c.target) << c.duration << " " << c.asked;
        EXPECT_DOUBLE_EQ(m.position, c.target);
        EXPECT_TRUE(m.wantFrame);
    }
}

// The first parameter of an Error report chooses the sentence and the second is added as a hex
// code, except for an aborted playback, which shows no code. Values without a sentence of their
// own, here 0 and 7, share the general one.
TEST(VideoStateMachine, ErrorTextsNameTheCause) {
    struct Case {
        int param1;
        std::string text;
    } const cases[] = {
        {1, "Playback was aborted"},
        {2, "The trailer could not be downloaded (0x8007000E)"},
        {3, "The trailer could not be decoded (0x8007000E)"},
        {4, "This video format is not supported on this system (0x8007000E)"},
        {0, "Playback failed (0x8007000E)"},
        {7, "Playback failed (0x8007000E)"},
    };
    for (auto const& c : cases) {
        PlaybackMachine m;
        m.open();
        m.play();
        m.apply(static_cast<int>(E::Error), c.param1, 0x8007000E);
        EXPECT_EQ(m.errorText, c.text);
        EXPECT_EQ(m.state, S::Error);
        EXPECT_FALSE(m.playRequested);
    }
    EXPECT_EQ(resultHex(0xBEBBB1B7u), "0xBEBBB1B7");
    // Small codes are padded to eight digits.
    EXPECT_EQ(resultHex(5), "0x00000005");
}

// The smaller of the two ratios decides: 1920x1080 into 640x480 compares 1/3 with 0.44 and gives
// 640x360. A picture is never enlarged, and an output with a zero side leaves the source size.
// Each side is at least 2, so 1000x3 into 100x100 gives a height of 2 and not 0.3, while an empty
// source gives 0x0.
TEST(VideoFrameSize, ScalesDownToTheOutputKeepingTheAspect) {
    struct Case {
        int w, h, ow, oh;
        FrameSize out;
    } const cases[] = {
        {1920, 1080, 640, 480, {640, 360}},   {1920, 1080, 1280, 1280, {1280, 720}}, {1920, 1080, 0, 0, {1920, 1080}},
        {1920, 1080, 2560, 1440, {1920, 1080}}, {1000, 3, 100, 100, {100, 2}},       {1920, 1080, 0, 300, {1920, 1080}},
        {640, 360, 160, 160, {160, 90}},      {3, 1000, 1, 1, {2, 2}},               {0, 1080, 640, 360, {0, 0}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(fitFrameSize(c.w, c.h, c.ow, c.oh), c.out) << c.w << "x" << c.h << " into " << c.ow << "x" << c.oh;
}

} // namespace
} // namespace zg::platform::desktop
