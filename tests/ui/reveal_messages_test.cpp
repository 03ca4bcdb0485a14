// A form's message below the view is brought into view when it comes, not when its page opens.
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;

namespace {

// A scrolling form 300 px high: a field at its top, 500 px of content, then the message.
struct Form {
    std::string message;
    bool marked = true;
    void build(Ui& ui) {
        Style page = Style{}.column().fill();
        page.overflow = Overflow::ScrollY;
        ui.begin("page", page);
        Node* field = ui.box("field", Style{}.h(40));
        field->focusable = true;
        ui.box("body", Style{}.h(500));
        if (!message.empty()) {
            Node* row = ui.begin("err", Style{}.row());
            row->revealsOnShow = marked;
            ui.text("t", message, 14, 1, kWhite, 2);
            ui.end();
        }
        ui.box("tail", Style{}.h(200));
        ui.end();
    }
};

float scrollOf(Harness& h) { return h.ui.state("root/page").targetScrollY; }

// Whether the message lies wholly inside the 300 px view once the scroll has come to rest.
bool messageShown(Harness& h) {
    Rect const r = h.ui.restingRect(&h.node("root/page/err"));
    return r.y >= 0 && r.y + r.h <= 300;
}

} // namespace

TEST(RevealMessages, AMessageThatComesIsBroughtIntoViewAndOneThereAtOpeningIsNot) {
    struct Case {
        char const* name;
        char const* atOpening;  // what the form says when it is first shown
        char const* then;       // what it says next ("" for no message)
        bool marked;
        bool revealed;
    };
    Case const cases[] = {
        {"comes", "", "Use a password with at least 10 characters.", true, true},
        {"says something new", "Choose a display name.", "Use a password with at least 10 characters.", true, true},
        {"there at opening", "Choose a display name.", "Choose a display name.", true, false},
        {"not a message to reveal", "", "Use a password with at least 10 characters.", false, false},
    };
    for (Case const& c : cases) {
        Harness h(400, 300);
        Form form{c.atOpening, c.marked};
        h.show([&](Ui& ui) { form.build(ui); });
        h.settle();
        EXPECT_FLOAT_EQ(scrollOf(h), 0) << c.name << ": a page opens at its top";
        h.ui.setFocus(&h.node("root/page/field"));
        form.message = c.then;
        h.ui.rebuildRequested = true;
        h.settle();
        EXPECT_EQ(messageShown(h), c.revealed) << c.name;
        EXPECT_EQ(h.ui.focusId, "root/page/field") << c.name << ": the focus stays where it was";
    }
}

// Brought once: the player may scroll away from a message that stays, and rebuilds leave
// the view where the player put it; the same message again, after it went, comes anew.
TEST(RevealMessages, AMessageThatStaysDoesNotHoldTheView) {
    Harness h(400, 300);
    Form form;
    h.show([&](Ui& ui) { form.build(ui); });
    h.settle();
    form.message = "Use a password with at least 10 characters.";
    h.ui.rebuildRequested = true;
    h.settle();
    ASSERT_TRUE(messageShown(h));
    h.ui.scrollTo("root/page", 0, false);
    for (int i = 0; i < 3; ++i) {
        h.ui.rebuildRequested = true;
        h.settle();
    }
    EXPECT_FLOAT_EQ(scrollOf(h), 0);
    form.message.clear();
    h.ui.rebuildRequested = true;
    h.settle();
    form.message = "Use a password with at least 10 characters.";
    h.ui.rebuildRequested = true;
    h.settle();
    EXPECT_TRUE(messageShown(h));
}

namespace {

// A form 300 px high whose message comes right above or right below its focused control:
// a field at the top, or a button 255 px down, the message 40 px high.
struct FormWithButton {
    std::string message;
    bool aboveButton = true;
    void build(Ui& ui) {
        Style page = Style{}.column().fill();
        page.overflow = Overflow::ScrollY;
        ui.begin("page", page);
        ui.box("field", Style{}.h(40))->focusable = true;
        if (!aboveButton) messageRow(ui);
        ui.box("body", Style{}.h(215));
        if (aboveButton) messageRow(ui);
        ui.box("button", Style{}.h(40))->focusable = true;
        ui.box("tail", Style{}.h(400));
        ui.end();
    }
    void messageRow(Ui& ui) {
        if (message.empty()) return;
        Node* row = ui.begin("err", Style{}.row().h(40));
        row->revealsOnShow = true;
        ui.text("t", message, 14, 1, kWhite, 2);
        ui.end();
    }
};

bool shownAtRest(Harness& h, std::string const& id) {
    Rect const r = h.ui.restingRect(&h.node(id));
    return r.y >= 0 && r.y + r.h <= 300;
}

} // namespace

// The message that comes pushes what lies below it down: the focused control it pushes past
// the view's edge comes back with it, and where both already show nothing moves.
TEST(RevealMessages, TheFocusedControlAMessagePushesStaysInViewWithIt) {
    struct Case {
        char const* name;
        bool aboveButton;
        char const* focused;
        bool moves;
    };
    Case const cases[] = {
        {"the button below the message", true, "root/page/button", true},
        {"the field above the message", false, "root/page/field", false},
    };
    for (Case const& c : cases) {
        Harness h(400, 300);
        FormWithButton form;
        form.aboveButton = c.aboveButton;
        h.show([&](Ui& ui) { form.build(ui); });
        h.settle();
        h.ui.setFocus(&h.node(c.focused));
        h.settle();
        ASSERT_TRUE(shownAtRest(h, c.focused)) << c.name;
        ASSERT_FLOAT_EQ(scrollOf(h), 0) << c.name;
        form.message = "Use a password with at least 10 characters.";
        h.ui.rebuildRequested = true;
        h.settle();
        EXPECT_TRUE(shownAtRest(h, "root/page/err")) << c.name;
        EXPECT_TRUE(shownAtRest(h, c.focused)) << c.name << ": the focus is not pushed out of view";
        EXPECT_EQ(h.ui.focusId, c.focused) << c.name;
        EXPECT_EQ(scrollOf(h) > 0, c.moves) << c.name;
    }
}
