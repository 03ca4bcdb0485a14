#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/ui/ui_harness.h"
#include "ui/theme.h"

using namespace zui;
using zui::test::Harness;

TEST(FrameCycle, TimeStepFirstFrameAndClamp) {
    Harness h;
    h.ui.frame(1000);
    EXPECT_FLOAT_EQ(h.ui.dt, 0.016f);
    h.ui.frame(1250);
    EXPECT_FLOAT_EQ(h.ui.dt, 0.1f);
    h.ui.frame(1200);  // clock went backwards
    EXPECT_FLOAT_EQ(h.ui.dt, 0.0f);
}

TEST(FrameCycle, DrawsOnlyWhileSomethingChanges) {
    Harness h;
    int builds = 0;
    EXPECT_TRUE(h.show([&](Ui& ui) {
        ++builds;
        ui.box("b", Style{}.px(10, 10));
    }));
    EXPECT_EQ(h.ui.draws, 1u);
    // Idle frames draw nothing, build nothing, lay out nothing.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(h.frame());
    EXPECT_EQ(h.ui.draws, 1u);
    EXPECT_EQ(h.ui.builds, 1u);
    EXPECT_EQ(h.ui.layouts, 1u);
    // A redraw request draws exactly one frame.
    h.ui.redrawRequested = true;
    EXPECT_TRUE(h.frame());
    EXPECT_FALSE(h.frame());
    EXPECT_EQ(h.ui.builds, 1u);
    // A rebuild request rebuilds, lays out and draws once.
    h.ui.rebuildRequested = true;
    EXPECT_TRUE(h.frame());
    EXPECT_FALSE(h.frame());
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(h.ui.layouts, 2u);
    EXPECT_EQ(h.ui.draws, 3u);
}

TEST(FrameCycle, ABoxBuiltToItsWidthIsBuiltAgainOnlyWhenItsWidthChanges) {
    // Not a scroller: a bar that drops what does not fit its width.
    Harness h(800, 600, 2.0f);
    std::vector<float> seen;
    EXPECT_TRUE(h.show([&](Ui& ui) {
        ui.begin("bar", Style{}.row().wPct(100).h(40));
        seen.push_back(ui.builtWidth());
        ui.end();
    }));
    // Unknown before the first layout, then built again within the same frame for the
    // width it was laid out at, in logical px; one picture is drawn.
    EXPECT_EQ(seen, (std::vector<float>{0, 400}));
    EXPECT_EQ(h.ui.draws, 1u);
    // An idle window builds and draws nothing.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(h.frame());
    EXPECT_EQ(h.ui.builds, 2u);
    // A rebuild at the same width builds once.
    h.ui.rebuildRequested = true;
    EXPECT_TRUE(h.frame());
    EXPECT_EQ(seen, (std::vector<float>{0, 400, 400}));
    // A narrower window: laid out, built again for the new width within that frame, then idle.
    h.ui.setViewport(600, 600, 2.0f);
    EXPECT_TRUE(h.frame());
    EXPECT_EQ(seen, (std::vector<float>{0, 400, 400, 300}));
    EXPECT_FALSE(h.frame());
    EXPECT_EQ(h.ui.builds, 4u);
    EXPECT_EQ(h.ui.draws, 3u);
}

TEST(FrameCycle, HoverAnimationKeepsDrawingUntilSettled) {
    Harness h;
    h.show([](Ui& ui) {
        Node* b = ui.box("b", Style{}.px(100, 40));
        b->clickable = true;
        b->hoverBackground = theme().surfaceHover;
    });
    h.move(50, 20);
    int const drawn = h.settle();
    // At rate 18 and 16 ms steps the amount needs about 20 frames to come within 0.002.
    EXPECT_GT(drawn, 10);
    EXPECT_LT(drawn, 60);
    EXPECT_FLOAT_EQ(h.ui.state("root/b").hover, 1.0f);
    EXPECT_FALSE(h.frame());
}

TEST(FrameCycle, ReducedMotionSettlesInOneFrame) {
    Harness h;
    setReducedMotion(true);
    EXPECT_FLOAT_EQ(approach(0, 1, 0.016f, 18), 1.0f);
    h.show([](Ui& ui) {
        Node* b = ui.box("b", Style{}.px(100, 40));
        b->clickable = true;
        b->fadeIn = true;
    });
    h.move(50, 20);
    EXPECT_EQ(h.settle(), 1);
    EXPECT_FLOAT_EQ(h.ui.state("root/b").fade, 1.0f);
    setReducedMotion(false);
    EXPECT_NEAR(approach(0, 1, 0.016f, 18), 1 - std::exp(-0.288f), 1e-6);
    EXPECT_FLOAT_EQ(approach(0.999f, 1, 0.016f, 18), 1.0f);
}

TEST(FrameCycle, TimersFireInOrderAndNotInTheFrameThatAddedThem) {
    Harness h;
    h.show([](Ui&) {});
    std::vector<std::string> log;
    h.ui.after(0.01, [&] { log.push_back("a"); });
    int const b = h.ui.after(0.01, [&] {
        log.push_back("b");
        h.ui.after(0, [&] { log.push_back("added"); });
    });
    int const c = h.ui.after(0.01, [&] { log.push_back("c"); });
    EXPECT_EQ(b, c - 1);
    // a cancels c while c is already due in the same frame: c still runs.
    h.ui.timers[0].fn = [&, c] {
        log.push_back("a");
        h.ui.cancelTimer(c);
    };
    h.frame(20);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    h.frame(1);
    EXPECT_EQ(log.back(), "added");
    h.ui.cancelTimer(12345);  // unknown ids are ignored
}

TEST(FrameCycle, NextTimerDelay) {
    Harness h;
    h.ui.nowMs = 1000;
    h.now = 1000;
    EXPECT_EQ(h.ui.nextTimerDelay(1000), -1);
    h.ui.after(0.0122, [] {});
    EXPECT_EQ(h.ui.nextTimerDelay(1000), 13);
    h.ui.after(-1, [] {});
    EXPECT_EQ(h.ui.nextTimerDelay(1000), 0);
    h.ui.timers.clear();
    h.ui.repeatDx = 1;
    h.ui.nextRepeatMs = 1400;
    EXPECT_EQ(h.ui.nextTimerDelay(1000), 400);
}

TEST(FrameCycle, TimerArmedAfterLongIdleCountsFromTheCurrentClock) {
    Harness h;
    h.show([](Ui&) {});
    double const lastFrame = h.ui.nowMs;
    // The loop slept for a minute; a result then arms a 4 s toast timer before the
    // next frame runs.
    h.now = lastFrame + 60000;
    bool expired = false;
    h.ui.after(4, [&] { expired = true; });
    EXPECT_DOUBLE_EQ(h.ui.timers.back().dueMs, h.now + 4000);
    h.frame(0);
    EXPECT_FALSE(expired);
    h.frame(4001);
    EXPECT_TRUE(expired);
}

TEST(FrameCycle, CaretBlinksWhileEditingAndStops) {
    Harness h;
    std::string value = "abc";
    h.show([&](Ui& ui) {
        Node* f = ui.box("field", Style{}.px(200, 30));
        f->editable = true;
        f->focusable = true;
        f->extras().value = &value;
    });
    h.ui.startEditing("root/field");
    EXPECT_TRUE(h.ui.caretVisible);
    int toggles = 0;
    bool last = h.ui.caretVisible;
    for (int i = 0; i < 200; ++i) {  // 3.2 s in 16 ms frames
        h.frame();
        if (h.ui.caretVisible != last) ++toggles;
        last = h.ui.caretVisible;
    }
    EXPECT_GE(toggles, 5);
    EXPECT_LE(toggles, 7);
    h.ui.stopEditing();
    bool const frozen = h.ui.caretVisible;
    for (int i = 0; i < 100; ++i) h.frame();
    EXPECT_EQ(h.ui.caretVisible, frozen);
    EXPECT_EQ(h.ui.blinkTimer, 0);
    EXPECT_EQ(h.ui.nextTimerDelay(h.now), -1);
}

TEST(FrameCycle, DestructorDropsTimersWithoutRunning) {
    bool ran = false;
    {
        Harness h;
        h.ui.after(0, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}
