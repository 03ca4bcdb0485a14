/*
 * Builds the palette once, on the first call that needs it, and keeps it in a function-local
 * static behind both public functions. A reference taken from theme() earlier therefore sees a
 * later setReducedMotion. Fields not set here keep their defaults from the struct.
 */
#include "ui/theme.h"

namespace zui {

namespace {

constexpr Color hex(std::uint32_t rgb, std::uint8_t alpha = 0xff) { return Color::rgb(rgb).withAlpha(alpha); }

Theme makeTheme() {
    Theme t;
    t.background = hex(0x050506);
    t.surface = hex(0x0e0e10);
    t.surfaceRaised = hex(0x161618);
    t.surfaceHover = hex(0x1d1d20);
    t.surfacePressed = hex(0x242428);
    // Alpha 0x0e is 14 of 255, about 5%, so the line only slightly lightens what it crosses.
    t.hairline = hex(0xffffff, 0x0e);
    t.text = hex(0xffffff);
    t.textMuted = hex(0x9a9aa2);
    t.textFaint = hex(0x5e5e66);
    t.accent = hex(0xd4323c);
    t.accentHover = hex(0xde4650);
    t.accentPressed = hex(0xb82a33);
    t.onAccent = hex(0xffffff);
    t.focusRing = hex(0xd4323c);
    t.success = hex(0x3dbe7a);
    t.warning = hex(0xe0a93b);
    t.danger = hex(0xd4323c);
    t.scrim = hex(0x000000, 0xb8);
    t.highlight = hex(0xece8df);
    t.presenceOnline = hex(0x3dbe7a);
    t.presenceAway = hex(0xe0a93b);
    return t;
}

Theme& mutableTheme() {
    static Theme t = makeTheme();
    return t;
}

} // namespace

Theme const& theme() { return mutableTheme(); }

void setReducedMotion(bool on) { mutableTheme().reducedMotion = on; }

} // namespace zui
