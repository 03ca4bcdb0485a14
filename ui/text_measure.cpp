/*
 * Builds a measure whose three functions forward to one Fonts object, held by reference, so that
 * object must outlive the measure and every copy of it.
 */
#include "ui/text_measure.h"

#include "ui/fonts.h"

namespace zui {

TextMeasure fontsMeasure(Fonts& fonts) {
    TextMeasure m;
    m.lineHeight = [&fonts](int font, float px) { return fonts.metrics(static_cast<std::uint8_t>(font), px).lineHeight; };
    m.width = [&fonts](std::string_view text, int font, float px) {
        return fonts.shape(text, static_cast<std::uint8_t>(font), px).width;
    };
    m.wrap = [&fonts](std::string_view text, int font, float px, float maxWidth, int maxLines) {
        return fonts.wrap(text, font, px, maxWidth, maxLines);
    };
    return m;
}

} // namespace zui
