#include "ui/middle_cut.h"

#include "ui/utf8.h"

namespace zui {

namespace {

// The first `head` and last `tail` code points of text (of n in all) around an ellipsis;
// a space beside the ellipsis would read as a gap in the id, so it goes.
std::string joined(std::string_view text, std::size_t n, std::size_t head, std::size_t tail) {
    std::string_view start = text.substr(0, utf8Offset(text, head));
    std::string_view end = text.substr(utf8Offset(text, n - tail));
    while (!start.empty() && start.back() == ' ') start.remove_suffix(1);
    while (!end.empty() && end.front() == ' ') end.remove_prefix(1);
    std::string out;
    out.reserve(start.size() + kEllipsis.size() + end.size());
    out.append(start);
    out.append(kEllipsis);
    out.append(end);
    return out;
}

} // namespace

std::string middleCut(std::string_view text, float maxWidth, std::function<float(std::string_view)> const& width) {
    if (maxWidth >= width(text)) return std::string(text);
    const std::size_t n = utf8Length(text);
    // k code points kept in all; one more never makes the line narrower.
    auto probe = [&](std::size_t k) { return joined(text, n, (k + 1) / 2, k / 2); };
    std::size_t lo = 0, hi = n == 0 ? 0 : n - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (maxWidth >= width(probe(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return probe(lo);
}

} // namespace zui
