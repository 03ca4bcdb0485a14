#pragma once
// The one vertex format of every quad the toolkit draws, and the batches of a frame.
#include "ui/rect.h"
#include "ui/texture_id.h"

#include <cstddef>
#include <cstdint>

namespace zui {

// Shader modes carried in UiVertex::mode.
enum class QuadMode : int { Fill = 0, Outline = 1, Image = 2, Glyph = 3 };

#pragma pack(push, 1)
struct UiVertex {
    float x, y;                         // position in pixels
    float u, v;                         // texture coordinates
    std::uint8_t r, g, b, a;            // colour, alpha already multiplied by the opacity
    float localX, localY, halfW, halfH; // position relative to the quad's centre; half size
    float radius, border, mode, reserved;
};
#pragma pack(pop)
static_assert(sizeof(UiVertex) == 52, "the GPU reads exactly 52 bytes per vertex");
static_assert(offsetof(UiVertex, r) == 16 && offsetof(UiVertex, localX) == 20 && offsetof(UiVertex, radius) == 36);

// A texture-coordinate rectangle: origin and size.
struct UvRect {
    float u = 0;
    float v = 0;
    float du = 1;
    float dv = 1;
};

// Consecutive quads with the same texture and clip share one draw.
struct DrawBatch {
    TextureId texture = 0;
    Rect clip;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

} // namespace zui
