#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/kept_bar.h"
#include "ui/middle_cut.h"
#include "ui/ui.h"
#include "ui/whole_words.h"

namespace zui {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool known(float v) { return v == v; }

Align effectiveAlign(Node const& parent, Node const& child) {
    return child.style.alignSelf != Align::Auto ? child.style.alignSelf : parent.style.align;
}

// Measures one child inside measure(): the preferred size the parent combines.
Size measureChild(LayoutContext& ctx, Node& c, float g, float u) {
    float const s = ctx.scale;
    Style const& st = c.style;
    float w = kNaN, h = kNaN;
    if (st.widthKind == SizeKind::Pixels) w = st.width * s;
    else if (st.widthKind == SizeKind::Percent && finite(g)) w = st.width * g / 100;
    if (st.heightKind == SizeKind::Pixels) h = st.height * s;
    else if (st.heightKind == SizeKind::Percent && finite(u)) h = st.height * u / 100;
    else if (st.aspect > 0 && known(w)) h = w / st.aspect;

    if (st.aspect > 0 && known(h) && !known(w)) {
        w = st.aspect * h;
        if (!finite(w)) w = measure(ctx, c, g, h).w;
    } else if (!known(w) && !known(h)) {
        Size m = measure(ctx, c, g, u);
        w = m.w;
        h = m.h;
    } else if (known(w) && !known(h)) {
        h = measure(ctx, c, w, u).h;
    } else if (known(h) && !known(w)) {
        w = measure(ctx, c, g, h).w;
    }
    w = clampLen(w, st.minWidth * s, st.maxWidth * s);
    h = clampLen(h, st.minHeight * s, st.maxHeight * s);
    return {w, h};
}

// A text that wrapping would return unchanged as its single line: no line feed, no
// space at either end and no run of spaces (wrapping joins words with single spaces).
bool singleLineAsIs(std::string_view t) {
    if (t.empty() || t.front() == ' ' || t.back() == ' ') return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') return false;
        if (t[i] == ' ' && t[i + 1] == ' ') return false;
    }
    return true;
}

// A whole-word title's lines at the size its room allows.
Size measureWholeWords(LayoutContext& ctx, Node const& n, float g) {
    TextMeasure const& tm = ctx.ui->textMeasure;
    float px = n.askedFontSize * ctx.scale;
    if (!finite(g)) return {tm.width(n.text, n.font, px), tm.lineHeight(n.font, px)};
    px = wholeWordSize(tm, n.text, n.font, px, n.leastFontSize * ctx.scale, g);
    float widest = 0;
    auto const lines = wholeWordLines(tm, n.text, n.font, px, g, n.maxLines);
    for (auto const& l : lines) widest = std::max(widest, l.width);
    return {widest, tm.lineHeight(n.font, px) * static_cast<float>(lines.size())};
}

Size measureText(LayoutContext& ctx, Node& n, float g) {
    if (n.leastFontSize > 0 && n.maxLines != 1) return measureWholeWords(ctx, n, g);
    float const px = n.fontSize * ctx.scale;
    TextMeasure const& tm = ctx.ui->textMeasure;
    float const lh = tm.lineHeight(n.font, px);
    if (n.maxLines == 1 || !finite(g)) return {tm.width(n.text, n.font, px), lh};
    if (singleLineAsIs(n.text)) {
        float const w = tm.width(n.text, n.font, px);
        if (g >= w) return {w, lh};
    }
    auto lines = tm.wrap(n.text, n.font, px, g, n.maxLines);
    float widest = 0;
    for (auto const& l : lines) widest = std::max(widest, l.width);
    return {widest, lh * static_cast<float>(lines.size())};
}

struct Item {
    Node* node;
    float main, cross;
    float grow;
    bool remeasure;
    float basis;
};

// A row child as measured at the row's whole width.
struct RowPart {
    Node* node;
    float w, h;
};

// The height of a row once its children have the widths arrange() will give them: a
// child that grows or shrinks wraps its text (or its own row) at that width, not at the
// row's whole width, and may need more lines than measured.
float rowHeightAtFinalWidths(LayoutContext& ctx, std::vector<RowPart>& parts, float g, float u, float used) {
    float const s = ctx.scale;
    // As arrange() does: a growing child starts from nothing and takes a share of what
    // the others leave; only when they leave nothing do the others shrink.
    auto grows = [](Style const& cs) { return cs.widthKind == SizeKind::Grow && cs.width > 0; };
    float growSum = 0, shrinkable = 0, preferred = 0, basisSum = 0;
    for (RowPart const& p : parts) {
        Style const& cs = p.node->style;
        preferred += p.w;
        if (grows(cs)) {
            growSum += cs.width;
            continue;
        }
        basisSum += p.w;
        if (cs.shrink) shrinkable += p.w;
    }
    float const gaps = used - preferred;
    float const free = g - basisSum - gaps;
    float height = 0;
    for (RowPart& p : parts) {
        Style const& cs = p.node->style;
        float w = grows(cs) ? 0 : p.w;
        if (free > 0 && growSum > 0 && grows(cs)) w += cs.width * free / growSum;
        else if (free < 0 && shrinkable > 0 && cs.shrink) w = std::max(w - w * (-free) / shrinkable, cs.minWidth * s);
        w = clampLen(w, cs.minWidth * s, cs.maxWidth * s);
        bool const sized = cs.widthKind == SizeKind::Pixels || cs.widthKind == SizeKind::Percent ||
                           cs.heightKind == SizeKind::Pixels || cs.aspect > 0;
        if (!sized && std::fabs(w - p.w) > 0.5f)
            p.h = clampLen(measure(ctx, *p.node, w, u).h, cs.minHeight * s, cs.maxHeight * s);
        height = std::max(height, p.h);
    }
    return height;
}

// The width below which a node's fixed parts would overlap: fixed widths and least widths
// add up along a row and the widest counts in a column; a text or a growing box without a
// least width can be cut to nothing.
float leastWidth(Node const& n, float s) {
    Style const& st = n.style;
    if (st.widthKind == SizeKind::Pixels) return std::max(st.width, st.minWidth) * s;
    if (n.kind == NodeKind::Icon) return std::max(n.fontSize, st.minWidth) * s;
    // A wrapping row can put each child on a line of its own.
    bool const along = st.direction == kRow && !st.wrap;
    float inner = 0;
    int count = 0;
    if (n.kind == NodeKind::Box || n.kind == NodeKind::Canvas)
        for (auto const& cp : n.children) {
            if (cp->style.absolute) continue;
            float const w = leastWidth(*cp, s);
            inner = along ? inner + w : std::max(inner, w);
            ++count;
        }
    if (along && count > 1) inner += static_cast<float>(count - 1) * st.gap * s;
    float const padded = count > 0 ? inner + (st.padLeft + st.padRight) * s : 0;
    return std::max(padded, st.minWidth * s);
}

} // namespace

namespace {

bool sameLength(float a, float b) { return a == b || (a != a && b != b); }

} // namespace

Size measureUncached(LayoutContext& ctx, Node& n, float availW, float availH);

Size measure(LayoutContext& ctx, Node& n, float availW, float availH) {
    // Texts and icons do not depend on the available height.
    if (n.kind == NodeKind::Text || n.kind == NodeKind::Icon) availH = 0;
    for (MeasureMemo const& m : n.measured)
        if (m.pass == ctx.pass && ctx.pass != 0 && sameLength(m.availW, availW) && sameLength(m.availH, availH))
            return {m.w, m.h};
    Size const r = measureUncached(ctx, n, availW, availH);
    MeasureMemo& slot = n.measured[n.measuredNext];
    n.measuredNext = static_cast<std::uint8_t>((n.measuredNext + 1) % 2);
    slot = MeasureMemo{ctx.pass, availW, availH, r.w, r.h};
    return r;
}

Size measureUncached(LayoutContext& ctx, Node& n, float availW, float availH) {
    float const s = ctx.scale;
    Style const& st = n.style;
    float const padH = (st.padLeft + st.padRight) * s;
    float const padV = st.padTop * s + roomBelow(st, s);
    float g = kInf;
    if (finite(availW)) {
        float limited = std::min(availW, std::max(st.maxWidth * s, st.minWidth * s));
        if (finite(limited)) g = std::max(0.0f, limited - padH);
    }
    Size content;
    switch (n.kind) {
    case NodeKind::Icon:
        content = {n.fontSize * s, n.fontSize * s};
        break;
    case NodeKind::Grid: {
        content.w = finite(g) ? g : 0;
        float usable = (finite(g) && g > 0) ? g : 1;
        GridMetrics gm = gridMetrics(n, usable, s, tallestGridCell(*ctx.ui));
        if (gm.rows > 0 && st.overflow != Overflow::ScrollY)
            content.h = static_cast<float>(gm.rows) * gm.itemHeight + static_cast<float>(gm.rows - 1) * gm.gap;
        break;
    }
    case NodeKind::Text:
        content = measureText(ctx, n, g);
        break;
    default: {
        if (n.children.empty()) break;
        if (st.direction == kRow && st.wrap && finite(g)) {
            WrapLines wl = wrapLines(ctx, n, g, finite(availH) ? availH - padV : kInf);
            content = {wl.totalWidth, wl.totalHeight};
            break;
        }
        float const u = finite(availH) ? availH - padV : kInf;
        int k = 0;
        std::vector<RowPart> parts;
        for (auto& cp : n.children) {
            Node& c = *cp;
            if (c.style.absolute) continue;
            Size cs = measureChild(ctx, c, g, u);
            if (st.direction == kColumn) {
                content.h += cs.h;
                content.w = std::max(content.w, cs.w);
            } else {
                content.w += cs.w;
                content.h = std::max(content.h, cs.h);
                parts.push_back({&c, cs.w, cs.h});
            }
            ++k;
        }
        if (k > 1) {
            float gaps = static_cast<float>(k - 1) * st.gap * s;
            if (st.direction == kColumn) content.h += gaps;
            else content.w += gaps;
        }
        if (st.direction == kRow && finite(g)) content.h = rowHeightAtFinalWidths(ctx, parts, g, u, content.w);
        break;
    }
    }
    return {content.w + padH, content.h + padV};
}

void setTextLines(LayoutContext& ctx, Node& n) {
    if (n.kind != NodeKind::Text) return;
    float const s = ctx.scale;
    float const inner = std::max(1.0f, n.rect.w - (n.style.padLeft + n.style.padRight) * s) + 0.5f;
    TextMeasure const& tm = ctx.ui->textMeasure;
    if (n.leastFontSize > 0 && n.maxLines != 1) {
        float const px = wholeWordSize(tm, n.text, n.font, n.askedFontSize * s, n.leastFontSize * s, inner);
        n.fontSize = px / s;
        n.lines = wholeWordLines(tm, n.text, n.font, px, inner, n.maxLines);
        return;
    }
    float const px = n.fontSize * s;
    if (n.cutInMiddle && n.maxLines == 1) {
        auto const width = [&](std::string_view t) { return tm.width(t, n.font, px); };
        n.lines.resize(1);
        n.lines[0].text = middleCut(n.text, inner, width);
        n.lines[0].width = width(n.lines[0].text);
        return;
    }
    // Most texts fit their line: answer those without running the wrapper.
    if (singleLineAsIs(n.text)) {
        float const w = tm.width(n.text, n.font, px);
        if (inner >= w) {
            // Written into the line the node may already hold, keeping its room.
            n.lines.resize(1);
            n.lines[0].text.assign(n.text);
            n.lines[0].width = w;
            return;
        }
    }
    n.lines = tm.wrap(n.text, n.font, px, inner, n.maxLines);
}

namespace {

// Lays out the node's children inside its padding, `roomRight` pixels more kept on its right.
void arrangeBox(LayoutContext& ctx, Node& n, float roomRight) {
    float const s = ctx.scale;
    Style const& st = n.style;
    float const ix = n.rect.x + st.padLeft * s;
    float const iy = n.rect.y + st.padTop * s;
    float const iw = std::max(0.0f, n.rect.w - (st.padLeft + st.padRight) * s - roomRight);
    float const ih = std::max(0.0f, n.rect.h - st.padTop * s - roomBelow(st, s));
    bool const column = st.direction != kRow;
    float const mainSize = column ? ih : iw;
    float const crossSize = column ? iw : ih;
    bool const scrolling = column ? st.overflow == Overflow::ScrollY : st.overflow == Overflow::ScrollX;

    if (!column && st.wrap) {
        arrangeWrap(ctx, n, ix, iy, iw, ih);
        arrangeAbsolute(ctx, n);
        return;
    }

    // A column that scrolls sideways gives its stretched children at least the width the
    // widest of them cannot do without: a table's header and rows keep their columns in
    // line and are scrolled to instead of squeezed under one another.
    float stretchTo = crossSize;
    if (column && st.overflow == Overflow::ScrollX && finite(crossSize)) {
        for (auto& cp : n.children) {
            Node const& c = *cp;
            if (c.style.absolute || c.style.widthKind != SizeKind::Auto || effectiveAlign(n, c) != Align::Stretch) continue;
            stretchTo = std::max(stretchTo, leastWidth(c, s));
        }
    }

    std::vector<Item> items;
    items.reserve(n.children.size());
    for (auto& cp : n.children) {
        Node& c = *cp;
        Style const& cs = c.style;
        if (cs.absolute) continue;
        Align const a = effectiveAlign(n, c);
        SizeKind const crossKind = column ? cs.widthKind : cs.heightKind;
        float const crossVal = column ? cs.width : cs.height;
        float const crossMin = (column ? cs.minWidth : cs.minHeight) * s;
        float const crossMax = (column ? cs.maxWidth : cs.maxHeight) * s;
        SizeKind const mainKind = column ? cs.heightKind : cs.widthKind;
        float const mainVal = column ? cs.height : cs.width;

        float cross = kNaN;
        if (crossKind == SizeKind::Pixels) cross = crossVal * s;
        else if (crossKind == SizeKind::Percent && finite(crossSize)) cross = crossVal * crossSize / 100;
        else if (a == Align::Stretch && finite(crossSize)) cross = crossKind == SizeKind::Auto ? stretchTo : crossSize;
        if (known(cross)) cross = clampLen(cross, crossMin, crossMax);

        float main = kNaN;
        float grow = 0;
        if (mainKind == SizeKind::Pixels) main = mainVal * s;
        else if (mainKind == SizeKind::Percent && finite(mainSize) && !scrolling) main = mainVal * mainSize / 100;
        else if (mainKind == SizeKind::Grow && mainVal > 0 && !scrolling) {
            main = 0;
            grow = mainVal;
        }

        bool remeasure = false;
        // In a row the cross size measured here is replaced once the final main size
        // differs from it by more than half a pixel (step 7), and nothing reads it
        // before then: leave it unknown and measure once, at the size that counts.
        auto crossWithMain = [&](float m) {
            remeasure = true;
            if (!column) return kNaN;
            return measure(ctx, c, crossSize, m).w;
        };
        if (known(main) && known(cross)) {
        } else if (grow > 0 && !known(cross)) {
            cross = crossWithMain(0);
        } else if (known(main)) {
            if (cs.aspect > 0) cross = column ? main * cs.aspect : main / cs.aspect;
            else cross = crossWithMain(main);
        } else if (known(cross)) {
            if (cs.aspect > 0) main = column ? cross / cs.aspect : cross * cs.aspect;
            else main = column ? measure(ctx, c, cross, kInf).h : measure(ctx, c, kInf, cross).w;
        } else {
            main = column ? measure(ctx, c, crossSize, kInf).h : measure(ctx, c, kInf, crossSize).w;
            if (cs.aspect > 0 && grow == 0) cross = column ? main * cs.aspect : main / cs.aspect;
            else cross = crossWithMain(main);
        }
        items.push_back({&c, main, cross, grow, remeasure, main});
    }

    std::size_t const count = items.size();
    float sum = 0, growSum = 0;
    for (auto const& it : items) {
        sum += it.basis;
        growSum += it.grow;
    }
    float gap = st.gap * s;
    float free = mainSize - (count > 1 ? sum + static_cast<float>(count - 1) * gap : sum);
    if (!scrolling) {
        if (free > 0 && growSum > 0) {
            for (auto& it : items)
                if (it.grow > 0) it.main += it.grow * free / growSum;
            free = 0;
        } else if (free < 0) {
            float shrinkable = 0;
            for (auto const& it : items)
                if (it.node->style.shrink) shrinkable += it.main;
            if (shrinkable > 0) {
                for (auto& it : items) {
                    if (!it.node->style.shrink) continue;
                    float const mainMin = (column ? it.node->style.minHeight : it.node->style.minWidth) * s;
                    it.main = std::max(it.main - it.main * (-free) / shrinkable, mainMin);
                }
            }
            free = 0;
        }
    }

    for (auto& it : items) {
        Style const& cs = it.node->style;
        float const mainMin = (column ? cs.minHeight : cs.minWidth) * s;
        float const mainMax = (column ? cs.maxHeight : cs.maxWidth) * s;
        float const crossMin = (column ? cs.minWidth : cs.minHeight) * s;
        float const crossMax = (column ? cs.maxWidth : cs.maxHeight) * s;
        it.main = clampLen(it.main, mainMin, mainMax);
        if (!column && it.remeasure)
            it.cross = measure(ctx, *it.node, std::fabs(it.main - it.basis) > 0.5f ? it.main : it.basis, crossSize).h;
        SizeKind const crossKind = column ? cs.widthKind : cs.heightKind;
        if (it.grow > 0 && cs.aspect > 0 && crossKind == SizeKind::Auto && effectiveAlign(n, *it.node) != Align::Stretch)
            it.cross = column ? it.main * cs.aspect : it.main / cs.aspect;
        it.cross = clampLen(it.cross, crossMin, crossMax);
    }

    float p = column ? iy : ix;
    if (free > 0) {
        switch (st.justify) {
        case Justify::Center: p += free / 2; break;
        case Justify::End: p += free; break;
        case Justify::SpaceBetween:
            if (count > 1) gap += free / static_cast<float>(count - 1);
            break;
        default: break;
        }
    }

    float const crossStart = column ? ix : iy;
    float extent = -std::numeric_limits<float>::infinity();
    float crossExtent = -std::numeric_limits<float>::infinity();
    for (auto& it : items) {
        Node& c = *it.node;
        Align const a = effectiveAlign(n, c);
        float cp = crossStart;
        if (a == Align::Center) cp = crossStart + (crossSize - it.cross) / 2;
        else if (a == Align::End) cp = crossStart + crossSize - it.cross;
        float const mw = std::max(0.0f, it.main), cw = std::max(0.0f, it.cross);
        c.rect = column ? Rect{cp, p, cw, mw} : Rect{p, cp, mw, cw};
        setTextLines(ctx, c);
        arrange(ctx, c);
        p += it.main + gap;
        extent = std::max(extent, column ? c.rect.y + c.rect.h : c.rect.x + c.rect.w);
        crossExtent = std::max(crossExtent, column ? c.rect.x + c.rect.w : c.rect.y + c.rect.h);
    }

    if (items.empty()) {
        n.contentWidth = n.rect.w;
        n.contentHeight = n.rect.h;
    } else if (column) {
        n.contentWidth = std::max(n.rect.w, crossExtent - n.rect.x + st.padRight * s);
        n.contentHeight = extent - n.rect.y + roomBelow(st, s);
    } else {
        n.contentHeight = n.rect.h;
        n.contentWidth = extent - n.rect.x + st.padRight * s;
    }
    arrangeAbsolute(ctx, n);
}

} // namespace

void arrange(LayoutContext& ctx, Node& n) {
    if (n.kind == NodeKind::Grid) {
        arrangeGrid(ctx, n);
        return;
    }
    arrangeBox(ctx, n, 0);
    // Only once it holds more than it shows does it keep its bar at rest: then its content
    // is laid out again clear of the bar. Narrower, the content is no shorter, so it still
    // scrolls; content that fits keeps the whole width.
    if (keepsBarShown(n)) arrangeBox(ctx, n, kKeptBarRoom * ctx.scale);
}

} // namespace zui

namespace zui {

void Ui::layout() {
    LayoutContext ctx{this, scale, ++layoutPass};
    for (Node* layer : {root.get(), overlay.get()}) {
        layer->rect = Rect{0, 0, static_cast<float>(std::max(0, width)), static_cast<float>(std::max(0, height))};
        setTextLines(ctx, *layer);
    }
    arrange(ctx, *root);
    arrange(ctx, *overlay);
}

} // namespace zui
