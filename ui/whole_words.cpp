/*
 * Picks a font size at which a text's longest word fits its line, and breaks the text into lines
 * at spaces and newlines. Both steps measure through the same TextMeasure and split words with the
 * same helper, so a size found by wholeWordSize lets wholeWordLines keep each word whole, unless
 * the least size was the answer and is still too large. The ellipsis then stands in for what is
 * cut.
 */
#include "ui/whole_words.h"

#include <algorithm>
#include <string>

#include "ui/node.h"
#include "ui/utf8.h"

namespace zui {

namespace {

constexpr int kSteps = 8;

// The views point into text, which must outlive them. Runs of separators give no empty words.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const end = text.find_first_of(" \n", pos);
        std::size_t const stop = end == std::string_view::npos ? text.size() : end;
        if (stop > pos) words.push_back(text.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return words;
}

float longestWord(TextMeasure const& tm, std::string_view text, int font, float px) {
    float widest = 0;
    for (std::string_view word : wordsOf(text)) widest = std::max(widest, tm.width(word, font, px));
    return widest;
}

// The longest start of s that fits with an ellipsis after it, or the ellipsis alone.
std::string withEllipsis(TextMeasure const& tm, std::string_view s, int font, float px, float maxWidth) {
    // Binary search over code points, so a cut can't split a multi-byte character. It relies on a
    // longer start not measuring narrower; lo = 0 leaves the ellipsis alone, even if that is wider
    // than maxWidth.
    std::size_t lo = 0, hi = utf8Length(s);
    std::string probe;
    while (lo < hi) {
        // Rounds up: with lo = 3 and hi = 4, rounding down would give 3 again and loop forever.
        std::size_t const mid = (lo + hi + 1) / 2;
        probe.assign(s.substr(0, utf8Offset(s, mid)));
        probe.append(kEllipsis);
        if (tm.width(probe, font, px) <= maxWidth) lo = mid;
        else hi = mid - 1;
    }
    std::string out(s.substr(0, utf8Offset(s, lo)));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out.append(kEllipsis);
    return out;
}

} // namespace

// With px 24 and leastPx 16 the step is 3: it tries 24, 21 and 18, then returns 16 without
// measuring it.
float wholeWordSize(TextMeasure const& tm, std::string_view text, int font, float px, float leastPx, float maxWidth) {
    if (leastPx >= px) return px;
    float const step = px / kSteps;
    for (float size = px; size > leastPx; size -= step)
        if (longestWord(tm, text, font, size) <= maxWidth) return size;
    return leastPx;
}

std::vector<TextLine> wholeWordLines(TextMeasure const& tm, std::string_view text, int font, float px, float maxWidth,
                                     int maxLines) {
    auto const width = [&](std::string_view s) { return tm.width(s, font, px); };
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t const end = text.find('\n', start);
        std::string_view const paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        std::string line;
        std::vector<std::string_view> const words = wordsOf(paragraph);
        for (std::string_view word : words) {
            if (width(word) > maxWidth) {
                if (!line.empty()) lines.push_back(std::move(line));
                lines.push_back(withEllipsis(tm, word, font, px, maxWidth));
                // The line was moved from above, so it is cleared before the next word starts a
                // fresh one.
                line.clear();
                continue;
            }
            std::string candidate = line;
            if (!candidate.empty()) candidate.push_back(' ');
            candidate.append(word);
            if (line.empty() || width(candidate) <= maxWidth) {
                line = std::move(candidate);
            } else {
                lines.push_back(std::move(line));
                line.assign(word);
            }
        }
        // An empty paragraph keeps its blank line, but one that ended in a shortened word adds
        // nothing more.
        if (!line.empty() || words.empty()) lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (maxLines >= 1 && lines.size() > static_cast<std::size_t>(maxLines)) {
        lines.resize(static_cast<std::size_t>(maxLines));
        std::string& last = lines.back();
        std::string const marked = last + std::string(kEllipsis);
        // The ellipsis is added even when the last line itself fits, because it marks the dropped
        // lines.
        last = width(marked) <= maxWidth ? marked : withEllipsis(tm, last, font, px, maxWidth);
    }
    std::vector<TextLine> out;
    out.reserve(lines.size());
    for (std::string& l : lines) {
        TextLine line;
        line.width = width(l);
        line.text = std::move(l);
        out.push_back(std::move(line));
    }
    return out;
}

void keepWholeWords(Node* text, float leastSize) {
    text->askedFontSize = text->fontSize;
    text->leastFontSize = std::min(leastSize, text->fontSize);
}

} // namespace zui
