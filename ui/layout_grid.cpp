// Virtual grids: equal cells in columns; only the rows near the visible area are built.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "ui/kept_bar.h"
#include "ui/layout.h"
#include "ui/ui.h"

namespace zui {

namespace {

struct VisibleRows {
    bool any = false;
    float offset = 0;
    float height = 0;
};

float innerWidth(Node const& g, float s) {
    return std::max(0.0f, g.rect.w - (g.style.padLeft + g.style.padRight) * s);
}

float rowsHeight(GridMetrics const& gm, float padV) {
    return gm.rows > 0 ? static_cast<float>(gm.rows - 1) * gm.gap + static_cast<float>(gm.rows) * gm.itemHeight + padV
                       : padV;
}

// What the grid's columns share: its inner width, less the room for its bar when it keeps
// that bar shown at rest (it marks what it holds past its edges and holds more than it
// shows at its whole width). Fewer or narrower columns make no fewer rows, so it still does.
GridMetrics columnsOf(Ui const& ui, Node const& g, float s) {
    float const inner = innerWidth(g, s);
    GridMetrics const whole = gridMetrics(g, inner, s, tallestGridCell(ui));
    if (!g.marksMore || g.style.overflow != Overflow::ScrollY) return whole;
    float const padV = (g.style.padTop + g.style.padBottom) * s;
    if (!(rowsHeight(whole, padV) > g.rect.h + 1)) return whole;
    return gridMetrics(g, std::max(0.0f, inner - kKeptBarRoom * s), s, tallestGridCell(ui));
}

VisibleRows visibleRows(Ui const& ui, Node const& grid, GridMetrics const& gm, float s) {
    VisibleRows out;
    Rect const v = ui.visibleRect(&grid);
    float scrollY = 0;
    if (grid.style.overflow == Overflow::ScrollY)
        if (NodeState const* st = ui.findState(grid.id)) scrollY = st->scrollY;
    float const iy = grid.rect.y + grid.style.padTop * s;
    out.offset = v.y - iy + scrollY;
    out.height = v.h;
    out.any = gm.pitch() > 0 && v.h > 0 && gm.rows > 0;
    return out;
}

// Rows built on each side of the visible ones, and the rows that must stay built: keyboard
// and gamepad focus can only move to a built item, so a row past each edge of the view is
// always there to move onto; the difference lets scrolling go a row before rebuilding.
constexpr long kBuiltMarginRows = 2;
constexpr long kNeededMarginRows = 1;

struct RowRange {
    long first = 0;
    long last = -1;
};

// The visible rows widened by `margin` on each side, held inside the grid: a grid wholly
// above or below the view keeps its row nearest to it, the one focus enters by.
RowRange rowsAround(VisibleRows const& vr, GridMetrics const& gm, long margin) {
    float const pitch = gm.pitch();
    long const lastRow = static_cast<long>(gm.rows) - 1;
    auto const row = [pitch](float y) {
        double const r = std::floor(static_cast<double>(y) / pitch);
        return static_cast<long>(std::clamp(r, -1e9, 1e9));
    };
    RowRange out;
    out.first = std::clamp(row(vr.offset) - margin, 0L, lastRow);
    out.last = std::clamp(row(vr.height + vr.offset) + margin, 0L, lastRow);
    if (out.first > out.last) out.first = out.last;
    return out;
}

// The index of the grid's item that holds the focus, or -1: item wrappers are named "i"
// and their index under the grid's id.
int focusedItem(Ui const& ui, Node const& grid) {
    std::string_view focus = ui.focusId;
    std::string_view const id = grid.id;
    if (!focus.starts_with(id) || focus.substr(id.size()).substr(0, 2) != "/i") return -1;
    focus.remove_prefix(id.size() + 2);
    int index = -1;
    auto const [end, error] = std::from_chars(focus.data(), focus.data() + focus.size(), index);
    if (error != std::errc{} || end == focus.data()) return -1;
    if (end != focus.data() + focus.size() && *end != '/') return -1;
    return index < grid.extrasOrEmpty().itemCount ? index : -1;
}

} // namespace

float tallestGridCell(Ui const& ui) { return std::max(0.0f, static_cast<float>(ui.height) - 2 * 24 * ui.scale); }

GridMetrics gridMetrics(Node const& grid, float usable, float s, float tallest) {
    NodeExtras const& extras = grid.extrasOrEmpty();
    GridSpec const& spec = extras.grid;
    GridMetrics gm;
    if (!(usable > 0) || !finite(usable)) usable = 1;
    gm.gap = spec.gap * s;
    if (spec.columns >= 1) gm.columns = spec.columns;
    else {
        float const per = spec.minColumnWidth * s + gm.gap;
        float const fit = per > 0 ? std::floor((gm.gap + usable) / per) : 1;
        gm.columns = std::max(1, fit > 1e6f ? 1000000 : static_cast<int>(fit));
    }
    gm.rows = extras.itemCount > 0 ? (gm.columns + extras.itemCount - 1) / gm.columns : 0;
    gm.columnWidth = std::max(1.0f, (usable - static_cast<float>(gm.columns - 1) * gm.gap) / static_cast<float>(gm.columns));
    gm.itemHeight = spec.extraHeight * s + (spec.itemAspect > 0 ? gm.columnWidth / spec.itemAspect : 0);
    // A cell too tall for the window (one column of wide artwork at a large interface
    // size) is made narrower instead, keeping its proportions.
    float const art = tallest - spec.extraHeight * s;
    if (spec.itemAspect > 0 && art > 0 && gm.itemHeight > tallest) {
        gm.columnWidth = std::max(1.0f, art * spec.itemAspect);
        gm.itemHeight = tallest;
    }
    return gm;
}

void arrangeGrid(LayoutContext& ctx, Node& grid) {
    float const s = ctx.scale;
    Ui& ui = *ctx.ui;
    float const padV = (grid.style.padTop + grid.style.padBottom) * s;
    GridMetrics const gm = columnsOf(ui, grid, s);
    grid.contentWidth = grid.rect.w;
    grid.contentHeight = rowsHeight(gm, padV);
    // Looking the state up keeps a scrolling grid's offsets alive across collections.
    if (grid.style.overflow == Overflow::ScrollY) ui.state(grid.id);

    int first = 0, last = -1;
    VisibleRows const vr = visibleRows(ui, grid, gm, s);
    if (vr.any) {
        RowRange const rows = rowsAround(vr, gm, kBuiltMarginRows);
        long const cols = gm.columns;
        long const lo = rows.first * cols;
        long const hi = std::min((rows.last + 1) * cols, static_cast<long>(grid.extrasOrEmpty().itemCount)) - 1;
        if (lo <= hi) {
            first = static_cast<int>(lo);
            last = static_cast<int>(hi);
        }
    }
    // The focused item stays built wherever the view is, so a new column count, a zoom or
    // a scroll never takes the focus away from it; the focus brings it back into view.
    ui.buildGridItems(&grid, first, last, focusedItem(ui, grid));

    float const ix = grid.rect.x + grid.style.padLeft * s;
    float const iy = grid.rect.y + grid.style.padTop * s;
    // The children are the range's items in order, with the kept one before or after them.
    NodeExtras const& built = grid.extrasOrEmpty();
    bool const keptFirst = built.builtKept >= 0 && built.builtKept < built.builtFirst;
    int k = keptFirst ? built.builtKept : built.builtFirst;
    for (auto& cp : grid.children) {
        Node& c = *cp;
        if (k > built.builtLast && !keptFirst) k = built.builtKept;
        int const col = k % gm.columns, row = k / gm.columns;
        c.rect = Rect{ix + static_cast<float>(col) * (gm.columnWidth + gm.gap), iy + static_cast<float>(row) * gm.pitch(),
                      std::max(0.0f, gm.columnWidth), std::max(0.0f, gm.itemHeight)};
        setTextLines(ctx, c);
        arrange(ctx, c);
        k = keptFirst && k == built.builtKept ? built.builtFirst : k + 1;
    }
}

bool gridRangeStale(Ui const& ui, Node const& grid) {
    float const s = ui.scale;
    GridMetrics const gm = columnsOf(ui, grid, s);
    NodeExtras const& extras = grid.extrasOrEmpty();
    if (gm.pitch() <= 0 || extras.itemCount == 0) return false;
    VisibleRows const vr = visibleRows(ui, grid, gm, s);
    if (vr.height <= 0 || gm.rows == 0) return false;
    RowRange const rows = rowsAround(vr, gm, kNeededMarginRows);
    long const firstIndex = rows.first * gm.columns;
    long const lastIndex = std::min((rows.last + 1) * static_cast<long>(gm.columns) - 1, static_cast<long>(extras.itemCount) - 1);
    return firstIndex < extras.builtFirst || lastIndex > extras.builtLast;
}

} // namespace zui
