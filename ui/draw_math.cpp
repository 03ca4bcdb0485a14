/*
 * Blends colours channel by channel and intersects, joins and grows rectangles, each function
 * returning a new value and touching no shared state.
 */
#include "ui/color.h"
#include "ui/rect.h"

#include <algorithm>

namespace zui {

Color lerpColor(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        // The cast truncates, so the added 0.5 makes it round: 0 to 255 at t 0.5 gives 128.
        const float v = float(x) + (float(y) - float(x)) * t + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return Color{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

Rect intersect(const Rect& a, const Rect& b) {
    Rect r;
    r.x = std::max(a.x, b.x);
    r.y = std::max(a.y, b.y);
    // Boxes that lie apart get size 0, not a negative one.
    r.w = std::max(std::min(a.x + a.w, b.x + b.w) - r.x, 0.0f);
    r.h = std::max(std::min(a.y + a.h, b.y + b.h) - r.y, 0.0f);
    return r;
}

Rect unite(const Rect& a, const Rect& b) {
    float const x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return Rect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

Rect grown(const Rect& r, float by) { return Rect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

} // namespace zui
