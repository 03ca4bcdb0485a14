#pragma once
// A window for tests without a display: a chosen size, no events of its own, and a record of
// what the program asked of it (rumbles, folder choosers). With the noop renderer a zui::App
// runs on it at the test's own clock.
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zg::test {

class StandInWindow final : public zui::Window {
public:
    zui::WindowInfo info() override {
        zui::WindowInfo i;
        i.width = width;
        i.height = height;
        i.scale = scale;
        return i;
    }
    bool waitEvent(zui::InputEvent&, std::int32_t) override { return false; }
    bool pollEvent(zui::InputEvent&) override { return false; }
    void wake() override {}
    void setFullscreen(zui::FullscreenMode) override {}
    zui::FullscreenMode fullscreenMode() override { return zui::FullscreenMode::Windowed; }
    void setTitle(const std::string&) override {}
    void startTextInput() override {}
    void stopTextInput() override {}
    void setClipboardText(const std::string&) override {}
    std::string clipboardText() override { return {}; }
    void setCursor(zui::CursorKind) override {}
    void show() override {}
    void rumble(float strength, std::uint32_t ms) override { rumbles.push_back({strength, ms}); }
    void pickFolder(const std::string& start, std::function<void(zui::FolderChoice)> done) override {
        pickerStarts.push_back(start);
        done({pickedFolder, noChooser});
    }

    int width = 1440, height = 900;
    // What the folder chooser answers ("" = cancelled), and where it was opened.
    std::string pickedFolder;
    // No chooser answers at all on this desktop.
    bool noChooser = false;
    std::vector<std::string> pickerStarts;
    float scale = 1.0f;
    std::vector<std::pair<float, std::uint32_t>> rumbles;
};

// The App's settings for a test window: the built resources, images cached in `dir`, no
// vsync and no scaling to the desktop, so a frame is laid out at exactly the window's size.
inline zui::AppConfig testAppConfig(const TempDir& dir) {
    zui::AppConfig config;
    config.resourceDir = binaryDir() / "app" / "resources";
    config.cacheDir = dir / "images";
    config.vsync = false;
    config.autoScale = false;
    return config;
}

} // namespace zg::test
