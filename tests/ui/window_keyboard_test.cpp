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
        zui::sdl::WindowConfig config;
        config.title = "keyboard test";
        config.width = 640;
        config.height = 400;
        auto made = zui::sdl::createWindow(config);
        ASSERT_TRUE(made) << made.error().message;
        window = std::move(*made);
        window->show();
        ASSERT_EQ(keyboard.open(display.name()), "");
    }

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

} // namespace
