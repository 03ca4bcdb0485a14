#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/widgets/tile.h"

using namespace zui;
using zui::test::Harness;

namespace {

Node* item(Ui& ui, std::string const& id, Style st) {
    Node* n = ui.box(id, st);
    n->focusable = true;
    return n;
}

void row3(Ui& ui, char const* id) {
    ui.begin(id, Style{}.row().h(40).spacing(10));
    for (char const* c : {"a", "b", "c"}) item(ui, c, Style{}.w(100));
    ui.end();
}

// Left as the keyboard sends it, or as the pad's d-pad does (pressed, then let go).
void pressLeft(Harness& h, bool pad) {
    if (pad) {
        h.pad(PadButton::DpadLeft);
        h.pad(PadButton::DpadLeft, false);
    } else {
        h.key(Key::Left);
    }
}

} // namespace

TEST(FocusNavigation, TabWrapsBothWaysAndStartsAtTheFirst) {
    Harness h;
    h.show([](Ui& ui) { row3(ui, "r"); });
    h.ui.focusId.clear();
    h.ui.tabFocus(true);
    EXPECT_EQ(h.ui.focusId, "root/r/a");
    h.ui.tabFocus(true);
    EXPECT_EQ(h.ui.focusId, "root/r/c");
    h.ui.tabFocus(false);
    EXPECT_EQ(h.ui.focusId, "root/r/a");
}

TEST(FocusNavigation, ModalTrapsTabAndArrowsAndOverlayIsSkippedWithoutModal) {
    Harness h;
    bool dialog = false;
    h.show([&](Ui& ui) {
        row3(ui, "r");
        ui.beginOverlay();
        ui.begin("dlg", Style{}.px(300, 100).at(0, 200));
        ui.current->modal = dialog;
        item(ui, "ok", Style{}.px(80, 30));
        item(ui, "cancel", Style{}.px(80, 30));
        ui.end();
        ui.endOverlay();
    });
    h.ui.focus("root/r/c");
    h.ui.tabFocus(false);
    EXPECT_EQ(h.ui.focusId, "root/r/a");  // the overlay is not in the Tab cycle
    h.ui.focus("root/r/a");
    h.ui.moveFocus(0, 1);
    EXPECT_EQ(h.ui.focusId, "overlay/dlg/ok");  // arrows can reach it
    dialog = true;
    h.ui.focus("root/r/a");
    h.ui.rebuildRequested = true;
    h.frame();
    // Opening the modal pulls the focus in.
    EXPECT_EQ(h.ui.focusId, "overlay/dlg/ok");
    for (int i = 0; i < 3; ++i) h.ui.tabFocus(false);
    EXPECT_EQ(h.ui.focusId, "overlay/dlg/cancel");
    h.ui.moveFocus(0, -1);
    h.ui.moveFocus(-1, 0);
    EXPECT_TRUE(h.ui.focusId.starts_with("overlay/dlg/"));
}

TEST(FocusNavigation, ArrowsNeverLeaveAnOpenModalEvenWithItsOnlyButton) {
    Harness h;
    h.show([&](Ui& ui) {
        row3(ui, "r");
        ui.beginOverlay();
        ui.begin("dlg", Style{}.px(300, 100).at(0, 200));
        ui.current->modal = true;
        item(ui, "ok", Style{}.px(80, 30));
        ui.end();
        ui.endOverlay();
    });
    h.ui.focus("overlay/dlg/ok");
    for (auto [dx, dy] : {std::pair{0, -1}, std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        h.ui.moveFocus(dx, dy);
        EXPECT_EQ(h.ui.focusId, "overlay/dlg/ok") << dx << "," << dy;
    }
}

TEST(FocusNavigation, SpatialScoringTable) {
    // Current node at (100, 100, 100, 40); candidates are synthetic rectangles.
    struct Candidate {
        char const* id;
        Rect r;
    };
    struct Case {
        int dx, dy;
        std::vector<Candidate> candidates;
        char const* expected;  // null: focus stays
    };
    std::vector<Case> const cases = {
        // Down: an overlapping candidate pays 0.1 x left-edge difference, a disjoint one 2 x centre difference.
        {0, 1, {{"far_overlap", {180, 200, 100, 40}}, {"near_disjoint", {260, 200, 100, 40}}}, "far_overlap"},
        // Right: a centre less than one pixel to the right does not count.
        {1, 0, {{"same_centre", {100.5f, 300, 100, 40}}}, nullptr},
        // Equal scores: the earlier candidate wins.
        {0, 1, {{"first", {100, 200, 100, 40}}, {"second", {100, 200, 100, 40}}}, "first"},
        // Up: only candidates above count.
        {0, -1, {{"below", {100, 200, 100, 40}}, {"above", {400, 0, 100, 40}}}, "above"},
        // Left: overlap on the vertical extent beats a nearer but offset one.
        {-1, 0, {{"offset", {40, 10, 50, 40}}, {"level", {0, 100, 50, 40}}}, "level"},
    };
    for (Case const& c : cases) {
        Harness h;
        h.show([&](Ui& ui) {
            item(ui, "current", Style{}.px(100, 40).at(100, 100));
            for (auto const& cand : c.candidates) item(ui, cand.id, Style{}.px(cand.r.w, cand.r.h).at(cand.r.x, cand.r.y));
        });
        h.ui.focus("root/current");
        h.ui.moveFocus(c.dx, c.dy);
        std::string const want = c.expected ? std::string("root/") + c.expected : "root/current";
        EXPECT_EQ(h.ui.focusId, want) << c.dx << "," << c.dy << " " << c.candidates[0].id;
    }
}

TEST(FocusNavigation, EnteringAFocusGroupLandsOnItsRememberedMember) {
    Harness h;
    h.show([](Ui& ui) {
        item(ui, "side", Style{}.px(100, 40).at(0, 100));
        ui.begin("tabs", Style{}.row().spacing(10).at(200, 0));
        ui.current->focusScope = true;
        for (char const* t : {"t0", "t1", "t2"}) item(ui, t, Style{}.px(80, 40));
        ui.end();
    });
    h.ui.focus("root/tabs/t2");
    h.ui.focus("root/side");
    h.ui.moveFocus(1, 0);
    EXPECT_EQ(h.ui.focusId, "root/tabs/t2");
    h.ui.moveFocus(-1, 0);  // inside the group: geometric
    EXPECT_EQ(h.ui.focusId, "root/tabs/t1");
}

TEST(FocusNavigation, LostFocusStaysInItsContainerOnlyAtAPathBoundary) {
    Harness h;
    bool withX = true;
    h.show([&](Ui& ui) {
        ui.begin("listing", Style{}.h(40));
        item(ui, "y", Style{}.h(20));
        ui.end();
        ui.begin("list", Style{}.h(80));
        if (withX) item(ui, "x", Style{}.h(20));
        item(ui, "z", Style{}.h(20));
        ui.end();
    });
    h.ui.focus("root/list/x");
    withX = false;
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_EQ(h.ui.focusId, "root/list/z");
}

TEST(FocusNavigation, LostFocusNeverLandsInASiblingWithALongerName) {
    Harness h;
    bool withList = true;
    h.show([&](Ui& ui) {
        ui.begin("listing", Style{}.h(40));
        item(ui, "y", Style{}.h(20));
        ui.end();
        item(ui, "other", Style{}.h(20))->selected = true;
        if (withList) {
            ui.begin("list", Style{}.h(40));
            item(ui, "x", Style{}.h(20));
            ui.end();
        }
    });
    h.ui.focus("root/list/x");
    withList = false;
    h.ui.rebuildRequested = true;
    h.frame();
    // "root/list" is not a container of "root/listing/y": the selected node wins.
    EXPECT_EQ(h.ui.focusId, "root/other");
}

TEST(FocusNavigation, PendingFocusAppliesWhenTheNodeAppearsAndScrollsIntoView) {
    Harness h;
    bool late = false;
    h.show([&](Ui& ui) {
        ui.begin("list", Style{}.h(200).scrollY());
        for (int i = 0; i < 10; ++i) item(ui, "r" + std::to_string(i), Style{}.h(50));
        if (late) item(ui, "late", Style{}.h(50));
        ui.end();
    });
    h.ui.focus("root/list/late");
    EXPECT_EQ(h.ui.pendingFocusId, "root/list/late");
    late = true;
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_EQ(h.ui.focusId, "root/list/late");
    EXPECT_TRUE(h.ui.pendingFocusId.empty());
    // Its bottom is 24 px above the list's bottom, and never past the content's end.
    Node& list = h.node("root/list");
    EXPECT_FLOAT_EQ(h.ui.state("root/list").targetScrollY, list.contentHeight - list.rect.h);
    h.ui.focus("root/list/r5");
    EXPECT_FLOAT_EQ(h.ui.state("root/list").targetScrollY, 250 - 24);
}

TEST(FocusNavigation, RingFadesInOnTabWithoutGliding) {
    Harness h;
    h.show([](Ui& ui) { row3(ui, "r"); });
    h.ui.focus("root/r/c");
    h.settle();
    EXPECT_FLOAT_EQ(h.ui.ringAlpha, 0);  // Pointer mode: invisible
    h.key(Key::Tab);  // Keyboard mode; Tab wraps from c to a
    h.frame();
    EXPECT_GT(h.ui.ringAlpha, 0);
    EXPECT_FLOAT_EQ(h.ui.ringRect.x, h.node("root/r/a").rect.x);
    h.settle();
    EXPECT_FLOAT_EQ(h.ui.ringAlpha, 1);
    h.key(Key::Right);
    h.frame();
    // Gliding: between a and b.
    EXPECT_GT(h.ui.ringRect.x, h.node("root/r/a").rect.x);
    EXPECT_LT(h.ui.ringRect.x, h.node("root/r/b").rect.x);
    h.settle();
    EXPECT_NEAR(h.ui.ringRect.x, h.node("root/r/b").rect.x, 0.5);
}

TEST(FocusNavigation, ReducedMotionRingIsInPlaceAtOnce) {
    Harness h;
    setReducedMotion(true);
    h.show([](Ui& ui) { row3(ui, "r"); });
    h.key(Key::Tab);
    h.frame();
    EXPECT_FLOAT_EQ(h.ui.ringAlpha, 1);
    h.key(Key::Right);
    h.frame();
    EXPECT_FLOAT_EQ(h.ui.ringRect.x, h.node(h.ui.focusId).rect.x);
    EXPECT_LE(h.settle(), 1);
    setReducedMotion(false);
}

TEST(FocusNavigation, HorizontalStripScrollsItsFocusIntoView) {
    Harness h(400, 300);
    h.show([](Ui& ui) {
        ui.begin("strip", Style{}.row().h(60).spacing(10).scrollX());
        for (int i = 0; i < 10; ++i) item(ui, "c" + std::to_string(i), Style{}.w(100).noShrink());
        ui.end();
    });
    h.ui.focus("root/strip/c5");
    // Right edge of c5 (550 + 100) comes 24 px inside the strip's right edge.
    EXPECT_FLOAT_EQ(h.ui.state("root/strip").targetScrollX, 650 + 24 - 400);
    h.ui.focus("root/strip/c0");
    EXPECT_FLOAT_EQ(h.ui.state("root/strip").targetScrollX, 0);
}

namespace {

// A page that scrolls, a header, then a virtual grid: 4 columns of 100 px rows (84 + 16
// gap) in a 960 x 500 window. Like a tile's artwork over its caption, the focusable part
// of a cell is its top 50 px: a row brought into view leaves the next one out of sight.
void gridPage(Ui& ui, int count) {
    ui.begin("page", Style{}.fill().scrollY());
    item(ui, "head", Style{}.w(200).h(300));
    GridSpec spec;
    spec.minColumnWidth = 220;
    spec.gap = 16;
    spec.extraHeight = 84;
    ui.virtualGrid("grid", Style{}.w(960), spec, count, [&ui](int) { item(ui, "cell", Style{}.wPct(100).h(50)); });
    ui.end();
}

bool wholly(Rect const& inner, Rect const& outer) {
    return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f && inner.x + inner.w <= outer.x + outer.w + 0.5f &&
           inner.y + inner.h <= outer.y + outer.h + 0.5f;
}

bool overlaps(Rect const& a, Rect const& b) {
    Rect const o = intersect(a, b);
    return o.w > 0 && o.h > 0;
}

} // namespace

TEST(FocusNavigation, DownWalksEveryRowOfAVirtualGridToTheLast) {
    // With the keys and with the pad; 50 cells make 13 rows, the last holding two.
    for (bool pad : {false, true}) {
        Harness h(960, 500);
        setReducedMotion(true);
        h.show([](Ui& ui) { gridPage(ui, 50); });
        h.ui.focus("root/page/head");
        h.settle();
        Rect const window{0, 0, 960, 500};
        for (int row = 0; row < 13; ++row) {
            if (pad) {
                h.pad(PadButton::DpadDown);
                h.pad(PadButton::DpadDown, false);
            } else {
                h.key(Key::Down);
            }
            h.settle();
            std::string const want = "root/page/grid/i" + std::to_string(row * 4) + "/cell";
            ASSERT_EQ(h.ui.focusId, want) << "row " << row << (pad ? " (pad)" : " (keys)");
            EXPECT_TRUE(wholly(h.ui.screenRect(&h.node(want)), window)) << "row " << row;
        }
        // The last row has nothing below it: focus stays there.
        h.key(Key::Down);
        h.settle();
        EXPECT_EQ(h.ui.focusId, "root/page/grid/i48/cell");
        // And back up to the first row.
        for (int row = 11; row >= 0; --row) {
            h.key(Key::Up);
            h.settle();
            ASSERT_EQ(h.ui.focusId, "root/page/grid/i" + std::to_string(row * 4) + "/cell") << "row " << row;
        }
        setReducedMotion(false);
    }
}

TEST(FocusNavigation, LeftAndRightKeepToTheRowOfAGridCell) {
    // Three columns, two controls side by side in every cell, seven cells: the last row
    // holds one. A box to the right of the grid, level with its first row, and a column of
    // controls on its left stand for a page's sort order and its rail.
    Harness h(960, 500);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().row());
        ui.begin("rail", Style{}.w(100).column());
        for (char const* c : {"a", "b", "c"}) item(ui, c, Style{}.h(60));
        ui.end();
        GridSpec spec;
        spec.columns = 3;
        spec.gap = 16;
        spec.extraHeight = 60;
        ui.virtualGrid("grid", Style{}.w(600), spec, 7, [&ui](int) {
            ui.begin("card", Style{}.row().wPct(100).h(40).spacing(10));
            item(ui, "play", Style{}.w(80));
            item(ui, "more", Style{}.w(80));
            ui.end();
        });
        item(ui, "sort", Style{}.px(160, 40));
        ui.end();
    });
    auto cell = [](int i, char const* control) {
        return "root/page/grid/i" + std::to_string(i) + "/card/" + control;
    };
    struct Move {
        std::string from;
        int dx;
        std::string to;
    };
    Move const moves[] = {
        {cell(0, "more"), 1, cell(1, "play")},  // across cells along the row
        {cell(1, "play"), -1, cell(0, "more")},
        {cell(2, "more"), 1, cell(2, "more")},  // the row's end: not the box beside the grid
        {cell(3, "play"), -1, "root/page/rail/b"},  // the row's start: out to the rail beside it
        {cell(3, "more"), -1, cell(3, "play")},  // not out from inside the first cell
        {cell(6, "more"), 1, cell(6, "more")},  // the short last row: not the row above
        {"root/page/rail/a", 1, cell(0, "play")},  // into the grid as before
    };
    for (Move const& m : moves) {
        SCOPED_TRACE(m.from + (m.dx > 0 ? " Right" : " Left"));
        h.ui.focus(m.from);
        h.settle();
        h.ui.moveFocus(m.dx, 0);
        EXPECT_EQ(h.ui.focusId, m.to);
    }
}

TEST(FocusNavigation, LeftFromAGridRowsStartLandsOnTheRailsEntryOfThePageShown) {
    // A rail whose third entry is the page shown, beside a grid of two columns; the rail
    // remembers its first entry, focused there last. Left from the first cell of every row
    // lands on the page's entry, with the keys and with the pad, and Right comes back to
    // the cell; the same grid in a dialog keeps the focus in the dialog.
    for (bool dialog : {false, true}) {
        Harness h(960, 600);
        setReducedMotion(true);
        h.show([dialog](Ui& ui) {
            if (dialog) ui.beginOverlay();
            ui.begin("page", Style{}.fill().row().spacing(20));
            ui.current->modal = dialog;
            ui.begin("rail", Style{}.w(80).column().spacing(4));
            ui.current->focusScope = true;
            for (char const* c : {"a", "b", "c", "d"}) item(ui, c, Style{}.h(44))->selected = c[0] == 'c';
            ui.end();
            ui.begin("main", Style{}.wGrow(1).hPct(100).scrollY());
            ui.current->focusScope = true;
            GridSpec spec;
            spec.columns = 2;
            spec.gap = 16;
            spec.extraHeight = 120;
            ui.virtualGrid("grid", Style{}.wPct(100), spec, 9, [&ui](int) { item(ui, "tile", Style{}.fill()); });
            ui.end();
            ui.end();
            if (dialog) ui.endOverlay();
        });
        std::string const layer = dialog ? "overlay" : "root";
        auto tile = [&](int i) { return layer + "/page/main/grid/i" + std::to_string(i) + "/tile"; };
        h.ui.focus(layer + "/page/rail/a");
        h.settle();
        for (int i : {0, 2, 6}) {
            for (bool pad : {false, true}) {
                SCOPED_TRACE("cell " + std::to_string(i) + (pad ? " pad" : " keys") + (dialog ? " in a dialog" : ""));
                h.ui.focus(tile(i));
                h.settle();
                pressLeft(h, pad);
                h.settle();
                EXPECT_EQ(h.ui.focusId, dialog ? tile(i) : layer + "/page/rail/c");
                h.key(Key::Right);
                h.settle();
                EXPECT_EQ(h.ui.focusId, dialog ? tile(i + 1) : tile(i));
            }
        }
        setReducedMotion(false);
    }
}

TEST(FocusNavigation, LeftFromAGridRowsStartPassesOverAPageControlAboveIt) {
    // The rail's entries lie below its brand, lower than the grid's first row; the page's
    // header holds a button that starts left of the grid's first column, above it. By
    // distance alone that button is nearer than any rail entry, but Left from the row's
    // start goes only to what lies wholly to the grid's left: the rail, at the entry of the
    // page shown, with the keys and with the pad.
    Harness h(960, 600);
    setReducedMotion(true);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().row().spacing(20));
        ui.begin("rail", Style{}.w(80).column().spacing(4));
        ui.current->focusScope = true;
        ui.box("brand", Style{}.h(260));
        for (char const* c : {"a", "b", "c"}) item(ui, c, Style{}.h(44))->selected = c[0] == 'b';
        ui.end();
        ui.begin("main", Style{}.wGrow(1).hPct(100).column().spacing(16));
        ui.begin("header", Style{}.row().h(40));
        item(ui, "back", Style{}.w(120));
        ui.end();
        ui.begin("content", Style{}.wPct(100).hGrow(1).scrollY().pad(24, 0));
        ui.current->focusScope = true;
        GridSpec spec;
        spec.columns = 2;
        spec.gap = 16;
        spec.extraHeight = 120;
        ui.virtualGrid("grid", Style{}.wPct(100), spec, 6, [&ui](int) { item(ui, "tile", Style{}.fill()); });
        ui.end();
        ui.end();
        ui.end();
    });
    std::string const first = "root/page/main/content/grid/i0/tile";
    // The fixture shows the fault it is for: the header's button lies over the first column
    // and above the row, and the rail's entries all lie below the row.
    Rect const tile = h.ui.screenRect(&h.node(first));
    Rect const back = h.ui.screenRect(&h.node("root/page/main/header/back"));
    Rect const entry = h.ui.screenRect(&h.node("root/page/rail/a"));
    ASSERT_GT(back.x + back.w, tile.x);
    ASSERT_LT(back.x + back.w / 2, tile.x + tile.w / 2);
    ASSERT_LE(back.y + back.h, tile.y);
    ASSERT_GE(entry.y, tile.y + tile.h);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "pad" : "keys");
        h.ui.focus(first);
        h.settle();
        pressLeft(h, pad);
        h.settle();
        EXPECT_EQ(h.ui.focusId, "root/page/rail/b");
    }
    setReducedMotion(false);
}

TEST(FocusNavigation, AFocusedGridTileStaysBuiltFocusedAndShownOnANewViewport) {
    // A grid of 60 tiles of at least 220 px under a header; tile 13 is focused, in its
    // fourth row. Each new window size or interface scale deals the tiles into
    // other columns, five down to one: the tile stays focused, built and wholly shown.
    struct Viewport {
        int width, height;
        float scale;
        int columns;
    };
    Viewport const viewports[] = {{960, 600, 1.5f, 2}, {960, 600, 2, 2}, {700, 600, 2, 1}, {480, 600, 1, 2},
                                  {1200, 600, 1, 5}, {400, 300, 1, 1}};
    for (Viewport const& v : viewports) {
        SCOPED_TRACE(std::to_string(v.width) + "x" + std::to_string(v.height) + " at " + std::to_string(v.scale));
        Harness h(960, 600);
        setReducedMotion(true);
        h.show([](Ui& ui) {
            ui.begin("page", Style{}.fill().scrollY());
            item(ui, "head", Style{}.w(200).h(300));
            GridSpec spec;
            spec.minColumnWidth = 220;
            spec.gap = 16;
            spec.extraHeight = 120;
            ui.virtualGrid("grid", Style{}.wPct(100), spec, 60, [&ui](int) { item(ui, "tile", Style{}.fill()); });
            ui.end();
        });
        std::string const focused = "root/page/grid/i13/tile";
        h.ui.focus(focused);
        h.settle();
        ASSERT_EQ(h.ui.focusId, focused);
        h.ui.setViewport(v.width, v.height, v.scale);
        h.settle();
        EXPECT_EQ(h.ui.focusId, focused);
        Node const* grid = h.ui.find("root/page/grid");
        ASSERT_NE(h.ui.find(focused), nullptr);
        EXPECT_EQ(gridMetrics(*grid, grid->rect.w, v.scale).columns, v.columns);
        Rect const window{0, 0, static_cast<float>(v.width), static_cast<float>(v.height)};
        EXPECT_TRUE(wholly(h.ui.screenRect(&h.node(focused)), window));
        setReducedMotion(false);
    }
}

TEST(FocusNavigation, ASmallerWindowBringsTheFocusBackIntoViewOnTheKeysAndThePad) {
    // A control low on a 1366 by 768 page (no grid around it), focused by the keys or the
    // pad: the window made 960 by 600 brings it back wholly into view. With the pointer the
    // page stays scrolled where it was.
    struct Case {
        char const* name;
        InputMode mode;
        bool revealed;
    };
    for (Case const c : {Case{"keys", InputMode::Keyboard, true}, Case{"pad", InputMode::Gamepad, true},
                         Case{"pointer", InputMode::Pointer, false}}) {
        SCOPED_TRACE(c.name);
        Harness h(1366, 768, 1.25f);
        setReducedMotion(true);
        h.show([](Ui& ui) {
            ui.begin("page", Style{}.fill().scrollY());
            item(ui, "head", Style{}.w(200).h(450));
            item(ui, "low", Style{}.w(200).h(60));
            item(ui, "tail", Style{}.w(200).h(1200));
            ui.end();
        });
        std::string const low = "root/page/low";
        h.ui.inputMode = c.mode;
        h.ui.focus(low);
        h.settle();
        Rect const big{0, 0, 1366, 768};
        ASSERT_TRUE(wholly(h.ui.screenRect(&h.node(low)), big));
        ASSERT_FALSE(wholly(h.ui.screenRect(&h.node(low)), Rect{0, 0, 960, 600})) << "the smaller window would cut it";
        float const scrolled = h.ui.findState("root/page")->scrollY;
        h.ui.setViewport(960, 600, 1.25f);
        h.settle();
        Rect const small{0, 0, 960, 600};
        EXPECT_EQ(h.ui.focusId, low);
        if (c.revealed) {
            EXPECT_TRUE(wholly(h.ui.screenRect(&h.node(low)), small));
        } else {
            EXPECT_FLOAT_EQ(h.ui.findState("root/page")->scrollY, scrolled);
        }
        setReducedMotion(false);
    }
}

TEST(FocusNavigation, AKeyThatFindsNothingItsWayBringsTheFocusBackIntoView) {
    // The first control of a page, focused, scrolled out of view above by the wheel: Up or
    // pad Up, with nothing above it, leaves the focus where it is and brings it back into
    // view, as a move does.
    struct Case {
        char const* name;
        bool pad;
    };
    for (Case const c : {Case{"keys", false}, Case{"pad", true}}) {
        SCOPED_TRACE(c.name);
        Harness h(960, 600, 1.0f);
        setReducedMotion(true);
        h.show([](Ui& ui) {
            ui.begin("page", Style{}.fill().scrollY());
            item(ui, "top", Style{}.w(200).h(60));
            item(ui, "tail", Style{}.w(200).h(2000));
            ui.end();
        });
        std::string const top = "root/page/top";
        h.ui.inputMode = InputMode::Keyboard;
        h.ui.focus(top);
        h.settle();
        Rect const window{0, 0, 960, 600};
        ASSERT_TRUE(wholly(h.ui.screenRect(&h.node(top)), window));
        h.wheel(480, 300, -10);
        h.settle();
        ASSERT_EQ(h.ui.focusId, top);
        ASSERT_FALSE(wholly(h.ui.screenRect(&h.node(top)), window)) << "the wheel left the focus in view";
        if (c.pad) {
            h.pad(PadButton::DpadUp);
            h.pad(PadButton::DpadUp, false);
        } else {
            h.key(Key::Up);
        }
        h.settle();
        EXPECT_EQ(h.ui.focusId, top);
        EXPECT_TRUE(wholly(h.ui.screenRect(&h.node(top)), window));
        setReducedMotion(false);
    }
}

TEST(FocusNavigation, ANodeThatFitsTheViewOnlyWithoutItsMarginsComesWholeIntoView) {
    // A 480 px box in a 500 px page: with 24 px above it, its ring would reach past the
    // bottom; it comes into the middle of the view instead, whole, from above and from below.
    Harness h(400, 500);
    setReducedMotion(true);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        item(ui, "above", Style{}.w(200).h(300));
        item(ui, "tall", Style{}.w(200).h(480));
        item(ui, "below", Style{}.w(200).h(300));
        ui.end();
    });
    for (char const* from : {"root/page/above", "root/page/below"}) {
        SCOPED_TRACE(from);
        h.ui.focus(from);
        h.settle();
        h.key(std::string_view(from).ends_with("above") ? Key::Down : Key::Up);
        h.settle();
        ASSERT_EQ(h.ui.focusId, "root/page/tall");
        Rect const got = withFocusRing(h.ui, h.ui.screenRect(&h.node("root/page/tall")));
        EXPECT_TRUE(got.y >= 0 && got.y + got.h <= 500) << "at " << got.y << ", " << got.h << " high";
    }
    setReducedMotion(false);
}

TEST(FocusNavigation, ANodeTallerThanTheViewShowsItsTopFromAboveAndBelow) {
    // A 700 px box in a 500 px page, reached from the row above it and from the row below.
    Harness h(400, 500);
    setReducedMotion(true);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        item(ui, "above", Style{}.h(300));
        item(ui, "tall", Style{}.h(700));
        item(ui, "below", Style{}.h(300));
        ui.end();
    });
    for (char const* from : {"root/page/above", "root/page/below"}) {
        SCOPED_TRACE(from);
        h.ui.focus(from);
        h.settle();
        h.key(std::string_view(from).ends_with("above") ? Key::Down : Key::Up);
        h.settle();
        ASSERT_EQ(h.ui.focusId, "root/page/tall");
        EXPECT_FLOAT_EQ(h.ui.screenRect(&h.node("root/page/tall")).y, 24);
    }
    setReducedMotion(false);
}

TEST(FocusNavigation, AGridKeepsItsFocusedTileBuiltWhileScrolledAway) {
    Harness h(960, 500);
    h.show([](Ui& ui) { gridPage(ui, 400); });
    h.ui.focus("root/page/grid/i5/cell");
    h.settle();
    // Far down the grid, rows away from the focused tile: it is still there, still focused,
    // and the rows in view are built around it.
    h.ui.scrollTo("root/page", 300 + 60 * 100, false);
    h.settle();
    EXPECT_EQ(h.ui.focusId, "root/page/grid/i5/cell");
    EXPECT_NE(h.ui.find("root/page/grid/i5/cell"), nullptr);
    EXPECT_NE(h.ui.find("root/page/grid/i240/cell"), nullptr);
    Node const* grid = h.ui.find("root/page/grid");
    EXPECT_EQ(grid->extrasOrEmpty().builtKept, 5);
    // Before the rows in view, where it lies in the grid: Tab meets it in its order.
    EXPECT_EQ(grid->children.front()->id, "root/page/grid/i5");
    // Back in view it is one of the range again.
    h.ui.scrollTo("root/page", 0, false);
    h.settle();
    EXPECT_EQ(grid->extrasOrEmpty().builtKept, -1);
    EXPECT_EQ(h.ui.focusId, "root/page/grid/i5/cell");
}

TEST(FocusNavigation, GridsKeepARowBuiltPastEachEdgeOfTheView) {
    Harness h(960, 500);
    h.show([](Ui& ui) { gridPage(ui, 400); });
    Node* grid = h.ui.find("root/page/grid");
    // Rows 0 and 1 show under the 300 px header (row 2 starts at the window's bottom edge);
    // rows to 4 are built.
    EXPECT_EQ(grid->extrasOrEmpty().builtFirst, 0);
    EXPECT_EQ(grid->extrasOrEmpty().builtLast, 5 * 4 - 1);
    // Scrolled on until the view ends with row 4, the last one built: row 5 is built too,
    // so that Down from row 4 has somewhere to go.
    h.ui.scrollTo("root/page", 300 + 4 * 100 + 84 - 500, false);
    h.frame();
    EXPECT_GE(grid->extrasOrEmpty().builtLast, 6 * 4 - 1);
    EXPECT_NE(h.ui.find("root/page/grid/i20/cell"), nullptr);
    // A grid wholly below the view still holds its first row, the one focus enters by.
    Harness far(960, 500);
    far.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        item(ui, "head", Style{}.w(200).h(2000));
        GridSpec spec;
        spec.minColumnWidth = 220;
        spec.extraHeight = 84;
        ui.virtualGrid("grid", Style{}.w(960), spec, 40, [&ui](int) { item(ui, "cell", Style{}.fill()); });
        ui.end();
    });
    EXPECT_NE(far.ui.find("root/page/grid/i0/cell"), nullptr);
}

TEST(FocusNavigation, FocusIsKeptClearOfCoveringNotices) {
    // A list whose last rows sit where a notice covers the window's bottom right corner.
    Harness h(800, 600);
    setReducedMotion(true);
    bool notice = true;
    h.show([&](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        for (int i = 0; i < 12; ++i) item(ui, "r" + std::to_string(i), Style{}.h(48));
        ui.end();
        if (!notice) return;
        ui.beginOverlay();
        Style st = Style{}.w(380).h(260);
        st.absolute = true;
        st.right = 28;
        st.bottom = 28;
        ui.keepFocusClearOf(ui.box("notice", st));
        ui.endOverlay();
    });
    Rect const cover = h.ui.screenRect(&h.node("overlay/notice"));
    // Rows 0 to 11 fill 576 of the 600 px: the last lies under the notice, and the page has
    // only the notice's height to scroll by.
    ASSERT_TRUE(overlaps(h.ui.screenRect(&h.node("root/page/r11")), cover));
    for (std::string const row : {"root/page/r11", "root/page/r7", "root/page/r0"}) {
        h.ui.focus(row);
        h.settle();
        Rect const box = h.ui.screenRect(&h.node(row));
        EXPECT_FALSE(overlaps(box, cover)) << row;
        EXPECT_TRUE(wholly(box, Rect{0, 0, 800, 600})) << row;
    }
    // Gone with the notice: the room it made goes too.
    h.ui.focus("root/page/r11");
    h.settle();
    notice = false;
    h.ui.rebuildRequested = true;
    h.settle();
    EXPECT_FLOAT_EQ(h.ui.state("root/page").scrollY, 0);
    setReducedMotion(false);
}

TEST(FocusNavigation, ATileInASidewaysStripBelowTheViewScrollsThePageToo) {
    Harness h(400, 300);
    setReducedMotion(true);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        item(ui, "top", Style{}.w(100).h(280));
        ui.begin("strip", Style{}.row().h(60).spacing(10).scrollX());
        for (int i = 0; i < 10; ++i) item(ui, "c" + std::to_string(i), Style{}.w(100).noShrink());
        ui.end();
        ui.end();
    });
    h.ui.focus("root/page/top");
    h.key(Key::Down);
    h.settle();
    ASSERT_EQ(h.ui.focusId, "root/page/strip/c0");
    EXPECT_TRUE(wholly(h.ui.screenRect(&h.node("root/page/strip/c0")), Rect{0, 0, 400, 300}));
    setReducedMotion(false);
}

namespace {

// A rail beside a scrolling page, as the shell lays them out: the rail's lowest item lies
// lower on screen than the page's first item, and the page goes on below the view.
void railAndPage(Ui& ui, bool footer) {
    ui.begin("frame", Style{}.fill().row());
    ui.begin("rail", Style{}.w(100).column());
    item(ui, "n0", Style{}.w(100).h(40));
    ui.box("gap0", Style{}.h(400));
    item(ui, "n1", Style{}.w(100).h(40));
    ui.box("gap1", Style{}.h(80));
    item(ui, "n2", Style{}.w(100).h(40));
    ui.end();
    ui.begin("main", Style{}.wGrow(1).column());
    ui.begin("page", Style{}.wGrow(1).hGrow(1).column().scrollY());
    item(ui, "a", Style{}.w(200).h(40));
    ui.box("gap", Style{}.h(900));
    item(ui, "b", Style{}.w(200).h(40));
    ui.box("end", Style{}.h(100));
    ui.end();
    if (footer) item(ui, "foot", Style{}.w(200).h(40));
    ui.end();
    ui.end();
}

} // namespace

TEST(FocusNavigation, UpAndDownKeepToThePageBeforeTheColumnBesideIt) {
    struct Case {
        char const* name;
        bool footer;
        char const* from;
        int dx, dy;
        char const* to;
    };
    Case const cases[] = {
        {"down reaches the page's content below the view", false, "root/frame/main/page/a", 0, 1,
         "root/frame/main/page/b"},
        {"down on the page's last item stays", false, "root/frame/main/page/b", 0, 1, "root/frame/main/page/b"},
        {"down leaves the page for what lies below it", true, "root/frame/main/page/b", 0, 1,
         "root/frame/main/foot"},
        {"the column beside is still left and right", false, "root/frame/main/page/a", -1, 0, "root/frame/rail/n0"},
        {"down in the column beside is as before", false, "root/frame/rail/n0", 0, 1, "root/frame/rail/n1"},
    };
    setReducedMotion(true);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(800, 600);
        h.show([&](Ui& ui) { railAndPage(ui, c.footer); });
        h.ui.focus(c.from);
        h.settle();
        h.ui.moveFocus(c.dx, c.dy);
        h.settle();
        EXPECT_EQ(h.ui.focusId, c.to);
        Rect const window{0, 0, 800, 600};
        EXPECT_TRUE(wholly(h.ui.screenRect(&h.node(h.ui.focusId)), window));
    }
    setReducedMotion(false);
}

TEST(FocusNavigation, AFocusedTileComesIntoViewWithItsCaption) {
    setReducedMotion(true);
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "moved with Down" : "focused by id");
        Harness h(800, 600);
        h.show([](Ui& ui) {
            ui.begin("page", Style{}.fill().scrollY());
            item(ui, "head", Style{}.w(200).h(560));
            ui.begin("cell", Style{}.w(200).column());
            TileOptions options;
            options.title = "Gilded Relay";
            options.subtitle = "7.49";
            options.aspect = 1;
            tile(ui, "tile", options, [] {}, {});
            ui.end();
            ui.box("more", Style{}.h(400));
            ui.end();
        });
        if (byKey) {
            h.ui.focus("root/page/head");
            h.settle();
            h.key(Key::Down);
        } else {
            h.ui.focus("root/page/cell/tile/art");
        }
        h.settle();
        ASSERT_EQ(h.ui.focusId, "root/page/cell/tile/art");
        Rect const caption = h.ui.screenRect(&h.node("root/page/cell/tile/caption/sub"));
        EXPECT_LE(caption.y + caption.h, 600 - 24 + 0.5f) << "caption ends at " << caption.y + caption.h;
    }
    setReducedMotion(false);
}

// A spinner stands in for the button that started a request, as long as it runs: the focus
// that was on the button waits on the spinner and goes back to the button when it returns;
// the player moving it meanwhile keeps it where it was moved to.
TEST(FocusNavigation, AFocusedControlReplacedForAWhileGetsItsFocusBack) {
    for (bool movedMeanwhile : {false, true}) {
        Harness h;
        bool busy = false;
        h.show([&](Ui& ui) {
            ui.begin("form", Style{}.column());
            item(ui, "field", Style{}.h(40));
            if (busy) {
                Node* spinner = ui.box("busy", Style{}.h(40));
                ui.holdFocusFor(spinner, "go");
            } else {
                item(ui, "go", Style{}.h(40));
            }
            ui.end();
        });
        h.ui.focus("root/form/go");
        busy = true;
        h.ui.rebuildRequested = true;
        h.frame();
        EXPECT_EQ(h.ui.focusId, "root/form/busy") << movedMeanwhile;
        if (movedMeanwhile) h.key(Key::Up);
        h.frame();
        busy = false;
        h.ui.rebuildRequested = true;
        h.frame();
        EXPECT_EQ(h.ui.focusId, movedMeanwhile ? "root/form/field" : "root/form/go") << movedMeanwhile;
    }
}
