// Keys pressed on a display's keyboard, as SDL reads them from the X server: several at once
// when they come faster than the window handles them (a fast typist, a password manager typing
// a login, a machine too busy to draw), which events pushed into SDL's queue never show.
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/ui-scripts/display_keyboard.h"
#include "tests/ui-scripts/own_display.h"
#include "ui/sdl/sdl_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using zui::EventType;
using zui::InputEvent;
using zui::Key;

class SdlWindowKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A display of its own: no other test's window takes the keyboard from this one.
        if (const std::string error = display.start("1024x768", "", work.path().string()); !error.empty())
            GTEST_SKIP() << error;
        env.set("DISPLAY", display.name());
        env.unset("WAYLAND_DISPLAY");
        ASSERT_EQ(keyboard.open(display.name()), "");
        if (!layout().empty()) ASSERT_EQ(keyboard.setLayout(layout()), "");
        zui::sdl::WindowConfig config;
        config.title = "keyboard test";
        config.width = 640;
        config.height = 400;
        auto made = zui::sdl::createWindow(config);
        ASSERT_TRUE(made) << made.error().message;
        window = std::move(*made);
        window->show();
    }

    // The display's keyboard layout, as setxkbmap names it; empty leaves the server's own (US).
    virtual std::string layout() const { return {}; }

    void TearDown() override {
        keyboard.close();
        window.reset();
        display.stop();
    }

    // Presses the chords once the window is shown and can take the keyboard.
    void press(const std::string& chords) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string said = keyboard.press(chords);
        while (said.rfind("error no launcher window", 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            InputEvent e;
            window->waitEvent(e, 50);
            said = keyboard.press(chords);
        }
        ASSERT_EQ(said.rfind("ok", 0), 0u) << said;
    }

    zg::test::TempDir work;
    zg::uiscript::OwnDisplay display;
    zg::test::ScopedEnv env;
    std::unique_ptr<zui::Window> window;
    zg::uiscript::DisplayKeyboard keyboard;
};

// The toolkit turns text input on as the Tab that moves the focus into a field is handled; the
// letters typed right behind it, read from the display in the same go, are that field's text.
TEST_F(SdlWindowKeyboardTest, LettersTypedRightBehindTheKeyThatStartsTextInputAreTyped) {
    ASSERT_FALSE(window->textInputActive());
    press("Tab a c");
    std::string typed;
    bool tabbed = false, typedBeforeTab = false, lastKeyUp = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!lastKeyUp && std::chrono::steady_clock::now() < deadline) {
        InputEvent e;
        if (!window->waitEvent(e, 100)) continue;
        if (e.type == EventType::KeyDown && e.key == Key::Tab) {
            tabbed = true;
            window->startTextInput();
        }
        if (e.type == EventType::Text) {
            typedBeforeTab = typedBeforeTab || !tabbed;
            typed += e.text;
        }
        // A key's text comes right behind its press, so by the last key's release all is read.
        lastKeyUp = e.type == EventType::KeyUp && e.key == Key::C;
    }
    ASSERT_TRUE(lastKeyUp) << "the keys never came";
    EXPECT_FALSE(typedBeforeTab);
    EXPECT_EQ(typed, "ac");
    // And once nothing takes text, keys type nothing.
    window->stopTextInput();
    press("z");
    bool zUp = false;
    std::string after;
    while (!zUp && std::chrono::steady_clock::now() < deadline) {
        InputEvent e;
        if (!window->waitEvent(e, 100)) continue;
        if (e.type == EventType::Text) after += e.text;
        zUp = e.type == EventType::KeyUp && e.key == Key::Z;
    }
    ASSERT_TRUE(zUp);
    EXPECT_EQ(after, "");
}

// What the window made of one chord pressed on the display's keyboard: the keys it reported
// pressed, and the text it handed on.
struct Pressed {
    std::vector<Key> keys;
    std::string text;
};

struct LayoutCase {
    const char* chord;
    Key zoomKey;  // the interface-size key the chord is; Key::None: none
};

struct LayoutCases {
    const char* layout;
    std::vector<LayoutCase> chords;
    const char* rightAltQ;  // what right Alt with Q types there
};

class SdlWindowOnLayout : public SdlWindowKeyboardTest, public ::testing::WithParamInterface<LayoutCases> {
protected:
    std::string layout() const override { return GetParam().layout; }

    // Presses the chord and then Escape, whose release says that all the chord made is read.
    Pressed pressed(const std::string& chord) {
        press(chord + " Escape");
        Pressed out;
        bool done = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            InputEvent e;
            if (!window->waitEvent(e, 100)) continue;
            if (e.type == EventType::KeyDown && e.key != Key::Escape) out.keys.push_back(e.key);
            if (e.type == EventType::Text) out.text += e.text;
            done = e.type == EventType::KeyUp && e.key == Key::Escape;
        }
        EXPECT_TRUE(done) << chord << ": the keys never came";
        return out;
    }
};

// Ctrl with Plus, Minus or Zero follows what the key means on the layout, the number pad
// included: the French "-" shares its key with 6, a German Shift+0 is "=" and no Zero; on a
// US layout Shift+0 is ")" and no Zero either. Chords that are no zoom key report none.
TEST_P(SdlWindowOnLayout, InterfaceSizeChordsFollowTheKeysMeaning) {
    for (const LayoutCase& c : GetParam().chords) {
        const Pressed p = pressed(c.chord);
        const std::vector<Key> wanted = c.zoomKey == Key::None ? std::vector<Key>{} : std::vector<Key>{c.zoomKey};
        EXPECT_EQ(p.keys, wanted) << c.chord;
        EXPECT_EQ(p.text, "") << c.chord << " types nothing";
    }
}

// Right Alt types a key's third character only where the layout makes it AltGr; on a US
// layout it is a plain Alt and its chords type nothing. Plain keys type either way.
TEST_P(SdlWindowOnLayout, RightAltTypesOnlyWhereTheLayoutMakesItAltGr) {
    window->startTextInput();
    EXPECT_EQ(pressed("altgr+q").text, GetParam().rightAltQ);
    EXPECT_EQ(pressed("alt+q").text, "");
    EXPECT_EQ(pressed("z").text, "z");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SdlWindowOnLayout,
    ::testing::Values(
        LayoutCases{"us",
                    {{"ctrl+minus", Key::Minus},
                     {"ctrl+equal", Key::Plus},
                     {"ctrl+shift+equal", Key::Plus},
                     {"ctrl+0", Key::Zero},
                     {"ctrl+shift+0", Key::None},
                     {"ctrl+6", Key::None},
                     {"ctrl+KP_Add", Key::Plus},
                     {"ctrl+KP_Subtract", Key::Minus},
                     {"ctrl+KP_0", Key::Zero}},
                    ""},
        LayoutCases{"de",
                    {{"ctrl+minus", Key::Minus},
                     {"ctrl+plus", Key::Plus},
                     {"ctrl+0", Key::Zero},
                     {"ctrl+shift+0", Key::Plus},
                     {"ctrl+KP_Add", Key::Plus},
                     {"ctrl+KP_Subtract", Key::Minus}},
                    "@"},
        LayoutCases{"fr",
                    {{"ctrl+minus", Key::Minus},
                     {"ctrl+equal", Key::Plus},
                     {"ctrl+shift+equal", Key::Plus},
                     {"ctrl+shift+agrave", Key::Zero},
                     {"ctrl+agrave", Key::Zero},
                     {"ctrl+KP_Subtract", Key::Minus}},
                    "@"}),
    [](const ::testing::TestParamInfo<LayoutCases>& info) { return std::string(info.param.layout); });

} // namespace
