/*
 * Draws pictures by formula and packs them as PNG. makeArt fills a row-by-row RGBA buffer from a
 * vertical gradient, a disc and a line of hills, using hsv for the colours and mix for the
 * blending. encodePng flattens such a buffer into scanlines, compresses them with zlib and wraps
 * the result in PNG chunks. It relies on pixels holding width times height entries.
 */
#include "tools/platform-server/png.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace zg::tools {

namespace {

// PNG numbers are big-endian, so the high byte goes first: 320 becomes 00 00 01 40.
void put32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers the four type letters and the data.
// That is why the two are joined before the CRC is taken.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

Rgba hsv(double h, double s, double v, std::uint8_t a = 255) {
    // Wraps the angle into one turn and scales it to six sectors, 0 to 5. A negative angle gets a
    // single turn added, which is enough down to -360. For example, 210 gives 3.5: sector 3, with
    // x at half of c.
    h = std::fmod(h < 0 ? h + 360 : h, 360.0) / 60.0;
    double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    auto to8 = [](double f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0, 1.0) * 255.0 + 0.5); };
    return {to8(r + m), to8(g + m), to8(b + m), a};
}

Rgba mix(Rgba a, Rgba b, double t) {
    // The difference is taken as int, so blending downwards works too: from 200 to 100 at t 0.25
    // gives 175.
    auto l = [t](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(x + (y - x) * t); };
    return {l(a.r, b.r), l(a.g, b.g), l(a.b, b.b), l(a.a, b.a)};
}

} // namespace

std::string encodePng(const Picture& picture) {
    std::string raw;
    // Each row is four bytes per pixel plus one filter byte: a 240 by 320 cover takes 961 * 320 =
    // 307520 bytes.
    raw.reserve(static_cast<std::size_t>(picture.height) * (picture.width * 4 + 1));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const Rgba& p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            raw.push_back(static_cast<char>(p.r));
            raw.push_back(static_cast<char>(p.g));
            raw.push_back(static_cast<char>(p.b));
            raw.push_back(static_cast<char>(p.a));
        }
    }
    // compressBound gives the worst case for the buffer. compress2 then overwrites size with the
    // length it really used, and the resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(picture.width));
    put32(header, static_cast<std::uint32_t>(picture.height));
    // The explicit length is needed because the zero bytes would otherwise end the string early.
    // With the two sizes this makes the 13 bytes an IHDR must have.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

Picture makeArt(ArtKind kind, int hue, int variant) {
    Picture p;
    switch (kind) {
    case ArtKind::Cover: p.width = 240, p.height = 320; break;
    case ArtKind::Hero: p.width = 960, p.height = 320; break;
    case ArtKind::Logo: p.width = 256, p.height = 96; break;
    case ArtKind::Screenshot: p.width = 640, p.height = 360; break;
    case ArtKind::Avatar: p.width = 96, p.height = 96; break;
    }
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    Rgba top = hsv(hue + variant * 25, 0.55, 0.95);
    Rgba bottom = hsv(hue + 40 + variant * 25, 0.8, 0.25);
    Rgba accent = hsv(hue + 180, 0.45, 1.0);
    // The variant moves the disc sideways through four places, at 0.3 to 0.6 of the width. On a
    // 240 by 320 cover its radius is 240 * 0.22 = 52.8.
    double cx = p.width * (0.3 + 0.1 * (variant % 4)), cy = p.height * 0.38, radius = std::min(p.width, p.height) * 0.22;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            double t = static_cast<double>(y) / std::max(1, p.height - 1);
            Rgba c = mix(top, bottom, t);
            double d = std::hypot(x - cx, y - cy);
            // The disc's edge fades in over three pixels: 1.5 pixels inside, the accent has a
            // weight of 0.5 * 0.85 = 0.425. Even at the centre some gradient shows through.
            if (d < radius) c = mix(c, accent, std::clamp((radius - d) / 3.0, 0.0, 1.0) * 0.85);
            // Hills along the bottom third.
            double hill = p.height * (0.72 + 0.08 * std::sin(x * 0.018 + variant + hue * 0.01));
            // y grows downwards, so larger values lie inside the hills. Their outline waves
            // between 0.64 and 0.80 of the height.
            if (y > hill) c = mix(c, hsv(hue + 200, 0.5, 0.18), 0.8);
            // Alpha is set after the blending, so these cut-outs are hard-edged: a logo keeps a
            // circle of 1.8 radii around the disc's centre, an avatar the circle that fits its
            // square.
            if (kind == ArtKind::Logo) c.a = d < radius * 1.8 ? 255 : 0;
            if (kind == ArtKind::Avatar && std::hypot(x - p.width / 2.0, y - p.height / 2.0) > p.width / 2.0) c.a = 0;
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = c;
        }
    }
    return p;
}

} // namespace zg::tools
