// Which video drivers a window may open on.
#include "ui/sdl/display_check.h"

#include <gtest/gtest.h>

using zui::sdl::displayRefusal;

TEST(DisplayCheck, InvisibleDriversOnlyWhenAskedForAndAllowed) {
    const struct {
        const char* driver;
        const char* requested;
        bool allowed;
        bool refused;
    } cases[] = {
        {"x11", nullptr, false, false},
        {"wayland", "wayland,x11", false, false},
        {"KMSDRM", nullptr, false, false},
        {"offscreen", nullptr, false, true},    // the quiet fallback when no display opens
        {"offscreen", nullptr, true, true},     // allowed, but nobody asked for it
        {"offscreen", "offscreen", false, true},  // asked for in a mode that needs a window
        {"offscreen", "OFFSCREEN", true, false},
        {"dummy", "dummy", true, false},
        {"dummy", "offscreen", true, true},
        {"evdev", nullptr, false, true},
        {"", nullptr, false, false},
    };
    for (const auto& c : cases) {
        const std::string refusal = displayRefusal(c.driver, c.requested, c.allowed);
        EXPECT_EQ(!refusal.empty(), c.refused) << c.driver << " requested=" << (c.requested ? c.requested : "-")
                                               << " allowed=" << c.allowed;
        if (c.refused) {
            EXPECT_NE(refusal.find("DISPLAY or WAYLAND_DISPLAY"), std::string::npos);
        }
    }
}
