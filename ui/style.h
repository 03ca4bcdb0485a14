/*
 * Holds the layout settings of one node as plain fields with defaults, plus setters that return
 * the same object so calls can be chained. Nothing is checked or computed here: a setter just
 * overwrites its fields, so where two setters touch the same field the last call wins. Width and
 * height are each a kind and a number that have to be read together.
 */
#pragma once
// Layout properties of a node: a value record copied into every node by the build API.
#include <cmath>
#include <cstdint>
#include <limits>

namespace zui {

enum class SizeKind : std::uint8_t { Auto = 0, Pixels = 1, Percent = 2, Grow = 3 };
enum class Justify : std::uint8_t { Start = 0, Center = 1, End = 2, SpaceBetween = 3 };
enum class Align : std::uint8_t { Auto = 0, Start = 1, Center = 2, End = 3, Stretch = 4 };
// Clip and scroll containers bound what their children show and receive.
enum class Overflow : std::uint8_t { Visible = 0, Clip = 1, ScrollX = 2, ScrollY = 3 };

inline constexpr std::uint8_t kRow = 0;
inline constexpr std::uint8_t kColumn = 1;
// Large but finite, so the difference of two such limits is 0 and not the NaN that two infinities
// would give.
inline constexpr float kUnbounded = 1e9f;

struct Style {
    std::uint8_t direction = kColumn;
    SizeKind widthKind = SizeKind::Auto;
    // The unit depends on widthKind: w(120) stores 120 pixels, wPct(50) stores 50 for a half,
    // wGrow(2) stores the factor 2. Height works the same way.
    float width = 0;
    SizeKind heightKind = SizeKind::Auto;
    float height = 0;
    float minWidth = 0, minHeight = 0;
    float maxWidth = kUnbounded, maxHeight = kUnbounded;
    float padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
    float gap = 0;
    Justify justify = Justify::Start;
    Align align = Align::Stretch;
    Align alignSelf = Align::Auto;
    bool shrink = true;
    bool wrap = false;
    float aspect = 0;
    Overflow overflow = Overflow::Visible;
    bool absolute = false;
    // NaN marks an edge that was not set, because 0 is a valid offset. NaN is unequal even to
    // itself, so test these four with std::isnan, not with ==.
    float left = std::numeric_limits<float>::quiet_NaN();
    float top = std::numeric_limits<float>::quiet_NaN();
    float right = std::numeric_limits<float>::quiet_NaN();
    float bottom = std::numeric_limits<float>::quiet_NaN();

    // Chainable setters so screens can write Style{}.row().px(120, 40).pad(8).
    Style& row() { direction = kRow; return *this; }
    Style& column() { direction = kColumn; return *this; }
    Style& w(float v) { widthKind = SizeKind::Pixels; width = v; return *this; }
    Style& h(float v) { heightKind = SizeKind::Pixels; height = v; return *this; }
    Style& px(float wv, float hv) { return w(wv).h(hv); }
    Style& wPct(float v) { widthKind = SizeKind::Percent; width = v; return *this; }
    Style& hPct(float v) { heightKind = SizeKind::Percent; height = v; return *this; }
    Style& fill() { return wPct(100).hPct(100); }
    Style& wGrow(float f = 1) { widthKind = SizeKind::Grow; width = f; return *this; }
    Style& hGrow(float f = 1) { heightKind = SizeKind::Grow; height = f; return *this; }
    Style& pad(float all) { padLeft = padTop = padRight = padBottom = all; return *this; }
    // The horizontal value comes first: pad(8, 4) gives 8 left and right, 4 top and bottom.
    Style& pad(float horizontal, float vertical) {
        padLeft = padRight = horizontal;
        padTop = padBottom = vertical;
        return *this;
    }
    Style& spacing(float v) { gap = v; return *this; }
    Style& justifyContent(Justify j) { justify = j; return *this; }
    Style& alignItems(Align a) { align = a; return *this; }
    Style& self(Align a) { alignSelf = a; return *this; }
    Style& noShrink() { shrink = false; return *this; }
    Style& wrapping() { wrap = true; return *this; }
    Style& ratio(float a) { aspect = a; return *this; }
    // Overflow is a single value, so scrollY().scrollX() leaves only ScrollX, and a later clip()
    // ends scrolling altogether.
    Style& scrollY() { overflow = Overflow::ScrollY; return *this; }
    Style& scrollX() { overflow = Overflow::ScrollX; return *this; }
    Style& clip() { overflow = Overflow::Clip; return *this; }
    // Right and bottom are left as they were: NaN in a fresh Style, but still the old numbers
    // after an earlier inset().
    Style& at(float l, float t) { absolute = true; left = l; top = t; return *this; }
    Style& inset(float l, float t, float r, float b) {
        absolute = true;
        left = l; top = t; right = r; bottom = b;
        return *this;
    }
    Style& minSize(float wv, float hv) { minWidth = wv; minHeight = hv; return *this; }
    Style& maxSize(float wv, float hv) { maxWidth = wv; maxHeight = hv; return *this; }
};

inline bool isScroll(Overflow o) { return o == Overflow::ScrollX || o == Overflow::ScrollY; }

} // namespace zui
