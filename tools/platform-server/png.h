#pragma once
// Small generated pictures (cover, hero, logo, screenshot and avatar art) encoded as PNG.
#include <cstdint>
#include <string>
#include <vector>

namespace zg::tools {

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // row by row
};

std::string encodePng(const Picture& picture);

enum class ArtKind { Cover, Hero, Logo, Screenshot, Avatar };
// Deterministic art: the same kind, hue and variant always give the same picture.
Picture makeArt(ArtKind kind, int hue, int variant);

} // namespace zg::tools
