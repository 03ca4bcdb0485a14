#pragma once
// A rectangle in pixels: origin top left, y downwards.
namespace zui {

struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    constexpr float right() const { return x + w; }
    constexpr float bottom() const { return y + h; }
    constexpr bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// The overlap of two rectangles; an empty overlap has size 0 at the larger origin.
Rect intersect(const Rect& a, const Rect& b);
// The smallest rectangle holding both.
Rect unite(const Rect& a, const Rect& b);
// The rectangle with `by` more on every side.
Rect grown(const Rect& r, float by);

} // namespace zui
