// Read-only questions about the laid-out trees: drawn positions, visibility, hit
// testing, the active modal, key routing and focus candidates.
#include <algorithm>

#include "ui/ui.h"
#include "ui/usable_part.h"

namespace zui {

namespace {

bool isTarget(Node const* n, int mode) {
    // Such a node is no target itself, but hitNode has already tried its children, which still can
    // be.
    if (n->passThrough || n->disabled) return false;
    if (mode == 0) return n->isInteractive();
    return isScroll(n->style.overflow) || n->clickable || n->focusable;
}

// Node rects hold unscrolled layout positions; sx and sy carry the summed scroll of the ancestors,
// so a node at y 500 under a scroll of 120 is tested at 380.
Node* hitNode(Ui const& ui, Node* n, float x, float y, float sx, float sy, int mode) {
    Rect const& r = n->rect;
    bool const inside = x >= r.x - sx && y >= r.y - sy && x < r.x - sx + r.w && y < r.y - sy + r.h;
    auto tryChildren = [&](float csx, float csy) -> Node* {
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            if (Node* hit = hitNode(ui, it->get(), x, y, csx, csy, mode)) return hit;
        return nullptr;
    };
    // Children may stick out of a box with visible overflow, so they are still tried; any other
    // overflow cuts them off.
    if (!inside) {
        if (n->style.overflow != Overflow::Visible) return nullptr;
        return tryChildren(sx, sy);
    }
    // Added only after the scroller's own test, because its scroll moves its children and not
    // itself.
    if (isScroll(n->style.overflow) && !n->children.empty()) {
        if (NodeState const* st = ui.findState(n->id)) {
            if (n->style.overflow == Overflow::ScrollY) sy += st->scrollY;
            else sx += st->scrollX;
        }
    }
    if (Node* hit = tryChildren(sx, sy)) return hit;
    return isTarget(n, mode) ? n : nullptr;
}

void lastModal(Node* n, Node*& found) {
    // A later modal overwrites an earlier one, so the last in tree order is the active one.
    if (n->modal) found = n;
    for (auto& c : n->children) lastModal(c.get(), found);
}

} // namespace

// Subtracts the current scroll of each scrolling ancestor. The node's own scroll is left out,
// since it moves only its content.
Rect Ui::screenRect(Node const* n) const {
    Rect r = n->rect;
    for (Node const* a = n->parent; a; a = a->parent) {
        if (!isScroll(a->style.overflow)) continue;
        NodeState const* st = findState(a->id);
        if (!st) continue;
        if (a->style.overflow == Overflow::ScrollY) r.y -= st->scrollY;
        else r.x -= st->scrollX;
    }
    return r;
}

// Like screenRect but with the target scroll, so the two differ only while a scroll is gliding.
Rect Ui::restingRect(Node const* n) const {
    Rect r = n->rect;
    for (Node const* a = n->parent; a; a = a->parent) {
        if (!isScroll(a->style.overflow)) continue;
        NodeState const* st = findState(a->id);
        if (!st) continue;
        if (a->style.overflow == Overflow::ScrollY) r.y -= st->targetScrollY;
        else r.x -= st->targetScrollX;
    }
    return r;
}

Rect Ui::visibleRect(Node const* n) const {
    Rect v{0, 0, static_cast<float>(width), static_cast<float>(height)};
    for (Node const* a = n->parent; a; a = a->parent)
        if (a->style.overflow != Overflow::Visible) v = intersect(v, screenRect(a));
    Rect const q = screenRect(n);
    if (n->style.overflow != Overflow::Visible) v = intersect(v, q);
    // Moves the result back from screen to the node's layout space: a visible top at 400, for a
    // node drawn at 380 with rect y 500, becomes 520.
    return Rect{v.x - q.x + n->rect.x, v.y - q.y + n->rect.y, v.w, v.h};
}

bool Ui::showsAny(Node const* n) const {
    Rect const seen = shownPart(*this, n);
    // Slivers of half a pixel or less in either direction do not count as showing.
    return seen.w > 0.5f && seen.h > 0.5f;
}

Node const* Ui::controlNamedBy(Node const* text, Node const* next) const {
    if (text->kind != NodeKind::Text || !next) return nullptr;
    // The control right after it, or the first one just inside what comes after it.
    Node const* control = next->isInteractive() ? next : nullptr;
    // Looks one level deep only; a control nested further down is not found.
    for (std::size_t k = 0; !control && k < next->children.size(); ++k)
        if (next->children[k]->isInteractive()) control = next->children[k].get();
    if (!control) return nullptr;
    bool const named = text->labelsNext || control->extrasOrEmpty().label == text->text;
    return named ? control : nullptr;
}

Node const* Ui::labelledControl(Node const* text) const {
    if (text->kind != NodeKind::Text || !text->parent) return nullptr;
    auto const& siblings = text->parent->children;
    // Stops one short of the end, as the last sibling has nothing after it to name.
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i].get() == text) return controlNamedBy(text, siblings[i + 1].get());
    return nullptr;
}

bool Ui::labelStandsAlone(Node const* text) const {
    Node const* control = labelledControl(text);
    return control && !showsUsablePart(*this, control);
}

Node* Ui::hitTest(float x, float y, int mode) const {
    Node* p = hitNode(*this, overlay.get(), x, y, 0, 0, mode);
    // An open modal ends the search even on a miss, so nothing in the root tree can be hit behind
    // it.
    if (p || activeModal()) return p;
    return hitNode(*this, root.get(), x, y, 0, 0, mode);
}

Node* Ui::activeModal() const {
    Node* found = nullptr;
    lastModal(overlay.get(), found);
    return found;
}

bool Ui::routeKey(InputEvent const& event) {
    Node* m = activeModal();
    Node* f = focusId.empty() ? nullptr : find(focusId);
    Node* start = nullptr;
    if (f) {
        bool inside = !m;
        for (Node* a = f; a && !inside; a = a->parent) inside = a == m;
        // With focus outside the modal, keys start at the modal itself. With neither focus nor
        // modal, start stays null and the key goes unhandled.
        start = inside ? f : m;
    } else {
        start = m;
    }
    for (Node* n = start; n; n = n->parent) {
        // A disabled node is passed over, yet its ancestors still get the key.
        if (!n->extrasOrEmpty().onKey || n->disabled) continue;
        // A copy, so the handler may rebuild or replace its own node's callbacks.
        auto handler = n->extrasOrEmpty().onKey;
        if (handler(event)) {
            redrawRequested = true;
            return true;
        }
    }
    return false;
}

// Collects in tree order, parent before children. A disabled node is left out, but its children
// are still visited.
void Ui::collectFocusable(Node* n, std::vector<Node*>& out) {
    if (n->focusable && !n->disabled) out.push_back(n);
    for (auto& c : n->children) collectFocusable(c.get(), out);
}

} // namespace zui
