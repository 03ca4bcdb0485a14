#include "ui/kept_bar.h"

#include <algorithm>

#include "ui/ui.h"
#include "ui/usable_part.h"

namespace zui {

namespace {

// Logical pixels: the bar is this wide, this far in from the scroller's right edge, and its
// track stops this far short of the top and bottom edges.
constexpr float kBarWidth = 3;
constexpr float kBarInset = 6;
constexpr float kTrackEnds = 4;
constexpr float kLeastThumb = 32;

} // namespace

bool keepsBarShown(Node const& n) {
    return n.marksMore && n.style.overflow == Overflow::ScrollY && n.contentHeight > n.rect.h + 1;
}

Rect verticalBarThumb(Node const& n, Rect const& box, float scrollY, float s) {
    float const track = box.h - 2 * kTrackEnds * s;
    float const h = n.rect.h;
    float const m = std::max(track * h / n.contentHeight, kLeastThumb * s);
    float const y = box.y + kTrackEnds * s + (track - m) * (scrollY / std::max(n.contentHeight - h, 1.0f));
    return Rect{box.x + box.w - kBarInset * s, y, kBarWidth * s, m};
}

Rect keptBarTrack(Ui const& ui, Node const* n) {
    if (!keepsBarShown(*n)) return {};
    float const s = ui.scale;
    Rect const box = ui.screenRect(n);
    Rect const track{box.x + box.w - kBarInset * s, box.y + kTrackEnds * s, kBarWidth * s, box.h - 2 * kTrackEnds * s};
    return intersect(track, shownPart(ui, n));
}

} // namespace zui
