#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"
#include "ui/icons.h"
#include "ui/widgets/nav_item.h"

using namespace zui;
using zui::test::Harness;

TEST(InputTooltip, ShowsAfterTheDelayAboveTheSubject) {
    Harness h;
    h.show([](Ui& ui) {
        Node* b = ui.box("b", Style{}.px(40, 40).at(300, 200));
        b->clickable = true;
        b->extras().tooltip = "Settings";
    });
    h.move(320, 220);
    double const moved = h.now;
    h.settle();
    EXPECT_EQ(h.ui.lastTooltipRect.w, 0);
    // The 0.65 s timer guarantees a frame once the 600 ms have passed.
    int const delay = h.ui.nextTimerDelay(h.now);
    EXPECT_NEAR(h.now + delay, moved + 650, 1);
    EXPECT_TRUE(h.frame(delay));
    Rect const tip = h.ui.lastTooltipRect;
    ASSERT_GT(tip.w, 0);
    // 8 characters of 6 px (12 px font) + 20 padding; 15 px line + 12 padding.
    EXPECT_FLOAT_EQ(tip.w, 48 + 20);
    EXPECT_FLOAT_EQ(tip.y + tip.h, 200 - 8);
    EXPECT_FLOAT_EQ(tip.x + tip.w / 2, 320);
}

TEST(InputTooltip, FlipsBelowNearTheTopAndStaysInside) {
    Harness h;
    h.show([](Ui& ui) {
        Node* b = ui.box("b", Style{}.px(40, 20).at(770, 0));
        b->clickable = true;
        b->extras().tooltip = "A longer tooltip text";
    });
    h.move(780, 10);
    h.frame(700);
    Rect const tip = h.ui.lastTooltipRect;
    ASSERT_GT(tip.w, 0);
    EXPECT_FLOAT_EQ(tip.y, 20 + 8);
    EXPECT_FLOAT_EQ(tip.x + tip.w, 800 - 4);
}

TEST(InputTooltip, CutTextsOfferTheirFullText) {
    std::string const title = "A title that does not fit";
    struct Case {
        bool ellipsisOk;
        bool fits;
        bool expectTip;
    };
    for (Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        Harness h;
        h.show([&](Ui& ui) {
            ui.begin("box", Style{}.w(c.fits ? 400 : 80));
            ui.text("t", title, 14, 0, kWhite)->ellipsisOk = c.ellipsisOk;
            ui.end();
        });
        h.move(10, 5);
        EXPECT_EQ(h.ui.tipTextId.empty(), !c.expectTip);
        h.frame(700);
        EXPECT_EQ(h.ui.lastTooltipRect.w > 0, c.expectTip);
    }
}

TEST(InputTooltip, TileFullTextOnlyWhenCut) {
    for (bool cut : {true, false}) {
        Harness h;
        h.show([&](Ui& ui) {
            ui.begin("tile", Style{}.w(cut ? 80 : 400));
            ui.current->clickable = true;
            ui.current->extras().fullText = "Long game title";
            ui.text("t", "Long game title", 14, 0, kWhite);
            ui.end();
        });
        EXPECT_EQ(h.ui.tooltipText(&h.node("root/tile")), cut ? "Long game title" : "");
    }
}

TEST(InputTooltip, FollowsKeyboardFocus) {
    Harness h;
    h.show([](Ui& ui) {
        for (char const* id : {"a", "b"}) {
            Node* n = ui.box(id, Style{}.px(40, 40));
            n->focusable = true;
            n->extras().tooltip = std::string("tip ") + id;
        }
    });
    h.key(Key::Tab);  // Keyboard mode focuses a, Tab moves to b
    h.frame(700);
    Rect const atB = h.ui.lastTooltipRect;
    ASSERT_GT(atB.w, 0);
    h.key(Key::Up);
    h.frame();
    EXPECT_EQ(h.ui.lastTooltipRect.w, 0);  // the wait restarts
    h.frame(700);
    EXPECT_GT(h.ui.lastTooltipRect.w, 0);
    EXPECT_NE(h.ui.lastTooltipRect.y, atB.y);
}

TEST(InputTooltip, SpacingDifferencesAreNotCuts) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("b", Style{}.w(100));
        ui.text("t", "two   words\nand more words", 14, 0, kWhite, 0);
        ui.end();
    });
    EXPECT_FALSE(h.ui.isTextCut(&h.node("root/b/t")));
}

TEST(InputTooltip, LongTextWrapsAtItsMaximumWidth) {
    Harness h(1400, 800);
    h.show([](Ui& ui) {
        Node* b = ui.box("b", Style{}.px(40, 40).at(600, 400));
        b->clickable = true;
        b->extras().tooltip = std::string(200, 'x') + " " + std::string(50, 'y');
    });
    h.move(610, 410);
    h.frame(700);
    Rect const tip = h.ui.lastTooltipRect;
    ASSERT_GT(tip.w, 0);
    EXPECT_LE(tip.w, 480 + 20);
    EXPECT_GT(tip.h, 15 * 2 + 12);  // more than one line
}

TEST(InputTooltip, NothingBehindAnOpenDialogShowsItsTip) {
    Harness h;
    bool dialogOpen = false;
    h.show([&](Ui& ui) {
        Node* b = ui.box("b", Style{}.px(40, 40).at(300, 200));
        b->clickable = true;
        b->extras().tooltip = "Settings";
        if (!dialogOpen) return;
        ui.beginOverlay();
        ui.begin("dlg", Style{}.at(100, 100).px(200, 100));
        ui.current->modal = true;
        Node* inside = ui.box("help", Style{}.px(40, 40));
        inside->clickable = true;
        inside->extras().tooltip = "Help";
        ui.end();
        ui.endOverlay();
    });
    h.move(320, 220);
    h.frame(700);
    ASSERT_GT(h.ui.lastTooltipRect.w, 0);
    dialogOpen = true;  // the pointer has not moved: the hover stays on the covered button
    h.ui.rebuildRequested = true;
    h.frame(700);
    EXPECT_EQ(h.ui.hoverId, "root/b");
    EXPECT_EQ(h.ui.lastTooltipRect.w, 0);
    h.move(120, 120);
    h.frame(700);
    EXPECT_GT(h.ui.lastTooltipRect.w, 0);
}

namespace {

// Brings up the name tag of the entry `id` as the pointer does (resting on it) or as the
// keyboard does (focus arriving by Tab), and waits out the tag's delay.
void showNameTag(Harness& h, std::string const& id, Rect const& entry, bool pointer) {
    if (pointer) {
        h.move(entry.x + entry.w / 2, entry.y + entry.h / 2);
    } else {
        h.ui.focus(id);
        h.key(Key::Tab, false, true);
        h.key(Key::Tab);
    }
    h.frame(700);
}

} // namespace

TEST(InputTooltip, ANarrowRailsNameTagOpensBesideItsEntry) {
    // A narrow rail of entries showing only their icons, down a window's left edge, and a
    // page beside it. Each entry's name tag, focused or hovered, lies over the page, level
    // with its entry, never over another entry, at the scales of large interface sizes.
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Harness h(960, 800, scale);
        char const* names[] = {"Home", "Library", "Store", "Series", "Friends", "Downloads", "Developer"};
        h.show([&](Ui& ui) {
            ui.begin("shell", Style{}.fill().row());
            ui.begin("nav", Style{}.column().w(84).hPct(100).spacing(4).pad(14));
            for (int i = 0; i < 7; ++i)
                navItem(ui, "n" + std::to_string(i), iconByName("house"), names[i], i == 2, true, [] {});
            ui.end();
            ui.box("page", Style{}.wGrow(1).hPct(100));
            ui.end();
        });
        std::vector<Rect> entries;
        for (int i = 0; i < 7; ++i) entries.push_back(h.ui.screenRect(&h.node("root/shell/nav/n" + std::to_string(i))));
        Rect const rail = h.ui.screenRect(&h.node("root/shell/nav"));
        for (bool pointer : {false, true}) {
            for (int i = 0; i < 7; ++i) {
                SCOPED_TRACE(std::string(names[i]) + (pointer ? " hovered" : " focused") + " at " + std::to_string(scale));
                showNameTag(h, "root/shell/nav/n" + std::to_string(i), entries[i], pointer);
                Rect const tip = h.ui.lastTooltipRect;
                ASSERT_GT(tip.w, 0);
                for (int j = 0; j < 7; ++j) {
                    Rect const o = intersect(tip, entries[j]);
                    EXPECT_FALSE(o.w > 0 && o.h > 0) << "over " << names[j];
                }
                EXPECT_GE(tip.x, rail.x + rail.w - 14 * scale);
                EXPECT_LE(tip.y + tip.h, 800.0f);
                EXPECT_NEAR(tip.y + tip.h / 2, entries[i].y + entries[i].h / 2, 0.5f);
            }
        }
    }
}

TEST(InputTooltip, ANameTagWithNoRoomOnItsRightOpensOnItsLeft) {
    // A narrow rail down the right edge of the smallest window, at large interface sizes:
    // no entry's name tag has room on its right, so each opens on its left, over the page,
    // level with its entry, wholly in the window and over no entry.
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Harness h(960, 600, scale);
        char const* names[] = {"Home", "Library", "Store", "Downloads"};
        h.show([&](Ui& ui) {
            ui.begin("shell", Style{}.fill().row());
            ui.box("page", Style{}.wGrow(1).hPct(100));
            ui.begin("nav", Style{}.column().w(84).hPct(100).spacing(4).pad(14));
            for (int i = 0; i < 4; ++i)
                navItem(ui, "n" + std::to_string(i), iconByName("house"), names[i], i == 0, true, [] {});
            ui.end();
            ui.end();
        });
        Rect const rail = h.ui.screenRect(&h.node("root/shell/nav"));
        ASSERT_NEAR(rail.x + rail.w, 960.0f, 0.5f);
        for (bool pointer : {false, true}) {
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(std::string(names[i]) + (pointer ? " hovered" : " focused") + " at " + std::to_string(scale));
                Rect const entry = h.ui.screenRect(&h.node("root/shell/nav/n" + std::to_string(i)));
                showNameTag(h, "root/shell/nav/n" + std::to_string(i), entry, pointer);
                Rect const tip = h.ui.lastTooltipRect;
                ASSERT_GT(tip.w, 0);
                EXPECT_LE(tip.x + tip.w, entry.x);
                EXPECT_GE(tip.x, 0.0f);
                EXPECT_GE(tip.y, 0.0f);
                EXPECT_LE(tip.y + tip.h, 600.0f);
                EXPECT_NEAR(tip.y + tip.h / 2, entry.y + entry.h / 2, 0.5f);
            }
        }
    }
}

// The wheel scrolls the page under a pointer left still: what comes under the pointer is
// hovered and names itself in time, and the tag of the control that scrolled away goes with
// it instead of staying pinned to the window's top.
TEST(InputTooltip, AScrollUnderAStillPointerMovesTheTagWithItsControl) {
    Harness h(400, 300);
    h.show([](Ui& ui) {
        Style page = Style{}.column().fill();
        page.overflow = Overflow::ScrollY;
        ui.begin("page", page);
        for (int i = 0; i < 20; ++i) {
            Node* b = ui.box("b" + std::to_string(i), Style{}.h(40));
            b->clickable = true;
            b->extras().tooltip = "Button " + std::to_string(i);
        }
        ui.end();
    });
    h.move(50, 20);
    h.frame(700);
    ASSERT_EQ(h.ui.hoverId, "root/page/b0");
    ASSERT_GT(h.ui.lastTooltipRect.w, 0);
    InputEvent wheel;
    wheel.type = EventType::Wheel;
    wheel.x = 50;
    wheel.y = 20;
    wheel.wheelY = -5;  // 360 px down: the pointer is over b9 once the glide ends
    h.send(wheel);
    h.settle();
    EXPECT_EQ(h.ui.hoverId, "root/page/b9");
    Rect const b9 = h.ui.screenRect(&h.node("root/page/b9"));
    ASSERT_FLOAT_EQ(b9.y, 0);
    h.frame(700);
    Rect const tip = h.ui.lastTooltipRect;
    ASSERT_GT(tip.w, 0);
    // Below b9, which lies at the top: its own tag, next to it.
    EXPECT_FLOAT_EQ(tip.y, b9.y + b9.h + 8);
}
