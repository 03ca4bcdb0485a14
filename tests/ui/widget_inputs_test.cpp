/*
 * Drives the text field, toggle and tab strip through a headless-style harness, with the caller's
 * own variables as their state. Each test declares widgets in a build callback given to `show`,
 * looks up the resulting nodes by slash-separated path, then sends clicks or keys and checks both
 * the nodes and the bound variables. Widgets get a pointer to their value, and several cases pass
 * null to pin down what still works without one.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"
#include "ui/theme.h"
#include "ui/widgets/tabs.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

using namespace zui;
using zui::test::Harness;

TEST(WidgetInputs, TextFieldDeclaresAnEditableRow) {
    Harness h;
    std::string value;
    int submits = 0;
    h.show([&](Ui& ui) {
        TextFieldOptions o;
        o.placeholder = "Search";
        o.icon = 0xE0FE;
        o.width = 320;
        o.label = "Find";
        o.onSubmit = [&] { ++submits; };
        textField(ui, "q", &value, o);
        textField(ui, "plain", nullptr, TextFieldOptions{});
    });
    Node& f = h.node("root/q/field");
    EXPECT_FLOAT_EQ(h.node("root/q").rect.w, 320);
    EXPECT_FLOAT_EQ(f.rect.w, 320);
    // The icon starts 16 px in and the text 44 px in, which leaves 28 px for the icon and the gap
    // after it.
    EXPECT_FLOAT_EQ(f.style.padLeft, 44);
    EXPECT_EQ(f.role, Role::TextField);
    EXPECT_EQ(f.extrasOrEmpty().label, "Find");
    Rect const icon = h.node("root/q/field/icon").rect;
    EXPECT_FLOAT_EQ(icon.x - f.rect.x, 16);
    EXPECT_FLOAT_EQ(icon.y + icon.h / 2, f.rect.y + f.rect.h / 2);
    // The click has to come first: it starts editing, and the typed text and Enter go to the field
    // being edited.
    h.clickNode("root/q/field");
    h.typeText("zen");
    h.key(Key::Enter);
    EXPECT_EQ(value, "zen");
    EXPECT_EQ(submits, 1);
    // Without a value it takes focus but cannot be edited.
    Node& plain = h.node("root/plain/field");
    EXPECT_TRUE(plain.extrasOrEmpty().label.empty());
    h.clickNode("root/plain/field");
    // Focus and editing are tracked separately, so a field can hold the first without the second.
    EXPECT_EQ(h.ui.focusId, "root/plain/field");
    EXPECT_TRUE(h.ui.editingId.empty());
}

TEST(WidgetInputs, ListingEditorFieldTakesTwentyThousandBytes) {
    Harness h;
    std::string value(19999, 'x');
    h.show([&](Ui& ui) {
        TextFieldOptions o;
        o.maxLength = 20000;
        textField(ui, "desc", &value, o);
    });
    h.clickNode("root/desc/field");
    // 19999 bytes plus "y" reaches the limit of 20000, so "z" is dropped.
    h.typeText("y");
    h.typeText("z");
    EXPECT_EQ(value.size(), 20000u);
}

TEST(WidgetInputs, ToggleFlipsThenNotifies) {
    Harness h;
    bool on = false;
    std::vector<bool> seen;
    h.show([&](Ui& ui) {
        toggle(ui, "t", "Reduce motion", "Animations jump", &on, [&](bool v) {
            seen.push_back(v);
            // The bound bool must already hold the new value when the callback runs.
            EXPECT_EQ(on, v);
        });
        toggle(ui, "inert", "Nothing", "", nullptr, [&](bool) { seen.push_back(false); });
    });
    EXPECT_EQ(h.node("root/t").role, Role::Switch);
    EXPECT_NE(h.ui.find("root/t/text/desc"), nullptr);
    EXPECT_EQ(h.ui.find("root/inert/text/desc"), nullptr);
    // Clicking the nested label must flip the whole row.
    h.clickNode("root/t/text/label");
    EXPECT_TRUE(on);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(h.ui.rebuildRequested);
    h.frame();
    h.clickNode("root/inert");
    // A callback from the inert toggle would have made this 2.
    EXPECT_EQ(seen.size(), 1u);
}

TEST(WidgetInputs, TabsSelectAndRememberFocusInTheStrip) {
    Harness h;
    int selected = 1;
    std::vector<int> changes;
    std::vector<std::string> labels;
    for (int i = 0; i < 12; ++i) labels.push_back("Tab " + std::to_string(i));
    h.show([&](Ui& ui) { tabs(ui, "tabs", labels, &selected, [&](int i) { changes.push_back(i); }); });
    EXPECT_TRUE(h.node("root/tabs").focusScope);
    EXPECT_TRUE(h.node("root/tabs/t1").selected);
    EXPECT_EQ(h.node("root/tabs/t1").background, theme().text);
    EXPECT_NE(h.ui.find("root/tabs/t10"), nullptr);
    h.clickNode("root/tabs/t3");
    EXPECT_EQ(selected, 3);
    h.frame();
    h.clickNode("root/tabs/t3");
    // Picking the tab that is already selected notifies again, hence 3 twice.
    EXPECT_EQ(changes, (std::vector<int>{3, 3}));
    EXPECT_TRUE(h.node("root/tabs/t3").selected);
}

TEST(WidgetInputs, TabsWithoutOrOutOfRangeSelection) {
    Harness h;
    // Index 99 lies past the end of both the one-tab strip and the empty one.
    int out = 99;
    std::vector<int> changes;
    h.show([&](Ui& ui) {
        tabs(ui, "a", {"One", "Two"}, nullptr, [&](int i) { changes.push_back(i); });
        tabs(ui, "b", {"One"}, &out, {});
        tabs(ui, "c", {}, &out, {});
    });
    EXPECT_FALSE(h.node("root/a/t0").selected);
    EXPECT_FALSE(h.node("root/b/t0").selected);
    EXPECT_TRUE(h.node("root/c").children.empty());
    h.clickNode("root/a/t1");
    // With no selection to write to, the click still reports its index.
    EXPECT_EQ(changes, std::vector<int>{1});
}
