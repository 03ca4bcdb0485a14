// Scroll targets, the per-frame glide towards them, and bringing nodes into view.
#include <algorithm>
#include <cmath>

#include "ui/ui.h"

namespace zui {

namespace {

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

void Ui::animateScroll() {
    for (Node* n : scrollContainers) {
        NodeState& st = state(n->id);
        float const ny = approach(st.scrollY, st.targetScrollY, dt, 16);
        float const nx = approach(st.scrollX, st.targetScrollX, dt, 16);
        if (std::fabs(ny - st.targetScrollY) > 0.25f || std::fabs(nx - st.targetScrollX) > 0.25f) {
            st.scrollY = ny;
            st.scrollX = nx;
            animating = true;
            redrawRequested = true;
        } else {
            if (nx != st.scrollX || ny != st.scrollY || st.scrollX != st.targetScrollX || st.scrollY != st.targetScrollY)
                redrawRequested = true;
            st.scrollX = st.targetScrollX;
            st.scrollY = st.targetScrollY;
        }
    }
}

void Ui::scrollIntoView(std::string_view id) {
    Node* node = find(id);
    if (!node) return;
    Node* c = node->parent;
    while (c && !isScroll(c->style.overflow)) c = c->parent;
    if (!c) return;
    float const m = 24 * scale;
    NodeState& st = state(c->id);
    if (c->style.overflow == Overflow::ScrollY) {
        float t = st.targetScrollY;
        float const top = node->rect.y - c->rect.y - m;
        float const bottom = node->rect.y + node->rect.h - c->rect.y + m;
        if (t > top) t = std::max(top, 0.0f);
        else if (bottom > t + c->rect.h) t = bottom - c->rect.h;
        st.targetScrollY = std::clamp(t, 0.0f, std::max(c->contentHeight - c->rect.h, 0.0f));
    } else {
        float t = st.targetScrollX;
        float const left = node->rect.x - c->rect.x - m;
        float const right = node->rect.x + node->rect.w - c->rect.x + m;
        if (t > left) t = std::max(left, 0.0f);
        else if (right > t + c->rect.w) t = right - c->rect.w;
        st.targetScrollX = std::clamp(t, 0.0f, std::max(c->contentWidth - c->rect.w, 0.0f));
    }
    redrawRequested = true;
}

} // namespace zui
