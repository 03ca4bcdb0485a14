#pragma once
// How the toolkit measures text for layout, audit and tooltips. By default it asks the
// shaping of zui::Fonts; any member may be replaced (tests use a fixed advance).
#include <functional>
#include <string_view>
#include <vector>

#include "ui/fonts.h"

namespace zui {

class Fonts;

struct TextMeasure {
    // Line height of a font at a pixel size.
    std::function<float(int font, float px)> lineHeight;
    // Width of one shaped line, whole pixels.
    std::function<float(std::string_view text, int font, float px)> width;
    // Lines of a wrapped text (never empty); maxLines 0 or less: no limit.
    std::function<std::vector<TextLine>(std::string_view text, int font, float px, float maxWidth, int maxLines)> wrap;
};

// The measure backed by real fonts.
TextMeasure fontsMeasure(Fonts& fonts);

// Every code point advances by advance * px; a line is lineFactor * px high. Wrapping
// follows the same rules as real fonts.
TextMeasure fixedAdvanceMeasure(float advance = 0.5f, float lineFactor = 1.25f);

} // namespace zui
