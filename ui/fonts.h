#pragma once
// The toolkit's font set: five faces, text shaping and wrapping, and the glyph atlas
// through which shaped runs are drawn. UI thread only.
#include "core/error.h"
#include "ui/color.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zui {

class Renderer;

// Font indices.
inline constexpr std::uint8_t kFontRegular = 0;
inline constexpr std::uint8_t kFontMedium = 1;
inline constexpr std::uint8_t kFontSemiBold = 2;
inline constexpr std::uint8_t kFontBold = 3;
inline constexpr std::uint8_t kFontIcons = 4;
inline constexpr int kFontCount = 5;

// File names inside the fonts folder, by font index.
extern const char* const kFontFiles[kFontCount];

struct ShapedGlyph {
    std::uint32_t glyph = 0; // glyph index in the face
    float x = 0;             // from the run's origin on the baseline
    float y = 0;             // y grows downwards
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs; // visual order
    float width = 0;                 // whole pixels
    std::uint8_t font = 0;
    int px = 0;                      // integer pixel size it was shaped at
};

struct TextLine {
    std::string text;
    float width = 0;
};

struct FontMetrics {
    float ascender = 0;  // above the baseline
    float descender = 0; // below the baseline, positive
    float lineHeight = 0;
};

struct FontStats {
    std::uint64_t shapedRuns = 0;
    std::uint64_t glyphs = 0;
    std::uint64_t atlasResets = 0;
};

struct AtlasGlyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float bearingX = 0, bearingY = 0;
    int width = 0, height = 0;
};

// The integer pixel size used for a float size: max(1, round half away from zero).
int pixelSize(float px);

class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    zg::Result<void> init(Renderer& renderer, const std::filesystem::path& folder);
    void shutdown();

    FontMetrics metrics(std::uint8_t font, float px);
    // x is the run's left edge, y its baseline, in window pixels.
    void drawRun(const ShapedRun& run, float x, float y, Color color);

    // The cached run of one line of text; valid until trimShapeCache drops the cache.
    const ShapedRun& shape(std::string_view text, std::uint8_t font, float px);
    // The run of the text, or of a shortened text ending in an ellipsis that fits.
    const ShapedRun& shapeEllipsized(std::string_view text, std::uint8_t font, float px, float maxWidth);
    // Lines no wider than maxWidth; maxLines <= 0 means no limit. Never empty.
    std::vector<TextLine> wrap(std::string_view text, int font, float px, float maxWidth, int maxLines);
    // Drops the whole shaping cache when it holds more than 8192 entries.
    void trimShapeCache();

    FontStats stats() const;
    std::uint64_t atlasGeneration() const;
    // True when the atlas was wiped since beginFrame-time generation `generation`:
    // quads recorded before then sample glyphs that are gone, so the frame must be redrawn.
    bool atlasResetSince(std::uint64_t generation) const { return atlasGeneration() != generation; }

    // Glyph atlas internals, for diagnostics and tests.
    const AtlasGlyph* atlasGlyph(std::uint8_t font, int px, std::uint32_t glyph) const;
    std::uint32_t atlasTexture() const;
    // Atlas rows up to the bottom of the current shelf.
    int atlasRowsUsed() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zui
