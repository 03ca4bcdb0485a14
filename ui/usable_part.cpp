#include "ui/usable_part.h"

#include <algorithm>

#include "ui/ui.h"

namespace zui {

Rect shownPart(Ui const& ui, Node const* n) {
    Rect v{0, 0, static_cast<float>(ui.width), static_cast<float>(ui.height)};
    for (Node const* a = n->parent; a; a = a->parent)
        if (a->style.overflow != Overflow::Visible) v = intersect(v, ui.screenRect(a));
    return intersect(v, ui.screenRect(n));
}

bool showsUsablePart(Ui const& ui, Node const* control) {
    // Within half a pixel: a control shown whole may land on a fraction of one.
    constexpr float kRounding = 0.5f;
    Rect const seen = shownPart(ui, control);
    if (seen.w <= kRounding || seen.h <= kRounding) return false;
    float const line = ui.textMeasure.lineHeight(control->font, control->fontSize * ui.scale) / 2;
    Rect const& whole = control->rect;
    return seen.w >= std::min(whole.w, line) - kRounding && seen.h >= std::min(whole.h, line) - kRounding;
}

} // namespace zui
