/*
 * Turns text into positioned glyphs with HarfBuzz and builds shortening and line wrapping on top
 * of that. Everything goes through shape, which caches each result by font, size and text, so
 * repeated measuring of the same string costs one lookup. The references it returns point into
 * that cache and become invalid when trimShapeCache clears it, so no run may be held across a
 * trim. Key and shaping buffers are shared between calls, so one Fonts object must not be used by
 * two threads at once.
 */
#include "ui/fonts.h"
#include "ui/fonts_impl.h"
#include "ui/utf8.h"

#include <cmath>

namespace zui {
namespace {

// Counts entries, not bytes. Only trimShapeCache enforces it; the cache may grow past it between
// trims.
constexpr std::size_t kShapeCacheLimit = 8192;

// The first n code points of s.
std::string_view prefix(std::string_view s, std::size_t n) { return s.substr(0, utf8Offset(s, n)); }

} // namespace

const ShapedRun& Fonts::shape(std::string_view text, std::uint8_t font, float px) {
    Impl& d = *impl_;
    const int pxi = pixelSize(px);
    std::string& key = d.keyBuffer;
    key.clear();
    // Font 1 at 16 pixels with the text "Play" gives the key "116|Play". The bar separates the
    // size from text that itself begins with digits.
    key.push_back(char('0' + (font % 10)));
    key += std::to_string(pxi);
    key.push_back('|');
    key.append(text);
    if (auto it = d.shapeCache.find(key); it != d.shapeCache.end()) return it->second;

    ShapedRun run;
    run.font = font;
    run.px = pxi;
    FontSlot* s = d.slot(font);
    // An unavailable font or empty text yields a run without glyphs, which is cached like any
    // other.
    if (s && !text.empty()) {
        // The face is shared by all sizes of a font, so it has to be set to this size before
        // shaping.
        d.sizeFace(*s, pxi);
        hb_buffer_reset(d.shapeBuffer);
        hb_buffer_add_utf8(d.shapeBuffer, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(d.shapeBuffer);
        hb_shape(s->hbFont, d.shapeBuffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(d.shapeBuffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(d.shapeBuffer, &count);
        run.glyphs.reserve(count);
        float pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            // After shaping, codepoint holds a glyph index, not a character. Positions are in
            // 64ths of a pixel, so an advance of 544 is 8.5. The y offset changes sign because
            // HarfBuzz counts upwards.
            run.glyphs.push_back(ShapedGlyph{infos[i].codepoint, pen + float(positions[i].x_offset) / 64.0f,
                                             -float(positions[i].y_offset) / 64.0f});
            pen += float(positions[i].x_advance) / 64.0f;
        }
        // Rounded up to a whole pixel so that the box reserved for a line is never narrower than
        // its advances.
        run.width = std::ceil(pen);
    }
    return d.shapeCache.emplace(key, std::move(run)).first->second;
}

void Fonts::trimShapeCache() {
    // Dropped whole: cheaper than tracking use, and a frame that needed more than the
    // limit refills what it still shows.
    if (impl_->shapeCache.size() > kShapeCacheLimit) impl_->shapeCache.clear();
}

namespace {

// The shortest cut of s that fits with an ellipsis, or the ellipsis alone.
template <class Fits>
std::string ellipsisFit(std::string_view s, Fits&& fits) {
    if (s.size() >= 3 && s.substr(s.size() - 3) == kEllipsis) s.remove_suffix(3);
    const std::size_t n = utf8Length(s);
    std::size_t lo = 0, hi = n;
    std::string probe;
    while (lo < hi) {
        // Each probe is shaped as a whole, since kerning and ligatures make a prefix's width more
        // than a sum of letters. Rounding up lets the search end when lo and hi are neighbours.
        const std::size_t mid = (lo + hi + 1) / 2;
        probe.assign(prefix(s, mid));
        probe.append(kEllipsis);
        if (fits(probe))
            lo = mid;
        else
            hi = mid - 1;
    }
    // Spaces before the cut are dropped so that the ellipsis directly follows a word.
    std::string out(prefix(s, lo));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out.append(kEllipsis);
    return out;
}

} // namespace

const ShapedRun& Fonts::shapeEllipsized(std::string_view text, std::uint8_t font, float px, float maxWidth) {
    const ShapedRun& run = shape(text, font, px);
    // A width of 0 or less means no limit here and returns the full run, whereas wrap reduces any
    // non-empty line to the ellipsis in that case.
    if (maxWidth >= run.width || maxWidth <= 0) return run;
    const std::string cut =
        ellipsisFit(text, [&](std::string_view probe) { return maxWidth >= shape(probe, font, px).width; });
    return shape(cut, font, px);
}

std::vector<TextLine> Fonts::wrap(std::string_view text, int fontIndex, float px, float maxWidth, int maxLines) {
    const std::uint8_t font = static_cast<std::uint8_t>(fontIndex);
    auto width = [&](std::string_view s) { return shape(s, font, px).width; };
    auto fits = [&](std::string_view s) { return maxWidth >= width(s); };

    // Pass 1: paragraphs at line feeds, words at spaces, over-long words cut by code points.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view paragraph =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string cur;
        std::size_t pos = 0;
        while (pos <= paragraph.size()) {
            std::size_t space = paragraph.find(' ', pos);
            if (space == std::string_view::npos) space = paragraph.size();
            const std::string_view word = paragraph.substr(pos, space - pos);
            // Moves past the space, or past the end after the last word, which ends the loop. An
            // empty paragraph still passes through once and leaves an empty line.
            pos = space + 1;
            if (word.empty()) continue;
            if (cur.empty()) {
                cur.assign(word);
            } else {
                std::string candidate = cur;
                candidate.push_back(' ');
                candidate.append(word);
                if (fits(candidate)) {
                    cur = std::move(candidate);
                } else {
                    lines.push_back(std::move(cur));
                    cur.assign(word);
                }
            }
            if (maxWidth > 0) {
                // Say four code points of "abcdef" fit: lo and hi start at 1 and 5, the search
                // tries 3, 4 and 5 and settles on 4, "abcd" becomes a line and "ef" stays in cur
                // for the next word to join. The upper bound is n - 1 because the whole is known
                // not to fit.
                while (!cur.empty() && !fits(cur) && utf8Length(cur) >= 2) {
                    const std::size_t n = utf8Length(cur);
                    std::size_t lo = 1, hi = n - 1;
                    while (lo < hi) {
                        const std::size_t mid = (lo + hi + 1) / 2;
                        if (fits(prefix(cur, mid)))
                            lo = mid;
                        else
                            hi = mid - 1;
                    }
                    // The search counts code points but the string is cut in bytes; converting
                    // here keeps multi-byte characters whole.
                    const std::size_t cutAt = utf8Offset(cur, lo);
                    lines.emplace_back(cur.substr(0, cutAt));
                    cur.erase(0, cutAt);
                }
            }
        }
        lines.push_back(std::move(cur));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    // Pass 2: the line limit joins the rest into the last allowed line.
    bool truncated = false;
    if (maxLines >= 1 && lines.size() > std::size_t(maxLines)) {
        // For a limit of 2 and five lines, the second takes in the third to fifth. A space is
        // added only between non-empty parts, so blank lines leave no double gaps.
        std::string joined = std::move(lines[std::size_t(maxLines) - 1]);
        for (std::size_t i = std::size_t(maxLines); i < lines.size(); ++i) {
            if (!joined.empty() && !lines[i].empty()) joined.push_back(' ');
            joined.append(lines[i]);
        }
        lines.resize(std::size_t(maxLines));
        lines.back() = std::move(joined);
        truncated = true;
    }

    // Pass 3: fit each line and measure it.
    std::vector<TextLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& l = lines[i];
        TextLine line;
        if (truncated && i + 1 == lines.size()) {
            // The last line gets its ellipsis even when it fits, to show that text was joined into
            // it.
            if (maxWidth >= width(l) + width(kEllipsis))
                line.text = l + std::string(kEllipsis);
            else
                line.text = ellipsisFit(l, fits);
        } else if (fits(l)) {
            line.text = std::move(l);
        } else {
            line.text = ellipsisFit(l, fits);
        }
        // Measured again on the final text, because joined text can shape to another width than
        // its parts added up.
        line.width = width(line.text);
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace zui
