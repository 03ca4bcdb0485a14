/*
 * Drives text fields through a harness window with keys, typed text, clicks and pad presses, then
 * checks the bound strings, the caret, the edited id and the focus. The fields are built from a
 * form object that the test owns, so a test that changes what is built alters a variable, sets
 * rebuildRequested and runs a frame. The first tests take one rule at a time. The last two are
 * tables that bring the focus somewhere, press keys there and check that text or Backspace reaches
 * the right place.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;

namespace {

// The nodes keep pointers to the strings, and the callbacks capture this, so a Form must stay at
// one address while its tree is in use. Tests therefore capture it by reference when they call
// show.
struct Form {
    std::string value;
    std::string other;
    int changes = 0;
    int submits = 0;
    bool password = false;
    bool withSubmit = false;
    std::size_t maxLength = 0;

    void operator()(Ui& ui) {
        Node* f = ui.box("field", Style{}.h(40));
        f->editable = true;
        f->focusable = true;
        f->extras().value = &value;
        f->password = password;
        // Zero leaves the field on the default limit, which the first test finds at 1024 bytes.
        f->extras().maxLength = maxLength;
        f->extras().onChange = [this] { ++changes; };
        // Without a handler Enter ends the editing instead of submitting, so the handler is left
        // unset unless a test asks for it.
        if (withSubmit) f->extras().onSubmit = [this] { ++submits; };
        Node* g = ui.box("other", Style{}.h(40));
        g->editable = true;
        g->focusable = true;
        g->extras().value = &other;
    }
};

// The caret is a byte offset into the value, not a count of characters: after "a" and a two-byte
// letter it is 3.
std::uint64_t caret(Harness& h) { return h.ui.state("root/field").caret; }

// The form, a button and a disabled field bound to `locked`: where the focus may be when
// keys come.
void formButtonAndLockedField(Ui& ui, Form& form, std::string& locked) {
    form(ui);
    Node* b = ui.box("go", Style{}.h(40));
    b->focusable = true;
    b->extras().onClick = [] {};
    Node* off = ui.box("off", Style{}.h(40));
    // Only the disabled flag sets this field apart from an editable one, so it alone must keep
    // text out.
    off->editable = off->focusable = off->disabled = true;
    off->extras().value = &locked;
}

} // namespace

TEST(EditText, ByteLimitAcceptsUpToLimitAndRejectsWhole) {
    Harness h;
    Form form;
    form.value = std::string(1020, 'a');
    h.show([&](Ui& ui) { form(ui); });
    h.ui.startEditing("root/field");
    h.typeText("\xF0\x9F\x98\x80");  // 4 bytes: exactly 1024
    EXPECT_EQ(form.value.size(), 1024u);
    EXPECT_EQ(form.changes, 1);
    // One byte over the limit: the value stays as it was and onChange is not called, so the count
    // remains 1.
    h.typeText("x");
    EXPECT_EQ(form.value.size(), 1024u);
    EXPECT_EQ(form.changes, 1);
}

TEST(EditText, FieldMayDeclareItsOwnLimit) {
    Harness h;
    Form form;
    form.maxLength = 20000;
    // 19990 + 10 bytes reaches 20000 exactly, far beyond the default, so the field's own limit
    // replaces the default.
    form.value = std::string(19990, 'a');
    h.show([&](Ui& ui) { form(ui); });
    h.ui.startEditing("root/field");
    h.ui.insertText(std::string(10, 'b'));
    EXPECT_EQ(form.value.size(), 20000u);
    h.ui.insertText("c");
    EXPECT_EQ(form.value.size(), 20000u);
}

TEST(EditText, CaretMovesByWholeCharacters) {
    Harness h;
    Form form;
    form.value = "a\xC3\xA9";  // a, e-acute (2 bytes)
    h.show([&](Ui& ui) { form(ui); });
    h.ui.startEditing("root/field");
    EXPECT_EQ(caret(h), 3u);
    // One step left crosses both bytes of the last letter, from 3 to 1; stopping at 2 would split
    // it.
    h.key(Key::Left);
    EXPECT_EQ(caret(h), 1u);
    h.key(Key::Right);
    EXPECT_EQ(caret(h), 3u);
    h.key(Key::Backspace);
    EXPECT_EQ(form.value, "a");
    EXPECT_EQ(caret(h), 1u);
    // Writing the bound string directly leaves the caret at 1, just before the two-byte letter, so
    // Delete has that letter ahead of it.
    form.value = "a\xC3\xA9";
    h.key(Key::Delete);
    EXPECT_EQ(form.value, "a");
    // Delete at the end and Backspace at 0 must neither alter the value nor report a change.
    int const changes = form.changes;
    h.key(Key::Delete);  // at the end
    h.key(Key::Home);
    h.key(Key::Backspace);  // at 0
    EXPECT_EQ(form.value, "a");
    EXPECT_EQ(form.changes, changes);
    h.key(Key::End);
    EXPECT_EQ(caret(h), 1u);
}

TEST(EditText, ClipboardSkipsMaskedFieldsButPastesIntoThem) {
    Harness h;
    Form form;
    form.password = true;
    form.value = "secret";
    h.show([&](Ui& ui) { form(ui); });
    h.ui.startEditing("root/field");
    h.window.clipboard = "clip";
    h.key(Key::C, true);
    EXPECT_EQ(h.window.clipboardWrites, 0);
    h.key(Key::V, true);
    EXPECT_EQ(form.value, "secretclip");
    form.password = false;
    // The node got its password flag when it was built, so clearing the form's member has no
    // effect until a rebuild.
    h.ui.rebuildRequested = true;
    h.frame();
    h.key(Key::C, true);
    EXPECT_EQ(h.window.clipboard, "secretclip");
}

TEST(EditText, EnterSubmitsOrStops) {
    Harness h;
    Form form;
    form.withSubmit = true;
    h.show([&](Ui& ui) { form(ui); });
    h.ui.startEditing("root/field");
    h.key(Key::Enter);
    EXPECT_EQ(form.submits, 1);
    EXPECT_EQ(h.ui.editingId, "root/field");
    EXPECT_NE(h.ui.blinkTimer, 0);
    form.withSubmit = false;
    h.ui.rebuildRequested = true;
    h.frame();
    h.key(Key::Enter);
    EXPECT_TRUE(h.ui.editingId.empty());
    EXPECT_EQ(h.ui.blinkTimer, 0);
    // The field keeps the focus, so typing into it must still arrive.
    EXPECT_TRUE(h.window.textInputOn);
}

TEST(EditText, TextInputHookOnlyOpensForGamepad) {
    Harness h;
    Form form;
    std::vector<std::pair<std::string, bool>> calls;
    h.ui.textInputHook = [&](std::string const& id, bool on) { calls.emplace_back(id, on); };
    h.show([&](Ui& ui) { form(ui); });
    h.clickNode("root/field");
    EXPECT_EQ(h.ui.editingId, "root/field");
    EXPECT_TRUE(calls.empty());
    // The hook hears of the close although it never heard of an opening, so a hook must accept an
    // unmatched false.
    h.key(Key::Escape);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].second);
    // Focus alone makes no call: the second one comes from the pad's A button.
    h.ui.focus("root/field");
    h.pad(PadButton::A);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::pair<std::string, bool>{"root/field", true}));
}

TEST(EditText, UpEndsEditingAndMovesFocus) {
    Harness h;
    Form form;
    h.show([&](Ui& ui) { form(ui); });
    h.clickNode("root/other");
    EXPECT_EQ(h.ui.editingId, "root/other");
    h.key(Key::Up);
    EXPECT_TRUE(h.ui.editingId.empty());
    EXPECT_EQ(h.ui.focusId, "root/field");
}

TEST(EditText, ClickElsewhereStopsAndVanishedFieldEndsOnKeys) {
    Harness h;
    Form form;
    bool shown = true;
    h.show([&](Ui& ui) {
        if (shown) form(ui);
    });
    h.clickNode("root/field");
    h.click(400, 500);
    EXPECT_TRUE(h.ui.editingId.empty());
    h.clickNode("root/field");
    shown = false;
    h.ui.rebuildRequested = true;
    h.frame();
    // The edited id outlives its node. Text and Home are dropped without ending the editing; Tab
    // ends it.
    h.typeText("lost");  // nothing to edit
    h.key(Key::Home);
    EXPECT_EQ(h.ui.editingId, "root/field");
    h.key(Key::Tab);
    EXPECT_TRUE(h.ui.editingId.empty());
    EXPECT_TRUE(form.value.empty());
}

namespace {

// What a keyboard delivers: the key press, then its text only while the window takes
// text input (as the window system does).
void typeOnKeyboard(Harness& h, std::string const& text) {
    for (char c : text) {
        h.key(c == ' ' ? Key::Space : Key::None);
        // The flag is read after the key press, so a press that turns text input on still gets its
        // own character through.
        if (h.window.textInputOn) h.typeText(std::string(1, c));
    }
}

} // namespace

TEST(EditText, TypingIntoTheFocusedFieldIsNeverDropped) {
    struct Case {
        char const* name;
        std::function<void(Harness&)> reach;  // brings the focus where the typing goes
        // The two values and the edited id expected after "pw" is typed; an empty id means that
        // nothing took the text.
        std::string value, other, editing;
    };
    Case const cases[] = {
        {"tab from the edited field to the next",
         [](Harness& h) {
             h.clickNode("root/field");
             typeOnKeyboard(h, "me");
             h.key(Key::Tab);
         },
         "me", "pw", "root/other"},
        {"focus moved by a command, nothing edited",
         [](Harness& h) { h.ui.focus("root/other"); }, "", "pw", "root/other"},
        {"enter left the field, typing goes on at the end",
         [](Harness& h) {
             h.clickNode("root/field");
             typeOnKeyboard(h, "ab");
             // Home puts the caret at 0 before Enter leaves the field. Typing must resume at the
             // end and give "abpw", not "pwab".
             h.key(Key::Home);
             h.key(Key::Enter);
         },
         "abpw", "", "root/field"},
        {"focus on a button takes no text", [](Harness& h) { h.ui.focus("root/go"); }, "", "", ""},
        {"a disabled field takes no text", [](Harness& h) { h.ui.focus("root/off"); }, "", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Form form;
        std::string locked;
        int hookOpens = 0;
        // Only openings are counted, since ending an edit may also call the hook, with false.
        h.ui.textInputHook = [&](std::string const&, bool on) { hookOpens += on ? 1 : 0; };
        h.show([&](Ui& ui) { formButtonAndLockedField(ui, form, locked); });
        c.reach(h);
        h.frame();
        typeOnKeyboard(h, "pw");
        EXPECT_EQ(form.value, c.value);
        EXPECT_EQ(form.other, c.other);
        EXPECT_EQ(h.ui.editingId, c.editing);
        EXPECT_TRUE(locked.empty());
        EXPECT_EQ(h.window.textInputOn, !c.editing.empty());
        if (!c.editing.empty()) {
            // Typing leaves the caret behind the last byte: 2 for "pw", 4 for "abpw".
            EXPECT_EQ(h.ui.state(c.editing).caret, h.node(c.editing).extrasOrEmpty().value->size());
        }
        // Keyboard typing never opens the on-screen keyboard.
        EXPECT_EQ(hookOpens, 0);
    }
}

TEST(EditText, BackspaceEditsTheFocusedFieldAndGoesBackOnlyFromElsewhere) {
    struct Case {
        char const* name;
        std::function<void(Harness&)> reach;
        std::string value;  // of the field after one Backspace
        bool back;          // whether Backspace went back
        std::string editing;
    };
    Case const cases[] = {
        {"focused field, not edited", [](Harness& h) { h.ui.focus("root/field"); }, "ab", false, "root/field"},
        {"left with Escape, then Backspace",
         [](Harness& h) {
             h.clickNode("root/field");
             // Escape ends the editing but not the focus, so the next Backspace takes up editing
             // again and turns "abc" into "ab".
             h.key(Key::Escape);
         },
         "ab", false, "root/field"},
        {"edited field", [](Harness& h) { h.clickNode("root/field"); }, "ab", false, "root/field"},
        {"focus on a button", [](Harness& h) { h.ui.focus("root/go"); }, "abc", true, ""},
        {"focus on a disabled field", [](Harness& h) { h.ui.focus("root/off"); }, "abc", true, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Form form;
        form.value = "abc";
        // The disabled field starts with text so that a deletion in it would show.
        std::string locked = "xyz";
        int backs = 0;
        h.ui.commandHook = [&](std::string_view word) { backs += word == "back" ? 1 : 0; };
        h.show([&](Ui& ui) { formButtonAndLockedField(ui, form, locked); });
        c.reach(h);
        h.frame();
        h.key(Key::Backspace);
        EXPECT_EQ(form.value, c.value);
        EXPECT_EQ(locked, "xyz");
        // One Backspace either edits or goes back, never both: the rows that expect "ab" expect no
        // "back" command.
        EXPECT_EQ(backs, c.back ? 1 : 0);
        EXPECT_EQ(h.ui.editingId, c.editing);
    }
}
