/*
 * Loads five faces into FreeType and HarfBuzz, then draws shaped runs through one shared glyph
 * atlas. init fills the slots and creates the atlas texture; until then drawRun returns without
 * drawing and metrics gives only a line height. drawRun rasterizes a glyph the first time it meets
 * it, packs it into a CPU copy of the atlas, and uploads the changed rows once the run is done.
 * Each face carries one current pixel size, so code that reads size-dependent data calls sizeFace
 * first. shutdown releases everything and can be called repeatedly.
 */
#include "ui/fonts.h"

#include "core/log.h"
#include "ui/fonts_impl.h"
#include "ui/renderer.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace zui {

// init loads entry i into slot i, so this order is what ties a font index to its face.
const char* const kFontFiles[kFontCount] = {"Inter-Regular.ttf", "Inter-Medium.ttf", "Inter-SemiBold.ttf",
                                            "Inter-Bold.ttf", "lucide.ttf"};

// The negated test also sends NaN to 1. So 0.4 gives 1 and 12.5 gives 13; the upper limit keeps
// the size within the 16 bits glyphKey has for it.
int pixelSize(float px) {
    const float rounded = std::round(px); // halves away from zero
    if (!(rounded >= 1.0f)) return 1;
    if (rounded > 65535.0f) return 65535;
    return int(rounded);
}

FontSlot* Fonts::Impl::slot(int font) {
    if (font < 0 || font >= kFontCount) return nullptr;
    FontSlot& s = slots[std::size_t(font)];
    return s.face && s.hbFont ? &s : nullptr;
}

void Fonts::Impl::sizeFace(FontSlot& s, int pxi) {
    if (s.currentPx == pxi) return;
    FT_Set_Pixel_Sizes(s.face, 0, FT_UInt(pxi));
    // HarfBuzz keeps its own scale taken from the face, so it must be told of the new size or it
    // would go on shaping at the old one.
    hb_ft_font_changed(s.hbFont);
    s.currentPx = pxi;
}

Fonts::Fonts() : impl_(std::make_unique<Impl>()) {}

Fonts::~Fonts() { shutdown(); }

zg::Result<void> Fonts::init(Renderer& renderer, const std::filesystem::path& folder) {
    Impl& d = *impl_;
    d.renderer = &renderer;
    if (FT_Init_FreeType(&d.library) != 0) {
        // A null library is what makes shutdown return early, so it must not keep a value after a
        // failed start.
        d.library = nullptr;
        return zg::fail(zg::Error::Kind::Internal, "freetype", "FreeType init failed");
    }
    for (int i = 0; i < kFontCount; ++i) {
        const std::filesystem::path path = folder / kFontFiles[i];
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return zg::fail(zg::Error::Kind::NotFound, "font_missing", "Missing font: " + path.string());
        FontSlot& s = d.slots[std::size_t(i)];
        // Read in one piece: a character at a time, the faces took longer than the whole
        // renderer's set-up.
        const std::streamoff size = in.tellg();
        // The file was opened at its end, so tellg gave its size. The buffer must not be resized
        // once the face is opened, since FreeType reads from it in place.
        s.data.resize(size > 0 ? std::size_t(size) : 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(s.data.data()), std::streamsize(s.data.size()));
        s.data.resize(std::size_t(in.gcount()));
        if (FT_New_Memory_Face(d.library, s.data.data(), FT_Long(s.data.size()), 0, &s.face) != 0) {
            s.face = nullptr;
            return zg::fail(zg::Error::Kind::InvalidData, "font_invalid", "Invalid font: " + path.string());
        }
        FT_Set_Pixel_Sizes(s.face, 0, 16);
        s.currentPx = 16;
        s.hbFont = hb_ft_font_create_referenced(s.face);
        // The same light hinting target is used when drawRun loads glyphs, so advances and bitmaps
        // agree.
        hb_ft_font_set_load_flags(s.hbFont, FT_LOAD_TARGET_LIGHT);
    }
    d.shapeBuffer = hb_buffer_create();
    d.atlasPixels.assign(std::size_t(kAtlasSize) * kAtlasSize, 0);
    d.atlasTexture = renderer.createTexture(kAtlasSize, kAtlasSize, true, d.atlasPixels, true, true);
    if (d.atlasTexture == 0) return zg::fail(zg::Error::Kind::Internal, "atlas", "Glyph atlas allocation failed");
    // A minimum above the maximum marks an empty dirty range: nothing awaits upload.
    d.dirtyMin = kAtlasSize;
    d.dirtyMax = 0;
    return {};
}

void Fonts::shutdown() {
    if (!impl_ || !impl_->library) return;
    Impl& d = *impl_;
    if (d.shapeBuffer) hb_buffer_destroy(d.shapeBuffer);
    d.shapeBuffer = nullptr;
    for (FontSlot& s : d.slots) {
        // The HarfBuzz font holds a reference to its face, so it has to go before the library
        // closes the faces.
        if (s.hbFont) hb_font_destroy(s.hbFont);
        s.hbFont = nullptr;
        s.face = nullptr;
    }
    if (d.atlasTexture != 0 && d.renderer) d.renderer->destroyTexture(d.atlasTexture);
    d.atlasTexture = 0;
    FT_Done_FreeType(d.library); // closes the faces too
    d.library = nullptr;
    // Runs shaped with the closed faces must not be served again.
    d.shapeCache.clear();
    // These entries hold positions in the texture just destroyed, so the packing state starts over
    // with them.
    d.glyphs.clear();
    d.shelfX = d.shelfY = 1;
    d.shelfHeight = 0;
    d.dirtyMin = kAtlasSize;
    d.dirtyMax = 0;
}

FontMetrics Fonts::metrics(std::uint8_t font, float px) {
    FontMetrics m;
    const int pxi = pixelSize(px);
    m.lineHeight = std::round(float(pxi) * 1.4f);
    FontSlot* s = impl_->slot(font);
    if (!s) return m;
    impl_->sizeFace(*s, pxi);
    // FreeType gives these in 1/64 pixel, with the descender negative below the baseline: -256
    // becomes 4.
    m.ascender = float(s->face->size->metrics.ascender) / 64.0f;
    m.descender = -float(s->face->size->metrics.descender) / 64.0f;
    return m;
}

namespace {

// Font in the top 8 bits, size in the next 24 with 16 used, glyph index in the low 32: font 1,
// size 16, glyph 5 gives 0x0100001000000005.
std::uint64_t glyphKey(std::uint8_t font, int px, std::uint32_t glyph) {
    return (std::uint64_t(font) << 56) | (std::uint64_t(std::uint32_t(px) & 0xFFFFu) << 32) | glyph;
}

} // namespace

void Fonts::drawRun(const ShapedRun& run, float x, float y, Color color) {
    Impl& d = *impl_;
    if (color.a == 0) return;
    FontSlot* s = d.slot(run.font);
    if (!s || !d.renderer || d.atlasTexture == 0) return;
    // Whole-pixel positions keep each atlas texel on one screen pixel.
    const float x0 = std::round(x), y0 = std::round(y);
    for (const ShapedGlyph& g : run.glyphs) {
        const std::uint64_t key = glyphKey(run.font, run.px, g.glyph);
        auto it = d.glyphs.find(key);
        if (it == d.glyphs.end()) {
            d.sizeFace(*s, run.px);
            // A glyph that fails here is skipped without being cached, so the next draw tries it
            // again.
            if (FT_Load_Glyph(s->face, g.glyph, FT_LOAD_TARGET_LIGHT) != 0) continue;
            if (FT_Render_Glyph(s->face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& bitmap = s->face->glyph->bitmap;
            const int w = int(bitmap.width), h = int(bitmap.rows);
            AtlasGlyph entry;
            entry.bearingX = float(s->face->glyph->bitmap_left);
            entry.bearingY = float(s->face->glyph->bitmap_top);
            entry.width = w;
            entry.height = h;
            if (w > 0 && h > 0) {
                if (w > kAtlasSize - 2 || h > kAtlasSize - 2) continue;
                // Glyphs fill shelves from left to right with a one-pixel gap. At shelfX 2030 a
                // glyph 20 wide would end at 2050, past 2047, so a new shelf opens; from shelfY 1
                // with height 18 it starts at 20.
                if (d.shelfX + w > kAtlasSize - 1) {
                    d.shelfX = 1;
                    d.shelfY += d.shelfHeight + 1;
                    d.shelfHeight = 0;
                }
                // No room below: the whole atlas is wiped and packing restarts at the top. Marking
                // every row dirty uploads the cleared pixels too, and the new generation lets
                // atlasResetSince report that earlier quads are stale.
                if (d.shelfY + h > kAtlasSize - 1) {
                    zg::log(zg::LogLevel::Info, "text", "glyph atlas full; resetting");
                    std::fill(d.atlasPixels.begin(), d.atlasPixels.end(), 0);
                    d.glyphs.clear();
                    d.shelfX = 1;
                    d.shelfY = 1;
                    d.shelfHeight = 0;
                    d.dirtyMin = 0;
                    d.dirtyMax = kAtlasSize;
                    ++d.atlasGeneration;
                    ++d.atlasResets;
                }
                for (int r = 0; r < h; ++r) {
                    // Bitmap rows lie pitch bytes apart, which can differ from the width, so they
                    // are copied one by one.
                    const unsigned char* src = bitmap.buffer + std::ptrdiff_t(r) * bitmap.pitch;
                    std::copy(src, src + w,
                              d.atlasPixels.begin() + std::ptrdiff_t(d.shelfY + r) * kAtlasSize + d.shelfX);
                }
                d.dirtyMin = std::min(d.dirtyMin, d.shelfY);
                d.dirtyMax = std::max(d.dirtyMax, d.shelfY + h);
                entry.u0 = float(d.shelfX) / kAtlasSize;
                entry.v0 = float(d.shelfY) / kAtlasSize;
                entry.u1 = float(d.shelfX + w) / kAtlasSize;
                entry.v1 = float(d.shelfY + h) / kAtlasSize;
                d.shelfX += w + 1;
                d.shelfHeight = std::max(d.shelfHeight, h);
            }
            // Inserted only after a possible wipe, so the entry survives it. Glyphs without
            // pixels, such as a space, are cached too and skipped below.
            it = d.glyphs.emplace(key, entry).first;
        }
        const AtlasGlyph& e = it->second;
        if (e.width == 0) continue;
        const Rect rect{std::round(g.x + x0 + e.bearingX), std::round(g.y + y0 - e.bearingY), float(e.width),
                        float(e.height)};
        d.renderer->glyph(rect, d.atlasTexture, UvRect{e.u0, e.v0, e.u1 - e.u0, e.v1 - e.v0}, color);
    }
    // Whole rows are sent, so the data is one contiguous slice of atlasPixels.
    if (d.dirtyMax > d.dirtyMin) {
        const std::size_t offset = std::size_t(d.dirtyMin) * kAtlasSize;
        const std::size_t size = std::size_t(d.dirtyMax - d.dirtyMin) * kAtlasSize;
        d.renderer->updateTexture(d.atlasTexture, 0, d.dirtyMin, kAtlasSize, d.dirtyMax - d.dirtyMin,
                                  std::span<const std::uint8_t>(d.atlasPixels.data() + offset, size));
        d.dirtyMin = kAtlasSize;
        d.dirtyMax = 0;
    }
}

FontStats Fonts::stats() const {
    return FontStats{impl_->shapeCache.size(), impl_->glyphs.size(), impl_->atlasResets};
}

std::uint64_t Fonts::atlasGeneration() const { return impl_->atlasGeneration; }

// Looks up only what drawRun has cached, at the run's integer size. The pointer lasts until the
// atlas is wiped or shut down.
const AtlasGlyph* Fonts::atlasGlyph(std::uint8_t font, int px, std::uint32_t glyph) const {
    auto it = impl_->glyphs.find(glyphKey(font, px, glyph));
    return it == impl_->glyphs.end() ? nullptr : &it->second;
}

std::uint32_t Fonts::atlasTexture() const { return impl_->atlasTexture; }

int Fonts::atlasRowsUsed() const { return impl_->shelfY + impl_->shelfHeight; }

} // namespace zui
