/*
 * Feeds synthetic pointer, key, gamepad and wheel events through a Harness into a Ui and checks
 * how they are routed. Each test hands the harness a build function, sends events, then reads the
 * outcome from the callbacks' logs or from Ui state such as focusId, editingId and inputMode. Ids
 * are paths from the root, so box a inside bar is root/bar/a. The build function can run again on
 * a later frame, so the logs and strings it captures live in the test body, outside the tree.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;

namespace {

struct Clicks {
    std::vector<std::string> log;
};

// The handlers run long after this call returns, so they copy id but hold c by reference: the
// Clicks must outlive every event sent to the tree.
Node* button(Ui& ui, Clicks& c, std::string const& id, Style st) {
    Node* b = ui.box(id, st);
    b->clickable = true;
    b->focusable = true;
    b->cursor = static_cast<int>(CursorKind::Hand);
    b->extras().onClick = [&c, id] { c.log.push_back(id); };
    b->extras().onSecondary = [&c, id] { c.log.push_back("secondary:" + id); };
    return b;
}

// The node keeps a pointer to the caller's string, so that string has to stay alive and in place
// while the tree is in use.
Node* editableField(Ui& ui, std::string& value) {
    Node* f = ui.box("field", Style{}.h(30));
    f->editable = true;
    f->focusable = true;
    f->extras().value = &value;
    return f;
}

// The coordinates in the tests rest on this layout: with widths of 100 and a gap of 20, a spans x
// 0 to 100 and b spans 120 to 220, so 50 hits a and 170 hits b.
void twoButtons(Ui& ui, Clicks& c) {
    ui.begin("bar", Style{}.row().h(40).spacing(20));
    button(ui, c, "a", Style{}.w(100));
    button(ui, c, "b", Style{}.w(100));
    ui.end();
}

} // namespace

TEST(InputDispatch, ClickIsPressAndReleaseOverTheSameId) {
    Harness h;
    Clicks c;
    h.show([&](Ui& ui) { twoButtons(ui, c); });
    // Press on a, wander off and back, release: a click.
    h.move(50, 20);
    EXPECT_EQ(h.window.cursor, CursorKind::Hand);
    h.mouse(EventType::MouseDown, 50, 20);
    h.move(300, 300);
    EXPECT_EQ(h.window.cursor, CursorKind::Arrow);
    h.move(50, 20);
    h.mouse(EventType::MouseUp, 50, 20);
    EXPECT_EQ(c.log, (std::vector<std::string>{"a"}));
    // Press on a, release on b: nothing, and the press is cleared.
    h.mouse(EventType::MouseDown, 50, 20);
    h.mouse(EventType::MouseUp, 170, 20);
    EXPECT_EQ(c.log.size(), 1u);
    EXPECT_TRUE(h.ui.pressedId.empty());
    // A rebuild between press and release does not break the click.
    h.mouse(EventType::MouseDown, 170, 20);
    // The press is held as an id in pressedId, so it can still match b after the build function
    // has run again.
    h.ui.rebuildRequested = true;
    h.frame();
    h.mouse(EventType::MouseUp, 170, 20);
    EXPECT_EQ(c.log.back(), "b");
}

TEST(InputDispatch, ButtonsMapToTheirActions) {
    Harness h;
    Clicks c;
    std::string value;
    h.show([&](Ui& ui) {
        twoButtons(ui, c);
        editableField(ui, value)->extras().onClick = [&] { c.log.push_back("field"); };
    });
    // The last argument is the mouse button: 3 is right, 2 middle, 1 left. The bar is 40 high and
    // the field 30, so y 60 falls inside the field.
    h.click(50, 20, 3);
    h.click(50, 20, 2);
    h.click(50, 60, 1);
    // Right release: the secondary action; middle: nothing; left on a field: no onClick.
    EXPECT_EQ(c.log, std::vector<std::string>{"secondary:a"});
    // A left click on an editable node starts editing in place of running its onClick.
    EXPECT_EQ(h.ui.editingId, "root/field");
}

TEST(InputDispatch, SmallMovesKeepKeyboardMode) {
    Harness h;
    Clicks c;
    h.show([&](Ui& ui) { twoButtons(ui, c); });
    // Parks the pointer clear of both buttons, so the next move is a jitter of one pixel each way.
    h.move(400, 400);
    h.key(Key::Tab);
    EXPECT_EQ(h.ui.inputMode, InputMode::Keyboard);
    h.move(401, 401);
    EXPECT_EQ(h.ui.inputMode, InputMode::Keyboard);
    // The window moved or resized under a pointer left alone: the pointer lands far away in
    // the window, and the keys keep the focus shown.
    InputEvent still;
    still.type = EventType::MouseMove;
    still.x = 40;
    still.y = 30;
    still.pointerStill = 1;
    h.send(still);
    EXPECT_EQ(h.ui.inputMode, InputMode::Keyboard);
    // The position is still recorded even though the mode does not change.
    EXPECT_EQ(h.ui.pointerX, 40);
    h.move(403, 402);
    EXPECT_EQ(h.ui.inputMode, InputMode::Pointer);
}

TEST(InputDispatch, EnterActivatesOnceEscapeRepeats) {
    Harness h;
    Clicks c;
    int backs = 0;
    h.show([&](Ui& ui) {
        ui.begin("screen", Style{}.fill());
        // Between begin and end, current is the box just opened, so onBack lands on the screen, an
        // ancestor of the focused button.
        ui.current->extras().onBack = [&] { ++backs; };
        twoButtons(ui, c);
        ui.end();
    });
    // Entering Keyboard mode with nothing focused focuses a; Tab then moves on.
    h.key(Key::Tab);
    EXPECT_EQ(h.ui.focusId, "root/screen/bar/b");
    h.key(Key::Enter);
    // The last argument marks a repeat from a held key. Three Enters therefore log b once, while
    // the repeated Escape below counts again.
    h.key(Key::Enter, false, false, true);
    h.key(Key::Enter, false, false, true);
    EXPECT_EQ(c.log, (std::vector<std::string>{"b"}));
    EXPECT_FLOAT_EQ(h.ui.state("root/screen/bar/b").press, 1.0f);
    h.key(Key::Escape);
    h.key(Key::Escape, false, false, true);
    EXPECT_EQ(backs, 2);
}

namespace {

// A key, whether Ctrl is held with it, and the command it gives.
struct KeyCommand {
    Key key;
    bool ctrl;
    char const* command;  // null: none
};

} // namespace

TEST(InputDispatch, KeyboardCommands) {
    KeyCommand const cases[] = {
        {Key::L, true, "next_section"}, {Key::L, false, nullptr},     {Key::F, true, "search"},
        {Key::F1, true, "debug"},       {Key::F5, false, "refresh"},  {Key::F11, false, "fullscreen"},
        {Key::F12, false, "screenshot"}, {Key::Plus, true, "zoom_in"}, {Key::Minus, true, "zoom_out"},
        {Key::Zero, true, "zoom_reset"}, {Key::Zero, false, nullptr},  {Key::Escape, false, "back"},
    };
    for (KeyCommand const& k : cases) {
        // A fresh harness for each row keeps focus, mode and logged commands from leaking into the
        // next.
        Harness h;
        std::vector<std::string> commands;
        h.ui.commandHook = [&](std::string_view c) { commands.emplace_back(c); };
        h.show([](Ui&) {});
        h.key(k.key, k.ctrl);
        // A null command must not reach std::string, hence the branch. The gtest macros are built
        // so that an unbraced else still pairs with this if.
        if (k.command) EXPECT_EQ(commands, std::vector<std::string>{k.command}) << static_cast<int>(k.key);
        else EXPECT_TRUE(commands.empty()) << static_cast<int>(k.key);
    }
}

TEST(InputDispatch, EditingSwallowsShortcutsUntilItStops) {
    Harness h;
    std::vector<std::string> commands;
    h.ui.commandHook = [&](std::string_view c) { commands.emplace_back(c); };
    std::string value;
    h.show([&](Ui& ui) { editableField(ui, value); });
    h.click(10, 10);
    h.key(Key::F5);
    h.key(Key::F, true);
    EXPECT_TRUE(commands.empty());
    // This Escape just ends the editing: no "back" is logged, though the same key gives that
    // command when nothing is edited.
    h.key(Key::Escape);
    h.key(Key::F5);
    EXPECT_EQ(commands, std::vector<std::string>{"refresh"});
}

// The keys a field leaves alone keep their chords while it is edited: the interface size
// follows Ctrl with Plus, Minus and Zero, and the field's text stays as it was.
TEST(InputDispatch, EditingLeavesTheInterfaceSizeChordsTheirCommands) {
    // Ctrl with F or L gives a command elsewhere but none during editing, and a plain Zero neither
    // gives a command nor changes the value.
    KeyCommand const cases[] = {
        {Key::Plus, true, "zoom_in"},   {Key::Minus, true, "zoom_out"}, {Key::Zero, true, "zoom_reset"},
        {Key::Plus, false, nullptr},    {Key::Minus, false, nullptr},   {Key::Zero, false, nullptr},
        {Key::F, true, nullptr},        {Key::L, true, nullptr},
    };
    for (KeyCommand const& k : cases) {
        Harness h;
        std::vector<std::string> commands;
        h.ui.commandHook = [&](std::string_view c) { commands.emplace_back(c); };
        std::string value = "velo";
        h.show([&](Ui& ui) { editableField(ui, value); });
        h.click(10, 10);
        ASSERT_EQ(h.ui.editingId, "root/field");
        h.key(k.key, k.ctrl);
        if (k.command) EXPECT_EQ(commands, std::vector<std::string>{k.command}) << static_cast<int>(k.key);
        else EXPECT_TRUE(commands.empty()) << static_cast<int>(k.key);
        EXPECT_EQ(value, "velo");
        EXPECT_EQ(h.ui.editingId, "root/field") << "the chord does not end editing";
    }
}

TEST(InputDispatch, PadButtonsWithSwap) {
    Harness h;
    Clicks c;
    std::vector<std::string> commands;
    int backs = 0;
    h.ui.commandHook = [&](std::string_view s) { commands.emplace_back(s); };
    h.show([&](Ui& ui) {
        ui.begin("screen", Style{}.fill());
        ui.current->extras().onBack = [&] { ++backs; };
        twoButtons(ui, c);
        ui.end();
    });
    h.pad(PadButton::A);
    EXPECT_EQ(h.ui.inputMode, InputMode::Gamepad);
    EXPECT_EQ(c.log, (std::vector<std::string>{"a"}));  // focus was placed on entering Gamepad mode
    // With the swap on, A goes back and B confirms, so B adds the second "a" to the log. X keeps
    // its secondary action.
    h.ui.swapConfirmBack = true;
    h.pad(PadButton::A);
    EXPECT_EQ(backs, 1);
    h.pad(PadButton::B);
    EXPECT_EQ(c.log.size(), 2u);
    h.pad(PadButton::X);
    EXPECT_EQ(c.log.back(), "secondary:a");
    for (PadButton b : {PadButton::Y, PadButton::View, PadButton::Menu, PadButton::LB, PadButton::RB}) h.pad(b);
    // The list is compared in order and holds nothing from A, B or X: going back went to the
    // screen's onBack, not to the command hook.
    EXPECT_EQ(commands, (std::vector<std::string>{"search", "notifications", "menu", "prev_section", "next_section"}));
}

TEST(InputDispatch, HeldDirectionRepeatsAfterDelays) {
    Harness h;
    std::vector<std::string> focused;
    h.show([&](Ui& ui) {
        ui.begin("list", Style{}.h(3000));
        for (int i = 0; i < 40; ++i) {
            Node* r = ui.box("r" + std::to_string(i), Style{}.h(50));
            r->focusable = true;
            r->extras().onFocus = [&, i] { focused.push_back(std::to_string(i)); };
        }
        ui.end();
    });
    h.pad(PadButton::DpadDown);  // Gamepad mode focuses r0, then the press moves to r1
    ASSERT_EQ(h.ui.focusId, "root/list/r1");
    double const pressed = h.now;
    // Steps 10 ms at a time and never past t, so the four checks fall at 390, 410, 500 and 520 ms
    // after the press. The first repeat comes after about 400 ms, the next a little over 100 ms
    // later.
    auto runUntil = [&](double t) {
        while (h.now + 10 <= t) h.frame(10);
    };
    runUntil(pressed + 395);
    EXPECT_EQ(h.ui.focusId, "root/list/r1");
    runUntil(pressed + 410);
    EXPECT_EQ(h.ui.focusId, "root/list/r2");
    runUntil(pressed + 400 + 105);
    EXPECT_EQ(h.ui.focusId, "root/list/r2");
    runUntil(pressed + 400 + 120);
    EXPECT_EQ(h.ui.focusId, "root/list/r3");
    // Losing window focus has to end the hold, since no release may arrive; otherwise the next
    // second would move the focus many rows on.
    InputEvent lost;
    lost.type = EventType::FocusLost;
    h.send(lost);
    runUntil(h.now + 1000);
    EXPECT_EQ(h.ui.focusId, "root/list/r3");
}

TEST(InputDispatch, LeftStickDeadZoneAndTies) {
    struct Case {
        float x, y;
        int dx, dy;
    };
    // The larger axis wins and a tie goes to the horizontal one. A push of 0.55 is still inside
    // the dead zone and 0.6 is outside it.
    for (Case c : {Case{0.6f, 0.6f, 1, 0}, Case{0.5f, 0.9f, 0, 1}, Case{-0.7f, 0.1f, -1, 0}, Case{0.2f, 0.1f, 0, 0},
                   Case{0.55f, 0.0f, 0, 0}}) {
        Harness h;
        h.show([](Ui&) {});
        h.axis(PadAxis::LeftX, c.x);
        h.axis(PadAxis::LeftY, c.y);
        EXPECT_EQ(h.ui.repeatDx, c.dx) << c.x << "," << c.y;
        EXPECT_EQ(h.ui.repeatDy, c.dy) << c.x << "," << c.y;
    }
}

TEST(InputDispatch, RightStickScrollsThePage) {
    Harness h(800, 600, 2);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        ui.box("x", Style{}.h(5000))->focusable = true;
        ui.end();
    });
    // The stick event carries no position; focusing x makes its scrolling ancestor, page, the one
    // to move.
    h.ui.focus("root/page/x");
    h.axis(PadAxis::RightY, 0.3f);
    EXPECT_FLOAT_EQ(h.ui.state("root/page").targetScrollY, 0);
    // 0.5 scrolls here although the left stick ignores 0.55, so the two sticks have different dead
    // zones. Scrolling this way also leaves the mode at Pointer, unlike a pad button.
    h.axis(PadAxis::RightY, 0.5f);
    EXPECT_FLOAT_EQ(h.ui.state("root/page").targetScrollY, 40);
    EXPECT_EQ(h.ui.inputMode, InputMode::Pointer);
}

TEST(InputDispatch, WheelOverEmptySpaceOnlyScrollsTheRootVertically) {
    Harness h;
    h.show([](Ui& ui) {
        ui.root->style.overflow = Overflow::ScrollY;
        ui.box("x", Style{}.h(5000));
    });
    // The third argument is the vertical step and the fourth the horizontal: -1 scrolls down by
    // 72, and the sideways 1 is dropped because the root scrolls on Y alone.
    h.wheel(10, 10, -1, 1);
    EXPECT_FLOAT_EQ(h.ui.state("root").targetScrollY, 72);
    EXPECT_FLOAT_EQ(h.ui.state("root").targetScrollX, 0);
}
