/*
 * Holds the metrics as defaults written in place, while the colours get their values from
 * makeTheme. Callers read through a const reference, and setReducedMotion is the one way declared
 * here to change a value.
 */
#pragma once
// The one process-wide theme: colours, radii, spacing, font sizes, durations, motion.
#include "ui/color.h"

namespace zui {

struct Theme {
    Color background, surface, surfaceRaised, surfaceHover, surfacePressed, hairline;
    Color text, textMuted, textFaint;
    Color accent, accentHover, accentPressed, onAccent, focusRing;
    Color success, warning, danger, scrim, highlight, presenceOnline, presenceAway;
    // Logical pixels: drawTooltip multiplies by the interface scale, so radiusSmall is drawn as 9
    // at scale 1.5.
    float radiusSmall = 6, radiusMedium = 10, radiusLarge = 14, radiusXLarge = 20, radiusPill = 999;
    float space1 = 4, space2 = 8, space3 = 12, space4 = 16, space5 = 24, space6 = 32, space7 = 48, space8 = 48;
    float fontSizeSmall = 12, fontSizeBody = 14, fontSizeMedium = 16, fontSizeLarge = 20;
    float fontSizeXLarge = 28, fontSizeXXLarge = 40, fontSizeDisplay = 56;
    float durationFast = 0.12f, durationNormal = 0.20f, durationSlow = 0.32f;
    float hoverRate = 18;
    bool reducedMotion = false;
    float focusRingWidth = 2;
    float focusRingOffset = 3;
};

Theme const& theme();
void setReducedMotion(bool on);

} // namespace zui
