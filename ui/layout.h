#pragma once
// The flex-like layout engine: measuring on demand, one line of children per
// container, wrapping rows, absolute children and virtual grids.
#include <vector>

#include "ui/node.h"

namespace zui {

class Ui;

struct LayoutContext {
    Ui* ui = nullptr;
    float scale = 1;
    // Stamps measure results: a subtree is measured once per ancestor that needs its
    // size, so within one pass the same question is answered from the node's memory.
    std::uint64_t pass = 0;
};

struct Size {
    float w = 0, h = 0;
};

struct WrapItem {
    Node* node = nullptr;
    float width = 0, height = 0;
    int line = 0;
};
struct WrapLine {
    float usedWidth = 0, height = 0;
    int count = 0;
};
struct WrapLines {
    std::vector<WrapItem> items;
    std::vector<WrapLine> lines;
    float totalWidth = 0, totalHeight = 0;
};

struct GridMetrics {
    int columns = 1;
    int rows = 0;
    float columnWidth = 1;
    float itemHeight = 0;
    float gap = 0;
    float pitch() const { return gap + itemHeight; }
};

// Preferred size including padding; either available size may be +infinity.
Size measure(LayoutContext& ctx, Node& node, float availW, float availH);
// Places the children of a node whose rect is set, and recurses.
void arrange(LayoutContext& ctx, Node& node);
// Wrapped lines of a text node at its laid-out width.
void setTextLines(LayoutContext& ctx, Node& node);

WrapLines wrapLines(LayoutContext& ctx, Node& node, float availW, float availH);
void arrangeWrap(LayoutContext& ctx, Node& node, float ix, float iy, float iw, float ih);
void arrangeAbsolute(LayoutContext& ctx, Node& node);

// `tallest`: the most a cell may be tall, 0 for no limit (see tallestGridCell).
GridMetrics gridMetrics(Node const& grid, float usableWidth, float scale, float tallest = 0);
// The most a cell whose height follows its width may be tall in this window: a focused
// tile is always brought wholly into view, so none is made taller than the window, less
// the margin kept around a node scrolled into view.
float tallestGridCell(Ui const& ui);
void arrangeGrid(LayoutContext& ctx, Node& grid);
bool gridRangeStale(Ui const& ui, Node const& grid);

// clamp(v, lo, hi): lo when v < lo, else min(v, max(hi, lo)); NaN passes through.
inline float clampLen(float v, float lo, float hi) {
    if (v != v) return v;
    if (v < lo) return lo;
    float top = hi > lo ? hi : lo;
    return v < top ? v : top;
}
inline bool finite(float v) { return v == v && v < 3.0e38f && v > -3.0e38f; }

// A sideways scroller keeps this much (logical pixels) below its content for its bar,
// which is drawn in the lowest of them (ui/draw_walk.cpp): the bar never crosses a caption.
inline constexpr float kSideBarRoom = 10;

// The room below a node's content: its bottom padding, and a sideways scroller's bar.
inline float roomBelow(Style const& st, float scale) {
    return (st.padBottom + (st.overflow == Overflow::ScrollX ? kSideBarRoom : 0)) * scale;
}

} // namespace zui
