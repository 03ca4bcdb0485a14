#pragma once
// One line shortened in its middle, for ids: their start says what kind they are and
// their end tells one from the next, so both stay and the ellipsis takes the middle.
#include <functional>
#include <string>
#include <string_view>

namespace zui {

// The text when it fits maxWidth; otherwise its widest start + ellipsis + end that fits,
// the kept code points split about evenly (the start gets the odd one). Cuts fall between
// code points only; the ellipsis alone when nothing more fits.
std::string middleCut(std::string_view text, float maxWidth, std::function<float(std::string_view)> const& width);

} // namespace zui
