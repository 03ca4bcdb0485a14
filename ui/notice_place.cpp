// Where notices go: out from over an open dialog and a focused control they would hide,
// to the nearest place that is free, or nowhere until there is one.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

namespace {

// Logical px: the gap kept to a dialog and to a control, and the least margin to the
// window's edges once the usual corner is taken.
constexpr float kGap = 10, kTightMargin = 8;

bool overlaps(Rect const& a, Rect const& b) {
    Rect const both = intersect(a, b);
    return both.w > 0.5f && both.h > 0.5f;
}

Rect grown(Rect const& r, float by) { return Rect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

void shift(Node* n, float dx, float dy) {
    n->rect.x += dx;
    n->rect.y += dy;
    for (auto const& c : n->children) shift(c.get(), dx, dy);
}

// A control that a vertical scroller around it can still bring out from under the notice
// (the focus moves scroll it clear, Ui::scrollIntoView): the notice needs not move for it.
bool scrollsClear(Node const* n) {
    for (Node const* a = n->parent; a; a = a->parent)
        if (a->style.overflow == Overflow::ScrollY && a->contentHeight > a->rect.h + 0.5f) return true;
    return false;
}

// The controls of a modal view, each whole; a box laid over the whole view to catch clicks
// beside its panel is no control.
void collectControls(Ui const& ui, Node const* n, std::vector<Rect>& out) {
    if (n->opacity <= 0.01f) return;
    Style const& s = n->style;
    bool const backdrop = s.absolute && s.left == 0 && s.top == 0 && s.right == 0 && s.bottom == 0;
    if (n->isInteractive() && !backdrop && n->rect.w > 0 && n->rect.h > 0) {
        out.push_back(ui.screenRect(n));
        return;
    }
    for (auto const& c : n->children) collectControls(ui, c.get(), out);
}

// A page's headings: what a notice had better leave readable when there is room for it
// elsewhere (the text of a big, bold line).
constexpr float kHeadingSize = 18;

void collectHeadings(Ui const& ui, Node const* n, std::vector<Rect>& out) {
    if (n->opacity <= 0.01f) return;
    if (n->kind == NodeKind::Text && !n->text.empty() && n->fontSize >= kHeadingSize && n->font >= kFontSemiBold &&
        ui.showsAny(n)) {
        out.push_back(ui.screenRect(n));
        return;
    }
    for (auto const& c : n->children) collectHeadings(ui, c.get(), out);
}

} // namespace

void Ui::placeClearOfDialogs(Node const* node) {
    if (!node) return;
    keepFocusClearOf(node);
    movableNotices.push_back(node->id);
}

bool Ui::noticeHeld(std::string_view id) const { return std::ranges::find(heldNotices, id) != heldNotices.end(); }

void Ui::placeNotices() {
    heldNotices.clear();
    if (movableNotices.empty()) return;
    float const W = static_cast<float>(width), H = static_cast<float>(height);
    float const gap = kGap * scale;
    // What the notices must leave free: a dialog's panel whole, or, for a modal view that
    // fills the window (the media lightbox), its controls; and the focused control with its
    // ring while the ring is shown.
    std::vector<Rect> keepFree;
    if (Node const* m = activeModal()) {
        Rect const mr = screenRect(m);
        if (mr.w >= W - 1 && mr.h >= H - 1) collectControls(*this, m, keepFree);
        else keepFree.push_back(mr);
    }
    if (inputMode != InputMode::Pointer && !focusId.empty())
        if (Node const* f = find(focusId); f && !scrollsClear(f)) {
            Theme const& th = theme();
            keepFree.push_back(grown(screenRect(f), (th.focusRingOffset + th.focusRingWidth) * scale));
        }
    // Under a dialog's scrim the page is not being read.
    std::vector<Rect> headings;
    if (!activeModal()) collectHeadings(*this, root.get(), headings);
    for (std::string const& id : movableNotices) {
        Node* n = find(id);
        if (!n || n->rect.w <= 0 || n->rect.h <= 0) continue;
        Rect const r = n->rect;
        auto inWindow = [&](float x, float y) {
            return x >= -0.5f && y >= -0.5f && x + r.w <= W + 0.5f && y + r.h <= H + 0.5f;
        };
        auto clearOf = [&](std::vector<Rect> const& boxes, float x, float y, float margin) {
            Rect const at{x, y, r.w, r.h};
            return std::ranges::none_of(boxes, [&](Rect const& k) { return overlaps(at, grown(k, margin)); });
        };
        auto freeAt = [&](float x, float y) { return inWindow(x, y) && clearOf(keepFree, x, y, gap); };
        // Headings under the usual place are left to be read when another place is free of
        // them too; a dialog and the focus always are.
        auto freeOfAllAt = [&](float x, float y) { return freeAt(x, y) && clearOf(headings, x, y, 0); };
        if (freeOfAllAt(r.x, r.y)) continue;
        // The places to try: the usual corner's column and row, the other edges at the least
        // margin, and every side of what must stay free; the nearest free one wins.
        float const tight = kTightMargin * scale;
        std::vector<float> xs{r.x, W - tight - r.w, tight}, ys{r.y, H - tight - r.h, tight, H - r.y - r.h};
        for (Rect const& k : keepFree) {
            xs.push_back(k.x + k.w + gap);
            xs.push_back(k.x - gap - r.w);
            ys.push_back(k.y + k.h + gap);
            ys.push_back(k.y - gap - r.h);
        }
        for (Rect const& k : headings) {
            ys.push_back(k.y + k.h);
            ys.push_back(k.y - r.h);
        }
        float bestX = r.x, bestY = r.y, best = std::numeric_limits<float>::infinity();
        auto nearest = [&](auto const& free) {
            for (float x : xs)
                for (float y : ys) {
                    float const d = std::fabs(x - r.x) + std::fabs(y - r.y);
                    if (d < best && free(x, y)) {
                        best = d;
                        bestX = x;
                        bestY = y;
                    }
                }
        };
        nearest(freeOfAllAt);
        if (!std::isfinite(best) && freeAt(r.x, r.y)) continue;
        if (!std::isfinite(best)) nearest(freeAt);
        if (std::isfinite(best)) {
            shift(n, bestX - r.x, bestY - r.y);
        } else {
            // Nowhere to go: it waits, drawn nowhere, while the dialog or the control needs
            // the room (its owner keeps its time running only while it shows).
            n->opacity = 0;
            heldNotices.push_back(id);
        }
    }
}

} // namespace zui
