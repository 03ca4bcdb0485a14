/*
 * Checks what a build of the tree produces and what outlives it. Nodes belong to one build and go
 * back to a pool with their extras, while NodeState is stored by path id and carries scroll and
 * hover from one build to the next until it is collected as stale. Harness::show installs a
 * builder and runs it, and rebuild() runs it again and advances the build count by which state
 * ages. Tests compare addresses and the pool's creation counters, since equal contents alone would
 * not prove that something was kept or reused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;

// A path id is the ids of the open containers joined by slashes, starting from the layer. The
// overlay's children can be looked up, but the bare name "overlay" is not itself an entry, whereas
// "root" is.
TEST(NodeTree, PathIdsFollowContainersAndLayers) {
    Harness h;
    EXPECT_EQ(h.ui.childPath("x"), "root/x");
    h.show([](Ui& ui) {
        ui.begin("home");
        ui.text("title", "Hello", 14, 0, kWhite);
        ui.end();
        ui.beginOverlay();
        ui.begin("toasts");
        ui.box("t0");
        ui.end();
        ui.endOverlay();
        ui.box("after");
    });
    EXPECT_EQ(h.ui.find("root"), h.ui.root.get());
    EXPECT_EQ(h.ui.find("overlay"), nullptr);
    ASSERT_NE(h.ui.find("root/home/title"), nullptr);
    EXPECT_EQ(h.ui.find("root/home/title")->role, Role::Text);
    ASSERT_NE(h.ui.find("overlay/toasts"), nullptr);
    EXPECT_NE(h.ui.find("overlay/toasts/t0"), nullptr);
    // Building resumes in the root layer after the overlay.
    ASSERT_NE(h.ui.find("root/after"), nullptr);
    EXPECT_EQ(h.ui.find("root/after")->parent, h.ui.root.get());
}

// The index holds one node per id and the later one wins, yet both stay in the tree as children.
// State is looked up by id alone, so hover or scroll set through one node shows on the other.
TEST(NodeTree, DuplicateIdsKeepBothNodesAndShareState) {
    Harness h;
    Node* first = nullptr;
    Node* second = nullptr;
    h.show([&](Ui& ui) {
        first = ui.box("same");
        second = ui.box("same");
    });
    ASSERT_EQ(h.ui.root->children.size(), 2u);
    EXPECT_EQ(h.ui.find("root/same"), second);
    EXPECT_NE(first, second);
    h.ui.state("root/same").hover = 0.5f;
    EXPECT_EQ(&h.ui.state(first->id), &h.ui.state(second->id));
}

// A missing end() must not carry over into the next build, whose first nodes would otherwise land
// under "root/open/never_closed".
TEST(NodeTree, UnbalancedBuildDoesNotLeak) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("open");
        ui.begin("never_closed");
    });
    EXPECT_EQ(h.ui.current, h.ui.root.get());
    ASSERT_EQ(h.ui.idStack.size(), 1u);
    EXPECT_EQ(h.ui.idStack[0], "root");
}

TEST(NodeTree, StateSurvivesRebuildAndKeepsItsAddress) {
    Harness h;
    h.show([](Ui& ui) { ui.box("a"); });
    NodeState& st = h.ui.state("root/a");
    st.scrollY = 12;
    // Adding 200 entries makes the container grow, which must not move the ones already there:
    // callers hold on to NodeState references.
    for (int i = 0; i < 200; ++i) h.ui.state("filler/" + std::to_string(i));
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_EQ(&h.ui.state("root/a"), &st);
    EXPECT_EQ(st.scrollY, 12);
    EXPECT_EQ(h.ui.state("root/a").lastUsedBuild, h.ui.generation);
}

TEST(NodeTree, StateCollectionOnlyAboveThresholdAndOnlyStaleEntries) {
    // The entry count includes "fresh". At 4096 nothing is collected however old it is; one more
    // entry makes the old ones eligible.
    struct Case {
        int entries;
        bool expectCollected;
    };
    for (Case c : {Case{4096, false}, Case{4097, true}}) {
        Harness h;
        // An empty builder adds no state of its own, so the entry counts below are exact.
        h.show([](Ui&) {});
        // Old entries, last used in build 1.
        for (int i = 0; i < c.entries - 1; ++i) h.ui.state("old/" + std::to_string(i));
        // During these builds there are at most 4096 entries, so both cases reach the last rebuild
        // with nothing collected.
        for (int i = 0; i < 64; ++i) h.ui.rebuild();
        h.ui.state("fresh");  // used in the current build
        ASSERT_EQ(h.ui.states.size(), static_cast<std::size_t>(c.entries));
        h.ui.rebuild();  // old entries are now 65 builds behind
        // findState only looks. Calling state() here would create the missing entry and hide that
        // it had been collected.
        bool const collected = h.ui.findState("old/0") == nullptr;
        EXPECT_EQ(collected, c.expectCollected) << c.entries;
        EXPECT_NE(h.ui.findState("fresh"), nullptr);
    }
}

TEST(NodeTree, EntriesUsedWithinLast64BuildsStay) {
    Harness h;
    h.show([](Ui&) {});
    // 5000 entries are above the collection threshold, so age alone decides here. After 63 + 1
    // rebuilds they are 64 builds behind, the oldest age that is still kept.
    for (int i = 0; i < 5000; ++i) h.ui.state("s/" + std::to_string(i));
    for (int i = 0; i < 63; ++i) h.ui.rebuild();
    h.ui.rebuild();
    EXPECT_EQ(h.ui.states.size(), 5000u);
}

// Setting the same size and scale again must not cost a layout, while a change of one pixel in
// width must cause one.
TEST(NodeTree, SetViewportUnchangedLeavesLayoutClean) {
    Harness h;
    h.show([](Ui&) {});
    EXPECT_FALSE(h.ui.layoutDirty);
    h.ui.setViewport(800, 600, 1);
    EXPECT_FALSE(h.ui.layoutDirty);
    h.ui.setViewport(801, 600, 1);
    EXPECT_TRUE(h.ui.layoutDirty);
}

TEST(NodeTree, BuildCallsSetTheirPayload) {
    Harness h;
    h.show([](Ui& ui) {
        ui.icon("i", 0xE04C, 20, kWhite);
        ui.image("img", "res:brand/logo.png", Style{}.px(10, 10), 4, true);
        // The negative item count is stored as 0, so code that walks the items does not meet a
        // count below zero.
        ui.virtualGrid("g", Style{}, GridSpec{}, -5, [](int) {});
    });
    Node& icon = h.node("root/i");
    EXPECT_EQ(icon.kind, NodeKind::Icon);
    EXPECT_EQ(icon.font, 4);
    // The icon's code point is stored as UTF-8 text: 0xE04C splits into the bits 1110, 000001 and
    // 001100, giving the bytes EE 81 8C.
    EXPECT_EQ(icon.text, "\xEE\x81\x8C");
    Node& img = h.node("root/img");
    EXPECT_EQ(img.role, Role::Image);
    EXPECT_TRUE(img.contain);
    EXPECT_EQ(h.node("root/g").extrasOrEmpty().itemCount, 0);
    EXPECT_EQ(h.node("root/g").role, Role::Grid);
}

// Nodes come back from the previous tree: a rebuild of the same screen makes none, and a
// reused node carries nothing of what it was (callbacks, texts, flags, child lists).
TEST(NodeTree, RebuildsReuseNodesAndReusedNodesStartClean) {
    Harness h;
    int clicks = 0;
    auto rich = [&](Ui& ui) {
        for (int i = 0; i < 50; ++i) {
            Node* row = ui.begin("row" + std::to_string(i), Style{}.row());
            row->clickable = true;
            row->extras().onClick = [&clicks] { ++clicks; };
            row->extras().tooltip = "a tooltip long enough to live on the heap";
            ui.text("label", "a label long enough to live on the heap, row " + std::to_string(i), 14, 0, kWhite);
            ui.end();
        }
    };
    h.show(rich);
    const std::size_t made = h.ui.nodePool.created();
    const std::size_t extrasMade = h.ui.nodePool.extrasCreated();
    // The 50 rows and their 50 labels make 100 nodes, and the tree needs some of its own besides.
    // Extras are made on the first call of extras(), which happens for the rows but not for the
    // labels, hence exactly 50.
    EXPECT_GE(made, 102u);
    EXPECT_EQ(extrasMade, 50u);
    h.show(rich);
    // The counters tell how many objects were ever made, not how many are in use, so an unchanged
    // count means that the whole second tree came from the pool.
    EXPECT_EQ(h.ui.nodePool.created(), made);
    EXPECT_EQ(h.ui.nodePool.extrasCreated(), extrasMade);

    h.show([](Ui& ui) {
        for (int i = 0; i < 120; ++i) ui.box("plain" + std::to_string(i));
    });
    // About a hundred came from the old tree; only the rest are new.
    EXPECT_LT(h.ui.nodePool.created() - made, 30u);
    for (int i = 0; i < 120; ++i) {
        Node* n = h.ui.find("root/plain" + std::to_string(i));
        ASSERT_NE(n, nullptr);
        EXPECT_FALSE(n->clickable);
        // extrasOrNull must be used for this check, because extras() would create what it is asked
        // about.
        EXPECT_EQ(n->extrasOrNull(), nullptr);
        EXPECT_TRUE(n->text.empty());
        EXPECT_TRUE(n->children.empty());
        EXPECT_EQ(n->role, Role::None);
        EXPECT_EQ(n->parent, h.ui.root.get());
    }
    // Recycling a node drops its callback without running it.
    EXPECT_EQ(clicks, 0);
}

// Extras go back to the pool with their node and come out empty: a node that writes one
// field of its extras must not find the callbacks, texts or captures of a node before it.
TEST(NodeTree, ReusedExtrasStartCleanAndLetGoOfTheirCaptures) {
    Harness h;
    auto held = std::make_shared<int>(0);
    int clicks = 0;
    h.show([&](Ui& ui) {
        for (int i = 0; i < 20; ++i) {
            Node* row = ui.box("row" + std::to_string(i), Style{}.px(100, 20));
            row->clickable = row->focusable = true;
            NodeExtras& x = row->extras();
            x.onClick = [&clicks, held] { ++clicks; };
            // The chained assignment gives each of the five callbacks its own copy of the lambda,
            // and so its own share of held.
            x.onSecondary = x.onBack = x.onFocus = x.onSubmit = x.onChange = [held] {};
            x.onKey = [held](InputEvent const&) { return true; };
            x.draw = [held](DrawContext&, Rect const&) {};
            x.tooltip = x.label = x.fullText = x.placeholder = x.imageSource = "a text long enough for the heap";
            x.maxLength = 7;
            x.itemCount = 3;
            x.builtFirst = 1;
            x.builtLast = 2;
        }
    });
    // Eight callbacks per row hold a share: onClick, the five set together, onKey and draw. With
    // the local pointer that makes 1 + 160 = 161.
    EXPECT_EQ(held.use_count(), 1 + 20 * 8);
    const std::size_t extrasMade = h.ui.nodePool.extrasCreated();

    h.show([](Ui& ui) {
        for (int i = 0; i < 20; ++i) ui.box("other" + std::to_string(i))->extras().label = "only a label";
    });
    // The captures are let go when the old tree is replaced. If they lingered in the pool,
    // whatever a callback owns would live on with no node using it.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(h.ui.nodePool.extrasCreated(), extrasMade);
    for (int i = 0; i < 20; ++i) {
        NodeExtras const* x = h.node("root/other" + std::to_string(i)).extrasOrNull();
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->label, "only a label");
        EXPECT_FALSE(x->onClick || x->onSecondary || x->onBack || x->onFocus || x->onSubmit || x->onChange);
        EXPECT_FALSE(x->onKey || x->draw || x->buildItem);
        EXPECT_TRUE(x->tooltip.empty() && x->fullText.empty() && x->placeholder.empty() && x->imageSource.empty());
        EXPECT_EQ(x->value, nullptr);
        EXPECT_EQ(x->maxLength, 0u);
        EXPECT_EQ(x->itemCount, 0);
        EXPECT_EQ(x->builtFirst, 0);
        // A cleared range has its last index before its first, which reads as no items built; 0 to
        // 0 would claim one.
        EXPECT_EQ(x->builtLast, -1);
    }
    EXPECT_EQ(clicks, 0);
}

// Reading a tree (hit testing, keys, focus, tooltips, audit, collected text, elements, lookups)
// makes no extras for nodes that have none.
TEST(NodeTree, ReadingTheTreeMakesNoExtras) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.fill().scrollY());
        for (int i = 0; i < 10; ++i) {
            Node* row = ui.begin("row" + std::to_string(i), Style{}.row().h(30));
            row->clickable = row->focusable = true;
            ui.text("t", "A row's text that is far too long to fit in its row, row " + std::to_string(i), 14, 0, kWhite);
            ui.end();
        }
        ui.end();
    });
    // Building plain rows and text must make no extras either, or the final count could not be
    // blamed on the reads alone.
    ASSERT_EQ(h.ui.nodePool.extrasCreated(), 0u);
    h.move(20, 15);
    // The pointer rests on row0, which covers y 0 to 30, while the clock jumps two seconds, so
    // hover work that waits for time to pass gets its turn in the next frame.
    h.now += 2000;
    h.frame();
    h.click(20, 15);
    h.click(20, 45, 3);
    h.key(Key::Down);
    h.key(Key::Enter);
    h.key(Key::Escape);
    h.wheel(20, 15, -3);
    h.frame();
    (void)h.ui.audit();
    (void)h.ui.collectText();
    (void)h.ui.elements();
    (void)h.ui.tooltipText(h.ui.find("root/list/row0"));
    EXPECT_NE(h.ui.find("root/list/row3/t"), nullptr);
    EXPECT_EQ(h.ui.nodePool.extrasCreated(), 0u);
}
