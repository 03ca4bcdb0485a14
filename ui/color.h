#pragma once
// A straight-alpha colour whose bytes in memory are red, green, blue, alpha.
#include <cstdint>

namespace zui {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    // From a literal written 0xRRGGBBAA.
    static constexpr Color rgba(std::uint32_t v) {
        return Color{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    // From a literal written 0xRRGGBB, opaque.
    static constexpr Color rgb(std::uint32_t v) { return rgba((v << 8) | 0xFFu); }
    // The colour as one 32-bit word of its memory bytes (alpha in the top byte).
    constexpr std::uint32_t word() const {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
    }
    static constexpr Color fromWord(std::uint32_t w) {
        return Color{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                     static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    }
    constexpr Color withAlpha(std::uint8_t alpha) const { return Color{r, g, b, alpha}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};
static_assert(sizeof(Color) == 4);

// Per channel round(a + (b - a) * t), t clamped to 0..1.
Color lerpColor(Color a, Color b, float t);

} // namespace zui
