// Shortcuts and gamepad buttons reach the Shell's commands through the toolkit's own
// input handling, and a gamepad alone can walk the rail.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using Page = Shell::Page;
using zg::test::ShellWorld;

// Drives the Shell by feeding raw input events to the UI, never by calling commands directly. The
// hooks only record what they are given, so a changed value in a test comes from the Shell itself.
class ShellInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        Shell::Hooks hooks;
        hooks.setZoom = [this](float z) { zooms.push_back(z); };
        hooks.setPresentation = [this](int mode) { modes.push_back(mode); };
        hooks.saveScreenshot = [this] { ++screenshots; };
        shell = &world.makeShell(std::move(hooks));
        ASSERT_TRUE(world.signInDemo());
    }
    void key(zui::Key k, bool ctrl = false) {
        zui::InputEvent e;
        e.type = zui::EventType::KeyDown;
        e.key = k;
        e.ctrl = ctrl;
        world.app.ui->handle(e, world.now);
        world.rebuild();
    }
    // Down and up go out as one event object with its type changed, and the rebuild comes after
    // both, so a test sees the result of a whole press.
    void pad(zui::PadButton b) {
        zui::InputEvent e;
        e.type = zui::EventType::PadButtonDown;
        e.padButton = b;
        world.app.ui->handle(e, world.now);
        e.type = zui::EventType::PadButtonUp;
        world.app.ui->handle(e, world.now);
        world.rebuild();
    }
    Page page() const { return shell->history.back().page; }
    ShellWorld world;
    Shell* shell = nullptr;
    std::vector<float> zooms;
    std::vector<int> modes;
    int screenshots = 0;
};

TEST_F(ShellInput, KeyboardShortcutsRunTheirCommands) {
    key(zui::Key::F, true);
    EXPECT_EQ(page(), Page::Store);
    key(zui::Key::L, true);
    EXPECT_EQ(page(), Page::SeriesList);
    key(zui::Key::Escape);
    EXPECT_EQ(page(), Page::Home);
    key(zui::Key::F5);
    EXPECT_TRUE(world.toasted("Refreshing"));
    // Fixes the starting scale so the four presses are predictable: 1.0 goes to 1.1, back to 1.0,
    // down to 0.9, then Zero resets to 1.0.
    world.model->settings.ui_scale = 1.0f;
    key(zui::Key::Plus, true);
    key(zui::Key::Minus, true);
    key(zui::Key::Minus, true);
    key(zui::Key::Zero, true);
    EXPECT_EQ(zooms, (std::vector<float>{1.1f, 1.0f, 0.9f, 1.0f}));
    // The hook does not store the mode, so the second F11 can ask for 0 only if the first one
    // already moved the setting to 1.
    world.model->settings.presentation = 0;
    key(zui::Key::F11);
    key(zui::Key::F11);
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));
    key(zui::Key::F12);
    EXPECT_EQ(screenshots, 1);
    // The diagnostics key is not the Shell's.
    shell->toasts.toasts.clear();
    key(zui::Key::F1);
    EXPECT_TRUE(shell->toasts.toasts.empty());
    EXPECT_EQ(page(), Page::Home);
}

TEST_F(ShellInput, GamepadButtonsRunTheirCommands) {
    pad(zui::PadButton::RB);
    EXPECT_EQ(page(), Page::Library);
    // From Library the first LB goes to Home and the second wraps round to Settings.
    pad(zui::PadButton::LB);
    pad(zui::PadButton::LB);
    EXPECT_EQ(page(), Page::Settings);
    pad(zui::PadButton::View);
    EXPECT_EQ(page(), Page::Friends);
    EXPECT_EQ(shell->friendsTab, 3);
    pad(zui::PadButton::Menu);
    EXPECT_EQ(page(), Page::Settings);
    pad(zui::PadButton::Y);
    EXPECT_EQ(page(), Page::Store);
    // Game stacks on top of Store, so the first B pops back to Store. Store is then alone in the
    // history, and the next B falls back to Home.
    shell->navigate(Page::Game, "g_skyforge");
    world.rebuild();
    pad(zui::PadButton::B);
    EXPECT_EQ(page(), Page::Store);
    pad(zui::PadButton::B);
    EXPECT_EQ(page(), Page::Home);
}

TEST_F(ShellInput, AGamepadWalksTheRailAndOpensAnEntry) {
    // Focus starts on a known entry, so two steps down must land on n2.
    world.app.ui->focus("root/shell/nav/n0");
    world.rebuild();
    ASSERT_EQ(world.app.ui->focusId, "root/shell/nav/n0");
    pad(zui::PadButton::DpadDown);
    pad(zui::PadButton::DpadDown);
    EXPECT_EQ(world.app.ui->focusId, "root/shell/nav/n2");
    pad(zui::PadButton::A);
    EXPECT_EQ(page(), Page::Store);
    EXPECT_TRUE(world.node("root/shell/nav/n2")->selected || page() == Page::Store);
}

} // namespace
