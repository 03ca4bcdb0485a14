// A font-free text measure: every code point has the same advance. Lets layout run
// headless (tests, automation without font files) with the wrapping rules of real text.
#include <cmath>
#include <string>

#include "ui/text_measure.h"
#include "ui/utf8.h"

namespace zui {

namespace {

using WidthFn = std::function<float(std::string_view)>;

// Sizes are rounded to whole pixels and never fall below 1, so text cannot shrink to no width.
float wholePx(float px) {
    float const r = std::round(px);
    return r < 1 ? 1 : r;
}

std::string ellipsisFit(std::string_view s, float maxWidth, WidthFn const& W) {
    // An ellipsis already at the end is taken off first, or the result could show two in a row.
    if (s.size() >= 3 && s.substr(s.size() - 3) == kEllipsis) s.remove_suffix(3);
    std::size_t lo = 0, hi = utf8Length(s);
    while (lo < hi) {
        // Finds the longest prefix that fits together with the ellipsis. Rounding mid up matters:
        // with lo = 4 and hi = 5, rounding down would test 4 again and never finish.
        std::size_t const mid = (lo + hi + 1) / 2;
        std::string probe(s.substr(0, utf8Offset(s, mid)));
        probe += kEllipsis;
        if (maxWidth >= W(probe)) lo = mid;
        else hi = mid - 1;
    }
    std::string prefix(s.substr(0, utf8Offset(s, lo)));
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return prefix + std::string(kEllipsis);
}

// Splits at line feeds and spaces, folds lines beyond the limit into the last one, then fits and
// measures each line. Empty text still gives one empty line, and a final line feed adds another.
std::vector<TextLine> wrapWith(std::string_view text, float maxWidth, int maxLines, WidthFn const& W) {
    auto fits = [&](std::string_view s) { return maxWidth >= W(s); };
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t const nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string cur;
        std::size_t p = 0;
        while (p <= para.size()) {
            std::size_t const sp = para.find(' ', p);
            std::string_view word = para.substr(p, sp == std::string_view::npos ? std::string_view::npos : sp - p);
            // After the last word p goes one past the end, which stops the loop. Empty words are
            // skipped, so leading and repeated spaces disappear.
            p = sp == std::string_view::npos ? para.size() + 1 : sp + 1;
            if (word.empty()) continue;
            if (cur.empty()) cur = word;
            else {
                std::string cand = cur + " " + std::string(word);
                if (fits(cand)) cur = std::move(cand);
                else {
                    lines.push_back(std::move(cur));
                    cur = word;
                }
            }
            if (maxWidth > 0) {
                // Cuts a word wider than the line into pieces. At 8 pixels per code point and a
                // maxWidth of 40, twelve letters give two lines of five, and the last two stay in
                // cur, where the next word may join them. Since lo starts at 1, each round removes
                // at least one code point and the loop ends even when a single one is too wide.
                while (!cur.empty() && !fits(cur) && utf8Length(cur) >= 2) {
                    std::size_t const n = utf8Length(cur);
                    std::size_t lo = 1, hi = n - 1;
                    while (lo < hi) {
                        std::size_t const mid = (lo + hi + 1) / 2;
                        if (fits(std::string_view(cur).substr(0, utf8Offset(cur, mid)))) lo = mid;
                        else hi = mid - 1;
                    }
                    std::size_t const cut = utf8Offset(cur, lo);
                    lines.push_back(cur.substr(0, cut));
                    cur.erase(0, cut);
                }
            }
        }
        lines.push_back(std::move(cur));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    bool truncated = false;
    // With maxLines 2 and four lines, the second, third and fourth become one long line, which is
    // then shortened with an ellipsis.
    if (maxLines >= 1 && lines.size() > static_cast<std::size_t>(maxLines)) {
        std::string joined = lines[static_cast<std::size_t>(maxLines) - 1];
        for (std::size_t i = static_cast<std::size_t>(maxLines); i < lines.size(); ++i) {
            if (!joined.empty() && !lines[i].empty()) joined += ' ';
            joined += lines[i];
        }
        lines.resize(static_cast<std::size_t>(maxLines));
        lines.back() = std::move(joined);
        truncated = true;
    }
    std::vector<TextLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string const& l = lines[i];
        std::string t;
        if (truncated && i + 1 == lines.size()) {
            if (maxWidth >= W(l) + W(kEllipsis)) t = l + std::string(kEllipsis);
            else t = ellipsisFit(l, maxWidth, W);
        } else if (fits(l)) {
            t = l;
        } else {
            // Reached when a line could not be cut to fit, such as a single code point wider than
            // maxWidth, or any word when maxWidth is 0.
            t = ellipsisFit(l, maxWidth, W);
        }
        float const w = W(t);
        out.push_back(TextLine{std::move(t), w});
    }
    return out;
}

} // namespace

TextMeasure fixedAdvanceMeasure(float advance, float lineFactor) {
    TextMeasure m;
    auto width = [advance](std::string_view text, int, float px) {
        // Five code points at advance 0.5 and 15 px make 37.5, rounded up to 38. The font number
        // plays no part.
        return std::ceil(static_cast<float>(utf8Length(text)) * advance * wholePx(px));
    };
    m.width = width;
    m.lineHeight = [lineFactor](int, float px) { return std::round(lineFactor * wholePx(px)); };
    // The width function is captured by copy, so the measure does not depend on this call's
    // locals.
    m.wrap = [width](std::string_view text, int font, float px, float maxWidth, int maxLines) {
        return wrapWith(text, maxWidth, maxLines, [&](std::string_view s) { return width(s, font, px); });
    };
    return m;
}

} // namespace zui
