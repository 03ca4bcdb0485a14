#pragma once
// Titles that keep their words whole. A long title in a narrow column would otherwise be cut
// inside its words ("Sky / forge"): it is set a step smaller instead, as long as its longest
// word is wider than its line, down to a least size; a word still too wide there ends in an
// ellipsis on a line of its own.
#include <string_view>
#include <vector>

#include "ui/fonts.h"
#include "ui/text_measure.h"

namespace zui {

struct Node;

// The pixel size a text is set at in lines of maxWidth: px, or the first of the smaller
// steps (each an eighth of px less) at which its longest word fits, never below leastPx.
float wholeWordSize(TextMeasure const& tm, std::string_view text, int font, float px, float leastPx, float maxWidth);

// Its lines at px, broken between words only; a word wider than maxWidth is shortened with
// an ellipsis. maxLines 0 or less: no limit; past the limit the last line ends in an ellipsis.
std::vector<TextLine> wholeWordLines(TextMeasure const& tm, std::string_view text, int font, float px, float maxWidth,
                                     int maxLines);

// Makes a text node keep whole words, set no smaller than leastSize (logical pixels).
void keepWholeWords(Node* text, float leastSize);

} // namespace zui
