#pragma once
// The private state of zui::Fonts, shared by the font loading, atlas and shaping files.
#include "ui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace zui {

inline constexpr int kAtlasSize = 2048;

struct FontSlot {
    std::vector<unsigned char> data; // FreeType reads the face from this memory
    FT_Face face = nullptr;
    hb_font_t* hbFont = nullptr;
    int currentPx = 0;
};

struct Fonts::Impl {
    Renderer* renderer = nullptr;
    FT_Library library = nullptr;
    std::array<FontSlot, kFontCount> slots;
    std::uint32_t atlasTexture = 0;
    std::vector<std::uint8_t> atlasPixels;
    int shelfX = 1, shelfY = 1, shelfHeight = 0;
    int dirtyMin = kAtlasSize, dirtyMax = 0;
    std::unordered_map<std::uint64_t, AtlasGlyph> glyphs;
    std::unordered_map<std::string, ShapedRun> shapeCache;
    std::string keyBuffer;
    hb_buffer_t* shapeBuffer = nullptr;
    std::uint64_t atlasGeneration = 0;
    std::uint64_t atlasResets = 0;

    // Null for an index outside 0-4 or a slot that never loaded.
    FontSlot* slot(int font);
    // Sets the face's pixel size when it differs from the last one set.
    void sizeFace(FontSlot& slot, int pxi);
};

} // namespace zui
