// The desktop's scale on window systems whose window units are pixels.
#include "ui/sdl/desktop_scale.h"
#include "ui/sdl/sdl_window.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define macros (None, Bool) that gtest's names collide with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdint>
#include <utility>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using zui::sdl::DesktopScaleSources;
using zui::sdl::desktopContentScale;

TEST(DesktopScale, FirstSourceThatSaysAnythingWins) {
    struct Case {
        DesktopScaleSources sources;
        float expected;
    };
    const Case cases[] = {
        {{}, 1.0f},
        {{"2", "", "", "", 0}, 2.0f},
        {{"2", "1.5", "", "", 0}, 3.0f},
        {{"", "1.25", "", "", 0}, 1.25f},
        {{"", "", "1.5", "Xft.dpi: 192\n", 0}, 1.5f},
        {{"", "", "", "Xft.antialias: 1\nXft.dpi:\t192\nXft.hinting: 1\n", 0}, 2.0f},
        {{"", "", "", "Xft.dpi: 120", 0}, 1.25f},
        {{"", "", "", "Xft.dpi: 110", 0}, 1.25f},  // 1.146 rounds to the nearest quarter
        {{"", "", "", "Xft.dpi: 100", 0}, 1.0f},
        {{"", "", "", "Xft.dpi: 72", 0}, 1.0f},    // never below 1
        {{"", "", "", "Xft.dpi: 960", 0}, 4.0f},   // never above 4
        {{"", "", "", "", 144}, 1.5f},             // the display's DPI only as a last resort
        {{"", "", "", "Xft.dpi: 96", 144}, 1.0f},
        {{"0", "", "abc", "Xft.dpi: -5\n", 192}, 2.0f},  // unusable values say nothing
        {{"nan", "inf", "", "", 0}, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(desktopContentScale(c.sources), c.expected)
            << c.sources.gdkScale << "|" << c.sources.gdkDpiScale << "|" << c.sources.qtScaleFactor << "|"
            << c.sources.xResources << "|" << c.sources.displayDpi;
    }
    EXPECT_FALSE(zui::sdl::xftDpi("Xft.dpix: 192\nXXft.dpi: 192").has_value());
}

TEST(DesktopScale, NativeWaylandIsPreferredUnlessADriverIsChosen) {
    EXPECT_TRUE(zui::sdl::preferWayland("wayland-0", nullptr));
    EXPECT_TRUE(zui::sdl::preferWayland("wayland-0", ""));
    EXPECT_FALSE(zui::sdl::preferWayland("wayland-0", "x11"));
    EXPECT_FALSE(zui::sdl::preferWayland("", nullptr));
    EXPECT_FALSE(zui::sdl::preferWayland(nullptr, nullptr));
}

// A display of the test's own, so its resources do not change other tests' windows.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const char* screen = "3000x2000x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                              // keeps the resources set below when their client disconnects
                              "-noreset", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (!pid_) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

TEST(DesktopScale, XftDpiOf192DoublesTheWindowOnX11) {
    PrivateDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not available";
    {
        Display* x = XOpenDisplay(display.name().c_str());
        ASSERT_NE(x, nullptr);
        const char resources[] = "Xft.dpi:\t192\n";
        XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources), sizeof(resources) - 1);
        XSync(x, False);
        XCloseDisplay(x);
    }
    // Put back when the test ends: the private display is gone then, and later tests of this
    // binary open their windows on the shared one.
    zg::test::ScopedEnv env;
    for (const char* name : {"GDK_SCALE", "GDK_DPI_SCALE", "QT_SCALE_FACTOR", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        env.unset(name);
    env.set("DISPLAY", display.name());
    zui::sdl::WindowConfig config;
    config.title = "scale test";
    config.width = 1000;
    config.height = 640;
    auto window = zui::sdl::createWindow(config);
    ASSERT_TRUE(window) << window.error().message;
    const zui::WindowInfo info = (*window)->info();
    EXPECT_FLOAT_EQ(info.scale, 2.0f);
    EXPECT_EQ(info.width, 2000);
    EXPECT_EQ(info.height, 1280);
}

// The smallest size the window lets itself be made, as the window system was told it.
std::pair<long, long> minimumSize(const std::string& display, const zui::WindowInfo& info) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {0, 0};
    XSizeHints hints{};
    long supplied = 0;
    std::pair<long, long> out{0, 0};
    if (XGetWMNormalHints(x, static_cast<Window>(reinterpret_cast<std::uintptr_t>(info.osWindow)), &hints, &supplied) &&
        (hints.flags & PMinSize))
        out = {hints.min_width, hints.min_height};
    XCloseDisplay(x);
    return out;
}

TEST(DesktopScale, TheMinimumNeverPinsTheWindowToTheWholeScreen) {
    struct Case {
        const char* screen;
        const char* gdkScale;
        long minWidth, minHeight;  // in pixels
        int width, height;
    };
    const Case cases[] = {
        // The grown minimum fits: it grows with the desktop.
        {"3000x2000x24", "2", 1920, 1200, 2880, 1800},
        // It would fill the screen, leaving no smaller size and no room for a title bar.
        {"1920x1080x24", "2", 960, 600, 1920, 1080},
        {"1920x1080x24", "1", 960, 600, 1440, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " at " + c.gdkScale);
        PrivateDisplay display(c.screen);
        if (display.name().empty()) GTEST_SKIP() << "Xvfb is not available";
        zg::test::ScopedEnv env;
        for (const char* name : {"GDK_DPI_SCALE", "QT_SCALE_FACTOR", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) env.unset(name);
        env.set("GDK_SCALE", c.gdkScale);
        env.set("DISPLAY", display.name());
        zui::sdl::WindowConfig config;
        config.title = "minimum test";
        config.width = 1440;
        config.height = 900;
        auto window = zui::sdl::createWindow(config);
        ASSERT_TRUE(window) << window.error().message;
        const zui::WindowInfo info = (*window)->info();
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(minimumSize(display.name(), info), std::make_pair(c.minWidth, c.minHeight));
    }
}

} // namespace
