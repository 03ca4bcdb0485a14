/*
 * Builds buttons, icon buttons, chips and tooltip icons in a headless Ui and checks the nodes that
 * result: size, colours, role, label and the reaction to clicks, Tab and tooltips. Each test hands
 * a build function to Harness::show and then finds nodes by path, such as root/b/label for the
 * label inside button b. The tests that loop over cases make a new Harness for each, so focus and
 * hover do not carry over.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"

using namespace zui;
using zui::test::Harness;

TEST(WidgetButtons, ButtonSizesVariantsAndFallbacks) {
    struct Case {
        ButtonVariant variant;
        ButtonSize size;
        float height;
        Color bg, fg;
    };
    Theme const& t = theme();
    Case const cases[] = {
        {ButtonVariant::Primary, ButtonSize::Small, 32, t.accent, t.onAccent},
        {ButtonVariant::Secondary, ButtonSize::Large, 52, t.surfaceRaised, t.text},
        {ButtonVariant::Ghost, ButtonSize::Medium, 44, Color{}, t.text},
        {ButtonVariant::Danger, ButtonSize::Medium, 44, t.surfaceRaised, t.accent},
        {static_cast<ButtonVariant>(7), static_cast<ButtonSize>(9), 44, t.surfaceRaised, t.text},
    };
    // The last case holds values outside both enums. They fall back to the Secondary colours and
    // the Medium height of 44 instead of leaving the button without a look.
    for (Case const& c : cases) {
        Harness h;
        h.show([&](Ui& ui) {
            ButtonOptions o;
            o.variant = c.variant;
            o.size = c.size;
            o.icon = 0xE04C;
            button(ui, "b", "Save", [] {}, o);
        });
        Node& b = h.node("root/b");
        EXPECT_FLOAT_EQ(b.rect.h, c.height);
        EXPECT_EQ(b.background, c.bg);
        EXPECT_EQ(h.node("root/b/label").textColor, c.fg);
        EXPECT_EQ(h.node("root/b/icon").fontSize, h.node("root/b/label").fontSize + 3);
        EXPECT_EQ(b.role, Role::Button);
        EXPECT_EQ(b.extrasOrEmpty().label, "Save");
        EXPECT_EQ(b.style.alignSelf, Align::Start);  // built in the stretching root column
    }
}

TEST(WidgetButtons, LabelLessSquareFillAndAlignSelfRule) {
    Harness h;
    h.show([](Ui& ui) {
        ButtonOptions o;
        o.tooltip = "Close";
        // Without a label the button is as wide as it is high, and the tooltip serves as its
        // label.
        button(ui, "square", "", {}, o);
        ButtonOptions f;
        f.fill = true;
        button(ui, "filled", "", {}, f);
        // A button sets alignSelf to Start just where its parent column would stretch it. With
        // fill, in a row or in a column that centres its children it stays Auto, so the parent's
        // alignment applies.
        ui.begin("row", Style{}.row());
        button(ui, "inrow", "Go", {}, {});
        ui.end();
        ui.begin("centred", Style{}.alignItems(Align::Center));
        button(ui, "b", "Go", {}, {});
        ui.end();
    });
    Node& sq = h.node("root/square");
    EXPECT_FLOAT_EQ(sq.rect.w, 44);
    EXPECT_EQ(sq.extrasOrEmpty().label, "Close");
    EXPECT_TRUE(sq.focusable && sq.clickable);
    EXPECT_EQ(sq.cursor, static_cast<int>(CursorKind::Hand));
    Node& filled = h.node("root/filled");
    EXPECT_EQ(filled.style.widthKind, SizeKind::Grow);
    EXPECT_EQ(filled.style.alignSelf, Align::Auto);
    EXPECT_EQ(h.node("root/row/inrow").style.alignSelf, Align::Auto);
    EXPECT_EQ(h.node("root/centred/b").style.alignSelf, Align::Auto);
    // Activating a button without a callback does nothing and breaks nothing.
    h.clickNode("root/square");
}

TEST(WidgetButtons, DisabledButtonIsSkippedButKeepsItsLook) {
    Harness h;
    int clicks = 0;
    h.show([&](Ui& ui) {
        ButtonOptions o;
        o.disabled = true;
        o.tooltip = "Not now";
        button(ui, "b", "Buy", [&] { ++clicks; }, o);
    });
    h.clickNode("root/b");
    // Tab finds nothing to focus, as the one button is disabled, so activate() has no target.
    // Click and keyboard are both tried, since each could reach the callback its own way.
    h.ui.tabFocus(false);
    h.ui.activate();
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(h.ui.focusId.empty());
    EXPECT_EQ(h.node("root/b").extrasOrEmpty().tooltip, "Not now");
}

TEST(WidgetButtons, IconButtonGlyphSizes) {
    struct Case {
        float size, glyph;
    };
    // The glyph sizes agree with 0.45 times the button size, rounded: 40 gives 18, 30 gives 13.5
    // and so 14, 29 gives 13.05 and so 13.
    for (Case c : {Case{40, 18}, Case{30, 14}, Case{29, 13}}) {
        Harness h;
        h.show([&](Ui& ui) { iconButton(ui, "ib", 0xE04C, "Back", {}, c.size, false); });
        EXPECT_FLOAT_EQ(h.node("root/ib/icon").fontSize, c.glyph) << c.size;
        EXPECT_FLOAT_EQ(h.node("root/ib").radius, c.size / 2);
        EXPECT_EQ(h.node("root/ib").extrasOrEmpty().tooltip, "Back");
    }
}

TEST(WidgetButtons, ChipsAndTooltipIcons) {
    Harness h;
    bool clicked = false;
    h.show([&](Ui& ui) {
        chip(ui, "on", 0xE04C, "Action", true, [&] { clicked = true; });
        chip(ui, "off", 0, "Puzzle", false, {});
        tooltipIcon(ui, "help", 0xE0FE, "What this means", 14, theme().textMuted);
    });
    Node& on = h.node("root/on");
    // A selected chip keeps its colour under the pointer.
    EXPECT_EQ(on.background, on.hoverBackground);
    EXPECT_TRUE(on.selected);
    // The side with an icon gets 12 of padding, a chip without one 16.
    EXPECT_FLOAT_EQ(on.style.padLeft, 12);
    EXPECT_FLOAT_EQ(h.node("root/off").style.padLeft, 16);
    EXPECT_EQ(h.node("root/off").borderColor, theme().hairline);
    h.clickNode("root/on");
    EXPECT_TRUE(clicked);
    Node& help = h.node("root/help");
    EXPECT_EQ(help.role, Role::Image);
    EXPECT_FALSE(static_cast<bool>(help.extrasOrEmpty().onClick));
    // Reachable by Tab; its tooltip shows on focus.
    h.key(Key::Tab);
    h.key(Key::Tab);
    EXPECT_EQ(h.ui.focusId, "root/help");
    // One step of 700 ms passes the tooltip delay; the two key presses moved the clock by just 2
    // ms.
    h.frame(700);
    EXPECT_GT(h.ui.lastTooltipRect.w, 0);
}
