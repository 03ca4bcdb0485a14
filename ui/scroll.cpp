// Scroll targets, the per-frame glide towards them, and bringing nodes into view.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

namespace {

// The covering boxes shown that no placing moves clear of the focus: all but the notices.
std::vector<Rect> coversThatStay(Ui const& ui) {
    std::vector<Rect> out;
    for (std::string const& id : ui.focusCovers) {
        if (std::ranges::find(ui.movableNotices, id) != ui.movableNotices.end()) continue;
        Node const* n = ui.find(id);
        if (n && n->opacity > 0.01f) out.push_back(ui.screenRect(n));
    }
    return out;
}

bool canScrollY(Node const* n) { return n->style.overflow == Overflow::ScrollY && n->contentHeight > n->rect.h + 0.5f; }
bool canScrollX(Node const* n) { return n->style.overflow == Overflow::ScrollX && n->contentWidth > n->rect.w + 0.5f; }

} // namespace

bool Ui::scrollBy(Node* node, float dx, float dy) {
    for (Node* n = node; n; n = n->parent) {
        if (canScrollY(n)) {
            NodeState& st = state(n->id);
            if (dy != 0) st.targetScrollY = std::min(std::max(st.targetScrollY + dy, 0.0f), n->contentHeight - n->rect.h);
        } else if (canScrollX(n)) {
            if (dx != 0 || dy != 0) {
                NodeState& st = state(n->id);
                float const amount = dx != 0 ? dx : dy;
                st.targetScrollX = std::min(std::max(st.targetScrollX + amount, 0.0f), n->contentWidth - n->rect.w);
            }
        } else {
            continue;
        }
        lastScrollMs = nowMs;
        redrawRequested = true;
        return true;
    }
    return false;
}

bool Ui::scrollLargestTo(float y) {
    Node* best = nullptr;
    float bestArea = -1;
    for (Node* n : scrollContainers) {
        if (!canScrollY(n)) continue;
        float const area = n->rect.w * n->rect.h;
        if (area > bestArea) {
            best = n;
            bestArea = area;
        }
    }
    if (!best) return false;
    float const overhang = best->contentHeight - best->rect.h;
    float const t = y < 0 ? overhang : std::min(std::max(y * scale, 0.0f), overhang);
    NodeState& st = state(best->id);
    st.scrollY = t;
    st.targetScrollY = t;
    layoutDirty = true;
    redrawRequested = true;
    return true;
}

void Ui::scrollTo(std::string_view id, float y, bool animate) {
    NodeState& st = state(id);
    st.targetScrollY = std::max(0.0f, y * scale);
    if (!animate) st.scrollY = st.targetScrollY;
    redrawRequested = true;
}

bool Ui::animateScroll() {
    bool moved = false;
    for (Node* n : scrollContainers) {
        NodeState& st = state(n->id);
        float const ny = approach(st.scrollY, st.targetScrollY, dt, 16);
        float const nx = approach(st.scrollX, st.targetScrollX, dt, 16);
        if (std::fabs(ny - st.targetScrollY) > 0.25f || std::fabs(nx - st.targetScrollX) > 0.25f) {
            moved = moved || ny != st.scrollY || nx != st.scrollX;
            st.scrollY = ny;
            st.scrollX = nx;
            animating = true;
            redrawRequested = true;
        } else {
            if (nx != st.scrollX || ny != st.scrollY || st.scrollX != st.targetScrollX || st.scrollY != st.targetScrollY) {
                redrawRequested = true;
                moved = moved || st.scrollX != st.targetScrollX || st.scrollY != st.targetScrollY;
            }
            st.scrollX = st.targetScrollX;
            st.scrollY = st.targetScrollY;
        }
    }
    return moved;
}

void Ui::keepFocusClearOf(Node const* node) {
    if (node) focusCovers.push_back(node->id);
}

std::vector<Rect> Ui::focusCoverRects() const {
    std::vector<Rect> out;
    for (std::string const& id : focusCovers) {
        Node const* n = find(id);
        if (!n || n->opacity <= 0.01f) continue;
        std::size_t const first = out.size();
        // A stack of notices covers each place it shows in, its rows there together.
        std::vector<std::pair<float, float>> places;
        for (auto const& c : n->children) {
            auto const corner = std::ranges::find(noticeCorners, c->id, &std::pair<std::string, std::pair<float, float>>::first);
            if (c->opacity <= 0.01f || corner == noticeCorners.end()) continue;
            Rect const r = screenRect(c.get());
            auto const place = std::ranges::find(places, corner->second);
            if (place == places.end()) {
                places.push_back(corner->second);
                out.push_back(r);
                continue;
            }
            Rect& k = out[first + static_cast<std::size_t>(place - places.begin())];
            k = unite(k, r);
        }
        if (out.size() == first) out.push_back(screenRect(n));
    }
    return out;
}

float Ui::coveredRoom(Node const* c) const {
    if (c->style.overflow != Overflow::ScrollY || focusCovers.empty()) return 0;
    Rect const sc = screenRect(c);
    float room = 0;
    for (Rect const& o : focusCoverRects()) {
        bool const across = o.x < sc.x + sc.w && o.x + o.w > sc.x;
        float const top = o.y - sc.y;
        // Only a box over the lower part: one over the top is cleared by scrolling up.
        if (across && top < sc.h && o.y + o.h > sc.y && top > sc.h / 2) room = std::max(room, sc.h - top);
    }
    return room;
}

void Ui::scrollIntoView(std::string_view id) {
    Node* node = find(id);
    if (!node) return;
    if (node->revealsParent && node->parent) node = node->parent;
    float const m = 24 * scale;
    // The ring is drawn around the node: it too stays off the covering boxes.
    Theme const& th = theme();
    float const ring = (th.focusRingOffset + th.focusRingWidth) * scale;
    std::vector<Rect> const covers = focusCoverRects();
    Rect const shown = screenRect(node);
    float shiftX = 0;
    // What of the node each container out from it still has to show, in that container's
    // layout space. Every scroll container on the way adjusts its own axis, so a tile in a
    // sideways strip on a page is brought into view on both.
    Rect r = node->rect;
    bool moved = false;
    for (Node* c = node->parent; c; c = c->parent) {
        if (!isScroll(c->style.overflow)) continue;
        NodeState& st = state(c->id);
        if (c->style.overflow == Overflow::ScrollY) {
            // The band of the container, from its top, that no covering box hides where the
            // node is.
            Rect const sc = screenRect(c);
            float const nx = shown.x + shiftX - ring, nw = shown.w + 2 * ring;
            auto band = [&](std::vector<Rect> const& boxes) {
                float lo = 0, hi = c->rect.h;
                for (Rect const& o : boxes) {
                    bool const across = o.x < nx + nw && o.x + o.w > nx;
                    float const top = o.y - sc.y, bottom = o.y + o.h - sc.y;
                    if (!across || bottom <= 0 || top >= c->rect.h) continue;
                    if (top + bottom >= c->rect.h) hi = std::min(hi, top);
                    else lo = std::max(lo, bottom);
                }
                return std::pair{lo, hi};
            };
            auto [lo, hi] = band(covers);
            // Notices are placed once the focus comes to rest, and move or wait where they
            // would lie over it: where the room they leave cannot hold the node whole, only
            // the boxes that stay where they are count, so that notices never push it past
            // the window's edge.
            if (r.h + 2 * m > hi - lo) std::tie(lo, hi) = band(coversThatStay(*this));
            // What fits the room but not with the usual margins comes whole into its middle.
            float const margin = r.h + 2 * m > hi - lo && r.h <= hi - lo ? (hi - lo - r.h) / 2 : m;
            float t = st.targetScrollY;
            float const toTop = r.y - c->rect.y - margin - lo;
            float const toBottom = r.y + r.h - c->rect.y + margin - hi;
            // What is taller than the room shows its top, from wherever it is reached: a
            // tile's artwork stays whole above its caption, a long box shows its start.
            if (t > toTop || toBottom > toTop) t = std::max(toTop, 0.0f);
            else if (toBottom > t) t = toBottom;
            float const most = std::max(c->contentHeight - c->rect.h, 0.0f) + coveredRoom(c);
            st.targetScrollY = std::clamp(t, 0.0f, most);
            r.y -= st.targetScrollY;
        } else {
            float t = st.targetScrollX;
            float const left = r.x - c->rect.x - m;
            float const right = r.x + r.w - c->rect.x + m;
            if (t > left) t = std::max(left, 0.0f);
            else if (right > t + c->rect.w) t = right - c->rect.w;
            float const before = st.scrollX;
            st.targetScrollX = std::clamp(t, 0.0f, std::max(c->contentWidth - c->rect.w, 0.0f));
            shiftX += before - st.targetScrollX;
            r.x -= st.targetScrollX;
        }
        r = intersect(r, c->rect);
        moved = true;
    }
    if (moved) redrawRequested = true;
}

} // namespace zui
