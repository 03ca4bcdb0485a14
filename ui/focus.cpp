// Keyboard and gamepad focus: setting it, keeping it alive across rebuilds, modal
// trapping, Tab order and spatial navigation.
#include <algorithm>
#include <cmath>

#include "ui/ui.h"

namespace zui {

namespace {

bool inside(Node const* n, Node const* container) {
    for (Node const* a = n; a; a = a->parent)
        if (a == container) return true;
    return false;
}

// The container path of an id: everything before its last "/", with the "/" kept, so
// that "root/list/x" matches "root/list/y" but never "root/listing/y".
std::string containerPrefix(std::string const& id) {
    auto const slash = id.rfind('/');
    if (slash == std::string::npos) return id + "/";
    return id.substr(0, slash + 1);
}

// The vertical scroll container a node scrolls with, if any.
Node const* verticalScroller(Node const* n) {
    for (Node const* a = n->parent; a; a = a->parent)
        if (a->style.overflow == Overflow::ScrollY) return a;
    return nullptr;
}

// The cell of a virtual grid a node lies in: the grid's item wrapper that holds it.
Node const* gridCell(Node const* n) {
    for (Node const* a = n; a && a->parent; a = a->parent)
        if (a->parent->kind == NodeKind::Grid) return a;
    return nullptr;
}

// Whether two cells of the same grid lie on one of its rows: the grid places every cell of
// a row at the same top.
bool sameGridRow(Node const* a, Node const* b) {
    return a->parent == b->parent && std::fabs(a->rect.y - b->rect.y) <= 0.5f;
}

} // namespace

void Ui::setFocus(Node* node) {
    if (!node) return;
    if (node->id == focusId) {
        redrawRequested = true;
        return;
    }
    // Moved on: what a stand-in held the focus for no longer gets it back.
    focusHeldFor_.clear();
    focusStandIn_.clear();
    focusId = node->id;
    // Notices make room for the focus where it goes, and one that waited for the room the
    // focus left shows: they are built and placed again (what a placement held back stays
    // hidden until they are built anew).
    if (!movableNotices.empty()) rebuildRequested = true;
    for (Node* a = node->parent; a; a = a->parent)
        if (a->focusScope) state(a->id).rememberedFocus = node->id;
    tooltipSinceMs = nowMs;
    if (node->extrasOrEmpty().onFocus) {
        auto cb = node->extrasOrEmpty().onFocus;
        cb();
    }
    if (!tooltipText(node).empty()) after(0.65, [this] { redrawRequested = true; });
    redrawRequested = true;
}

namespace {

Node* standInOf(Node* n, std::string const& id) {
    if (std::ranges::find(n->extrasOrEmpty().holdsFocusOf, id) != n->extrasOrEmpty().holdsFocusOf.end()) return n;
    for (auto& c : n->children)
        if (Node* found = standInOf(c.get(), id)) return found;
    return nullptr;
}

} // namespace

void Ui::holdFocusFor(Node* standIn, std::string_view siblingId) {
    if (!standIn || !standIn->parent) return;
    standIn->extras().holdsFocusOf.push_back(standIn->parent->id + "/" + std::string(siblingId));
}

// The focused control gone from the tree: a stand-in built in its place takes the focus, and
// the control back in the tree takes it back from the stand-in.
void Ui::passFocusToStandIn() {
    if (focusId.empty() || find(focusId)) return;
    if (focusId == focusStandIn_) {
        if (Node* back = find(focusHeldFor_)) setFocus(back);
        return;
    }
    Node* standIn = standInOf(overlay.get(), focusId);
    if (!standIn) standIn = standInOf(root.get(), focusId);
    if (!standIn) return;
    std::string const heldFor = focusId;
    setFocus(standIn);
    focusHeldFor_ = heldFor;
    focusStandIn_ = standIn->id;
}

void Ui::focus(std::string_view id) {
    if (Node* n = find(id)) {
        setFocus(n);
        scrollIntoView(id);
    } else {
        pendingFocusId.assign(id);
    }
}

void Ui::ensureFocus() {
    if (!pendingFocusId.empty()) {
        if (Node* p = find(pendingFocusId)) {
            std::string const id = pendingFocusId;
            pendingFocusId.clear();
            setFocus(p);
            scrollIntoView(id);
        }
    }
    passFocusToStandIn();
    Node* m = activeModal();
    Node* c = focusId.empty() ? nullptr : find(focusId);
    std::vector<Node*> candidates;
    bool const standsIn = c && c->id == focusStandIn_;
    if (c && (c->focusable || standsIn) && !c->disabled) {
        if (!m || inside(c, m)) return;
        collectFocusable(m, candidates);
    } else if (m) {
        collectFocusable(m, candidates);
    } else {
        collectFocusable(root.get(), candidates);
        if (candidates.empty()) collectFocusable(overlay.get(), candidates);
    }
    if (candidates.empty()) {
        focusId.clear();
        return;
    }
    Node* choice = nullptr;
    if (!focusId.empty()) {
        std::string const prefix = containerPrefix(focusId);
        for (Node* n : candidates)
            if (n->id.starts_with(prefix)) {
                choice = n;
                break;
            }
    }
    if (!choice)
        for (Node* n : candidates)
            if (n->selected) {
                choice = n;
                break;
            }
    if (!choice) choice = candidates.front();
    setFocus(choice);
}

void Ui::tabFocus(bool backwards) {
    Node* scope = activeModal();
    if (!scope) scope = root.get();
    std::vector<Node*> candidates;
    collectFocusable(scope, candidates);
    if (candidates.empty()) return;
    std::size_t const n = candidates.size();
    std::size_t target = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (candidates[i]->id == focusId) {
            target = backwards ? (i + n - 1) % n : (i + 1) % n;
            break;
        }
    }
    Node* t = candidates[target];
    setFocus(t);
    scrollIntoView(t->id);
}

void Ui::moveFocus(int dx, int dy) {
    Node* m = activeModal();
    std::vector<Node*> all, candidates;
    collectFocusable(overlay.get(), all);
    collectFocusable(root.get(), all);
    for (Node* n : all)
        if (!m || inside(n, m)) candidates.push_back(n);
    if (candidates.empty()) return;
    Node* c = focusId.empty() ? nullptr : find(focusId);
    if (!c || (m && !inside(c, m))) {
        setFocus(candidates.front());
        scrollIntoView(candidates.front()->id);
        return;
    }
    Rect const cr = screenRect(c);
    float const cx = cr.x + cr.w / 2, cy = cr.y + cr.h / 2;
    // Up and Down keep to the content the focus scrolls with, also to the part of it below
    // or above the view, before anything beside it: a side column whose controls happen to
    // lie lower on screen must not win over the next row of a page. Out of that content
    // they go only to what lies above or below it; the side column is Left and Right's.
    Node const* scroller = dx == 0 ? verticalScroller(c) : nullptr;
    Rect const sr = scroller ? screenRect(scroller) : Rect{};
    // Left and Right in a grid keep to the focused cell's row, as Up and Down keep to the
    // grid's content: at the row's end the focus stays, instead of leaving for whatever
    // lies beyond the grid (the page's header, the sort order) and scrolling the grid away.
    // Left at the row's start leaves the grid for what lies wholly to its left (the rail),
    // the way Right from there came in; inside a dialog it stays, as a dialog's grid
    // is all the dialog offers there.
    Node const* cell = dx != 0 ? gridCell(c) : nullptr;
    float const cellLeft = cell ? screenRect(cell).x : 0;
    auto const search = [&](bool rowOnly) {
        Node* found = nullptr;
        Node* foundOutside = nullptr;
        float bestScore = 1e30f, bestOutsideScore = 1e30f;
        for (Node* h : candidates) {
            if (h == c || inside(h, c) || inside(c, h)) continue;
            Rect const r = screenRect(h);
            if (cell) {
                Node const* other = gridCell(h);
                bool const fits = rowOnly ? other && sameGridRow(cell, other)
                                          : (!other || other->parent != cell->parent) && r.x + r.w <= cellLeft;
                if (!fits) continue;
            }
            bool const within = !scroller || inside(h, scroller);
            if (!within && std::min(sr.x + sr.w, r.x + r.w) - std::max(sr.x, r.x) <= 0) continue;
            float const hx = r.x + r.w / 2, hy = r.y + r.h / 2;
            float gapLen = 0, cross = 0;
            if (dx != 0) {
                if (dx < 0 ? !(hx < cx - 1) : !(hx > cx + 1)) continue;
                gapLen = dx < 0 ? std::max(0.0f, cr.x - (r.x + r.w)) : std::max(0.0f, r.x - (cr.x + cr.w));
                float const overlap = std::min(cr.y + cr.h, r.y + r.h) - std::max(r.y, cr.y);
                cross = overlap > 0 ? 0 : 2 * std::fabs(hy - cy);
            } else {
                if (dy < 0 ? !(hy < cy - 1) : !(hy > cy + 1)) continue;
                gapLen = dy < 0 ? std::max(0.0f, cr.y - (r.y + r.h)) : std::max(0.0f, r.y - (cr.y + cr.h));
                float const overlap = std::min(cr.x + cr.w, r.x + r.w) - std::max(r.x, cr.x);
                cross = overlap > 0 ? 0.1f * std::fabs(r.x - cr.x) : 2 * std::fabs(hx - cx);
            }
            float const score = cross + gapLen + 0.01f * std::hypot(hx - cx, hy - cy);
            if (within && score < bestScore) {
                bestScore = score;
                found = h;
            } else if (!within && score < bestOutsideScore) {
                bestOutsideScore = score;
                foundOutside = h;
            }
        }
        return found ? found : foundOutside;
    };
    Node* chosen = search(true);
    bool const leavesGrid = !chosen && cell && dx < 0 && !m;
    if (leavesGrid) chosen = search(false);
    if (!chosen) {
        // Nothing that way: the focus stays, and comes back into view where the wheel left
        // it out of it, so the key shows the player where the focus is.
        scrollIntoView(c->id);
        return;
    }
    Node* target = chosen;
    Node* scope = chosen->parent;
    while (scope && !scope->focusScope) scope = scope->parent;
    if (scope && !inside(c, scope)) {
        // Out of a grid sideways the group is entered at its selected member, the rail's
        // entry of the page shown, before the one focused there last.
        Node* selected = nullptr;
        if (leavesGrid) {
            std::vector<Node*> members;
            collectFocusable(scope, members);
            for (Node* n : members)
                if (n->selected) {
                    selected = n;
                    break;
                }
        }
        NodeState const* st = findState(scope->id);
        if (selected) {
            target = selected;
        } else if (st && !st->rememberedFocus.empty()) {
            Node* r = find(st->rememberedFocus);
            if (r && r->focusable && inside(r, scope)) target = r;
        }
    }
    setFocus(target);
    scrollIntoView(target->id);
}

} // namespace zui
