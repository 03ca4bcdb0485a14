/*
 * Checks how the Ui answers questions about a laid-out tree, such as which node lies under a point
 * and which one gets a key, and how scroll requests move that tree. Each test hands Harness::show
 * a builder, which runs again when a rebuild is requested, then queries the Ui by path ids that
 * start with "root/" or "overlay/". Scroll offsets live in the state kept per path, not in the
 * nodes. A wheel step writes the target offset, and a later frame brings the shown offset to it.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;

namespace {

// Returns the built node so that a test can set further flags on it, such as modal or disabled,
// while the tree is still being built. Without clickable, hitTest in mode 0 would pass the node
// by.
Node* button(Ui& ui, std::string const& id, Style st) {
    Node* b = ui.box(id, st);
    b->clickable = true;
    b->focusable = true;
    return b;
}

} // namespace

TEST(NodeQueries, ScrolledButtonIsHitWhereItIsDrawn) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.h(300).scrollY());
        for (int i = 0; i < 10; ++i) button(ui, "b" + std::to_string(i), Style{}.h(100).clip());
        ui.end();
    });
    // Ten rows of 100 in a list of 300 leave 700 to scroll, so 100 is within range and is not
    // clamped.
    h.ui.scrollTo("root/list", 100, false);
    h.frame();
    Node& b3 = h.node("root/list/b3");
    Rect const r = h.ui.screenRect(&b3);
    // Scrolling leaves rect alone: b3 keeps its layout y of 300, and screenRect takes the offset
    // off to give 200. The hit test below therefore probes y 205, where the row is drawn.
    EXPECT_FLOAT_EQ(r.y, b3.rect.y - 100);
    EXPECT_EQ(h.ui.hitTest(10, r.y + 5, 0), &b3);
    // Below the list's bottom edge its children cannot be hit.
    EXPECT_EQ(h.ui.hitTest(10, 310, 0), nullptr);
    // Half scrolled out of the top: visible from its second half.
    h.ui.scrollTo("root/list", 150, false);
    h.frame();
    Node& b1 = h.node("root/list/b1");
    Rect const v = h.ui.visibleRect(&b1);
    // visibleRect answers in layout coordinates, unlike screenRect. At offset 150 the list shows
    // 150 to 450 and b1 spans 100 to 200, so 150 to 200 is left: y 150, height 50.
    EXPECT_FLOAT_EQ(v.y, b1.rect.y + 50);
    EXPECT_FLOAT_EQ(v.h, 50);
}

// Both children start 20 beyond the right edge of their 100 wide parent. The second parent is laid
// out under the first, so its child covers y 100 to 150 and the probe at (130, 110) falls inside
// it; only the clip keeps it from being hit.
TEST(NodeQueries, ClippingDecidesWhetherOverhangingChildrenAreHit) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("open", Style{}.px(100, 100));
        button(ui, "out", Style{}.px(50, 50).at(120, 0));
        ui.end();
        ui.begin("clip", Style{}.px(100, 100).clip());
        button(ui, "out", Style{}.px(50, 50).at(120, 0));
        ui.end();
    });
    EXPECT_EQ(h.ui.hitTest(130, 10, 0), &h.node("root/open/out"));
    EXPECT_EQ(h.ui.hitTest(130, 110, 0), nullptr);
}

TEST(NodeQueries, ModalBlocksTheRootLayer) {
    Harness h;
    bool dialog = true;
    h.show([&](Ui& ui) {
        button(ui, "under", Style{}.fill());
        // The builder reads dialog afresh on every build, so clearing the flag and requesting a
        // rebuild is enough to take the overlay away.
        if (!dialog) return;
        ui.beginOverlay();
        ui.begin("scrim", Style{}.inset(0, 0, 0, 0));
        ui.current->clickable = true;
        Node* panel = button(ui, "panel", Style{}.px(200, 100).at(300, 250));
        panel->modal = true;
        ui.end();
        ui.endOverlay();
    });
    EXPECT_EQ(h.ui.hitTest(320, 260, 0)->id, "overlay/scrim/panel");
    // The panel spans 300 to 500 by 250 to 350, so (10, 10) misses it and lands on the clickable
    // scrim around it.
    EXPECT_EQ(h.ui.hitTest(10, 10, 0)->id, "overlay/scrim");
    EXPECT_EQ(h.ui.activeModal()->id, "overlay/scrim/panel");
    // This changes the built node in place and lasts until the next build. With nothing clickable
    // left in the overlay at that point, the modal still keeps the hit from falling through to
    // "under".
    h.ui.find("overlay/scrim")->clickable = false;
    EXPECT_EQ(h.ui.hitTest(10, 10, 0), nullptr);
    dialog = false;
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_EQ(h.ui.hitTest(10, 10, 0)->id, "root/under");
}

TEST(NodeQueries, DisabledAndPassThroughNodesAreNeverTargets) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("card", Style{}.px(300, 100));
        ui.current->clickable = true;
        Node* d = button(ui, "disabled", Style{}.px(100, 50));
        // A disabled node does not swallow the hit: the search goes on to the clickable card that
        // lies behind it.
        d->disabled = true;
        ui.end();
        Node* pt = button(ui, "pass", Style{}.px(100, 50));
        pt->passThrough = true;
    });
    EXPECT_EQ(h.ui.hitTest(10, 10, 0)->id, "root/card");
    // The card takes y 0 to 100, so this point is inside "pass", which is clickable but lets the
    // pointer through to a root that is no target.
    EXPECT_EQ(h.ui.hitTest(10, 120, 0), nullptr);
}

TEST(NodeQueries, WheelModeFindsScrollContainers) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.h(200).scrollY());
        ui.text("t", "plain", 14, 0, kWhite);
        ui.end();
    });
    // Mode 1 looks for a scroll container and mode 0 for a clickable node. The list is found
    // although its single line of text does not fill it.
    EXPECT_EQ(h.ui.hitTest(5, 5, 1)->id, "root/list");
    EXPECT_EQ(h.ui.hitTest(5, 5, 0), nullptr);
}

TEST(NodeQueries, LaterModalIsActiveAndRouteKeyStartsThere) {
    Harness h;
    std::vector<std::string> seen;
    h.show([&](Ui& ui) {
        Node* outside = button(ui, "outside", Style{}.px(10, 10));
        outside->extras().onKey = [&](InputEvent const&) {
            seen.push_back("outside");
            return true;
        };
        ui.beginOverlay();
        for (char const* id : {"first", "second"}) {
            ui.begin(id, Style{}.px(100, 100));
            ui.current->modal = true;
            // The id is captured by value because the handler runs long after this loop variable
            // is gone.
            ui.current->extras().onKey = [&, id](InputEvent const&) {
                seen.push_back(id);
                return false;
            };
            ui.end();
        }
        ui.endOverlay();
    });
    EXPECT_EQ(h.ui.activeModal()->id, "overlay/second");
    // The focus lies outside the modal, so routing from it would reach "outside", which handles
    // the key. Starting at the active modal instead asks "second" and then its ancestors; "first"
    // is a sibling and is not asked.
    h.ui.focusId = "root/outside";
    InputEvent e;
    e.type = EventType::KeyDown;
    e.key = Key::Enter;
    EXPECT_FALSE(h.ui.routeKey(e));
    EXPECT_EQ(seen, (std::vector<std::string>{"second"}));
}

TEST(NodeQueries, RouteKeyWalksUpSkippingDisabledHandlers) {
    Harness h;
    std::vector<std::string> seen;
    h.show([&](Ui& ui) {
        ui.begin("outer");
        ui.current->extras().onKey = [&](InputEvent const&) {
            seen.push_back("outer");
            return true;
        };
        ui.begin("middle");
        ui.current->disabled = true;
        ui.current->extras().onKey = [&](InputEvent const&) {
            seen.push_back("middle");
            return true;
        };
        Node* leaf = button(ui, "leaf", Style{}.px(10, 10));
        leaf->extras().onKey = [&](InputEvent const&) {
            seen.push_back("leaf");
            return false;
        };
        ui.end();
        ui.end();
    });
    h.ui.focusId = "root/outer/middle/leaf";
    // Cleared first, so that finding it set afterwards shows that a handled key asks for a redraw.
    h.ui.redrawRequested = false;
    EXPECT_TRUE(h.ui.routeKey(InputEvent{}));
    // The leaf declines, the disabled middle is passed over without ending the walk, and outer
    // accepts.
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf", "outer"}));
    EXPECT_TRUE(h.ui.redrawRequested);
}

TEST(ScrollState, WheelClampsAndShowsTheBar) {
    Harness h;
    // With reduced motion the offset reaches its target in one frame. The setting outlives this
    // harness, so it is put back at the end; the glide test below needs motion.
    setReducedMotion(true);
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.h(200).scrollY());
        for (int i = 0; i < 5; ++i) ui.box("r" + std::to_string(i), Style{}.h(100));
        ui.end();
    });
    h.wheel(10, 10, -1);
    EXPECT_FLOAT_EQ(h.ui.state("root/list").targetScrollY, 72);
    EXPECT_DOUBLE_EQ(h.ui.lastScrollMs, h.ui.nowMs);
    h.frame();
    EXPECT_FLOAT_EQ(h.ui.state("root/list").scrollY, 72);
    for (int i = 0; i < 10; ++i) h.wheel(10, 10, -1);
    // The content is 500 high in a list of 200, so the offset ends at 300: 72 plus ten more steps
    // of 72 would be 792.
    EXPECT_FLOAT_EQ(h.ui.state("root/list").targetScrollY, 300);
    for (int i = 0; i < 10; ++i) h.wheel(10, 10, 1);
    EXPECT_FLOAT_EQ(h.ui.state("root/list").targetScrollY, 0);
    setReducedMotion(false);
}

TEST(ScrollState, RequestsGoToTheRightContainer) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        ui.begin("strip", Style{}.row().h(100).scrollX());
        // The cells must keep their width for the strip to have anything to scroll: 2000 of
        // content in a window 800 wide.
        for (int i = 0; i < 10; ++i) ui.box("c" + std::to_string(i), Style{}.w(200).noShrink());
        ui.end();
        ui.begin("barely", Style{}.h(100).scrollY());
        ui.box("x", Style{}.h(100.5f));
        ui.end();
        ui.box("tall", Style{}.h(2000));
        ui.end();
    });
    // A vertical wheel over the strip scrolls the strip sideways.
    h.wheel(10, 10, -1);
    EXPECT_FLOAT_EQ(h.ui.state("root/page/strip").targetScrollX, 72);
    EXPECT_FLOAT_EQ(h.ui.state("root/page").targetScrollY, 0);
    // Half a pixel of overhang does not scroll: the page takes it.
    h.wheel(10, 150, -1);
    EXPECT_FLOAT_EQ(h.ui.state("root/page").targetScrollY, 72);
    // A horizontal wheel over the page is swallowed by it.
    double const before = h.ui.lastScrollMs;
    h.wheel(10, 500, 0, 1);
    EXPECT_FLOAT_EQ(h.ui.state("root/page").targetScrollY, 72);
    // The offset stays put but the scroll time moves on, which shows that the page took the event.
    EXPECT_GT(h.ui.lastScrollMs, before);
}

TEST(ScrollState, ScrollLargestTo) {
    Harness h(800, 600, 1.5f);
    h.show([](Ui& ui) {
        ui.begin("small", Style{}.h(50).scrollY());
        ui.box("x", Style{}.h(500));
        ui.end();
        ui.begin("page", Style{}.hGrow().scrollY());
        ui.box("x", Style{}.h(3000));
        ui.end();
    });
    EXPECT_TRUE(h.ui.scrollLargestTo(100));
    // The argument is in unscaled units and the stored offset in scaled ones: 100 at a scale of
    // 1.5 gives 150. The change is immediate, with no frame in between.
    EXPECT_FLOAT_EQ(h.ui.state("root/page").scrollY, 150);
    EXPECT_TRUE(h.ui.scrollLargestTo(-1));
    Node& page = h.node("root/page");
    // A negative position means the end of the content, which is its height less the height of the
    // view.
    EXPECT_FLOAT_EQ(h.ui.state("root/page").scrollY, page.contentHeight - page.rect.h);
    Harness flat;
    flat.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        ui.box("x", Style{}.h(10));
        ui.end();
    });
    // Content of 10 in a full-window page leaves nothing to scroll, so no container qualifies.
    EXPECT_FALSE(flat.ui.scrollLargestTo(0));
}

TEST(ScrollState, GlideIsSmoothThenLandsExactly) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.h(200).scrollY());
        ui.box("x", Style{}.h(2000));
        ui.end();
    });
    h.ui.scrollTo("root/list", 500, true);
    h.frame();
    float const first = h.ui.state("root/list").scrollY;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 500);
    h.settle();
    EXPECT_FLOAT_EQ(h.ui.state("root/list").scrollY, 500);
    // Once the glide has landed, a further frame has nothing left to do; a target only ever
    // approached would keep the frames coming.
    EXPECT_FALSE(h.frame());
}
