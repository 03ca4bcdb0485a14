// Rows that break their children into lines.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/layout.h"

namespace zui {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
}

// Gives each line's spare width to its growing children, and measures again the height
// of those that got wider: a column beside a side panel needs fewer lines once it grows.
void growLines(LayoutContext& ctx, WrapLines& wl, float W, float H) {
    float const s = ctx.scale;
    std::size_t at = 0;
    for (WrapLine& line : wl.lines) {
        // Items are stored in line order, so the counts alone cut the list into lines.
        std::size_t const first = at, last = at + static_cast<std::size_t>(line.count);
        at = last;
        float const free = std::max(0.0f, W - line.usedWidth);
        float growSum = 0;
        for (std::size_t i = first; i < last; ++i) {
            Style const& cs = wl.items[i].node->style;
            if (cs.widthKind == SizeKind::Grow && cs.width > 0) growSum += cs.width;
        }
        if (growSum <= 0 || free <= 0) continue;
        // Rebuilt from the items, as a child that got wider may now be shorter than the old line
        // height.
        line.height = 0;
        for (std::size_t i = first; i < last; ++i) {
            WrapItem& it = wl.items[i];
            Style const& cs = it.node->style;
            if (cs.widthKind == SizeKind::Grow && cs.width > 0) {
                // Spare width is shared by weight: 300 over weights 1 and 2 adds 100 and 200. What
                // maxWidth cuts off one child is not passed on to the others, and line.usedWidth
                // keeps its value from before growth.
                float const grown = clampLen(it.width + cs.width * free / growSum, cs.minWidth * s, cs.maxWidth * s);
                bool const sized = cs.heightKind != SizeKind::Auto || cs.aspect > 0;
                if (!sized && std::fabs(grown - it.width) > 0.5f)
                    it.height = clampLen(measure(ctx, *it.node, grown, H).h, cs.minHeight * s,
                                         std::max(cs.maxHeight, cs.minHeight) * s);
                else if (cs.aspect > 0 && cs.heightKind == SizeKind::Auto)
                    it.height = grown / cs.aspect;
                it.width = grown;
            }
            line.height = std::max(line.height, it.height);
        }
    }
}

// Sizes each child in the flow, fills lines greedily in child order, then lets growLines spend the
// spare width. Nothing is placed here, and the totals leave out the node's padding. The items
// point at the node's children, so the result is valid only while those nodes live.
WrapLines wrapLines(LayoutContext& ctx, Node& n, float W, float H) {
    float const s = ctx.scale;
    float const gap = n.style.gap * s;
    WrapLines out;
    for (auto& cp : n.children) {
        Node& c = *cp;
        Style const& cs = c.style;
        if (cs.absolute) continue;
        // The upper limit is raised to the lower one, so the minimum wins when a style contradicts
        // itself.
        float const wLo = cs.minWidth * s, wHi = std::max(cs.maxWidth, cs.minWidth) * s;
        float const hLo = cs.minHeight * s, hHi = std::max(cs.maxHeight, cs.minHeight) * s;

        float fixedH = std::numeric_limits<float>::quiet_NaN();
        if (cs.heightKind == SizeKind::Pixels) fixedH = cs.height * s;
        else if (cs.heightKind == SizeKind::Percent && finite(H)) fixedH = cs.height * H / 100;

        float w = std::numeric_limits<float>::quiet_NaN();
        if (cs.widthKind == SizeKind::Pixels) w = cs.width * s;
        else if (cs.widthKind == SizeKind::Percent) w = cs.width * W / 100;
        // A growing child with a least width asks only that much of a line: side columns
        // stay beside it while both fit and move under it when they do not.
        else if (cs.widthKind == SizeKind::Grow && cs.width > 0 && wLo > 0) w = wLo;
        // Catches both an undecided width and a percentage of an unbounded W; either falls back to
        // the aspect or to measuring.
        if (!finite(w)) {
            if (cs.aspect > 0 && finite(fixedH)) w = cs.aspect * fixedH;
            else w = measure(ctx, c, W, finite(fixedH) ? fixedH : H).w;
        }
        // The cap at W comes last, so even minWidth cannot make a child wider than the line.
        w = std::min(clampLen(w, wLo, wHi), W);

        float h = fixedH;
        if (!finite(h)) {
            if (cs.aspect > 0) h = w / cs.aspect;
            else h = measure(ctx, c, w, H).h;
        }
        h = clampLen(h, hLo, hHi);

        // The first child opens a line whatever its width. With W 300 and gap 10, widths 150 and
        // 100 use 260; a 60 more would need 330, so it starts the next line. The half pixel keeps
        // rounding from breaking a line that just fits.
        if (out.lines.empty() || out.lines.back().usedWidth + gap + w > W + 0.5f) {
            out.lines.push_back({w, h, 1});
        } else {
            WrapLine& line = out.lines.back();
            line.usedWidth += gap + w;
            line.height = std::max(line.height, h);
            ++line.count;
        }
        out.items.push_back({&c, w, h, static_cast<int>(out.lines.size()) - 1});
    }
    // Growth comes after the breaks are settled, so a grown child never pushes a sibling onto
    // another line. It must precede the totals, because it can change line heights.
    growLines(ctx, out, W, H);
    for (auto const& line : out.lines) {
        out.totalWidth = std::max(out.totalWidth, line.usedWidth);
        out.totalHeight += line.height;
    }
    if (out.lines.size() > 1) out.totalHeight += gap * static_cast<float>(out.lines.size() - 1);
    return out;
}

// Wraps again at the final inner size, then walks the lines downwards, giving each child its
// rectangle and recursing into it.
void arrangeWrap(LayoutContext& ctx, Node& n, float ix, float iy, float iw, float ih) {
    float const s = ctx.scale;
    float const baseGap = n.style.gap * s;
    WrapLines wl = wrapLines(ctx, n, iw, ih);
    float y = iy;
    float bottom = iy;
    std::size_t at = 0;
    for (std::size_t li = 0; li < wl.lines.size(); ++li) {
        WrapLine const& line = wl.lines[li];
        std::size_t const first = at, last = at + static_cast<std::size_t>(line.count);
        float free = std::max(0.0f, iw - line.usedWidth);
        float growSum = 0;
        for (std::size_t i = first; i < last; ++i) {
            Style const& cs = wl.items[i].node->style;
            if (cs.widthKind == SizeKind::Grow && cs.width > 0) growSum += cs.width;
        }
        // The growing children took the spare width already (growLines).
        if (growSum > 0) free = 0;
        float x = ix;
        float gap = baseGap;
        if (free > 0) {
            switch (n.style.justify) {
            case Justify::Center: x += free / 2; break;
            case Justify::End: x += free; break;
            case Justify::SpaceBetween:
                // With iw 300, three children and usedWidth 240, the spare 60 is split over two
                // gaps, 30 more each. A lone child stays at the start, which also avoids dividing
                // by zero.
                if (line.count > 1) gap += free / static_cast<float>(line.count - 1);
                break;
            default: break;
            }
        }
        for (std::size_t i = first; i < last; ++i) {
            WrapItem& it = wl.items[i];
            Node& c = *it.node;
            // The child's own alignment overrides the row's, and works within the height of its
            // line, not of the whole node.
            Align const a = c.style.alignSelf != Align::Auto ? c.style.alignSelf : n.style.align;
            float h = it.height;
            float cy = y;
            if (a == Align::Center) cy = y + (line.height - h) / 2;
            else if (a == Align::End) cy = y + line.height - h;
            else if (a == Align::Stretch && c.style.heightKind == SizeKind::Auto) h = line.height;
            c.rect = Rect{x, cy, std::max(0.0f, it.width), std::max(0.0f, h)};
            // The rectangle must be set before these two calls: text is wrapped at the laid-out
            // width, and arrange places children inside the rectangle.
            setTextLines(ctx, c);
            arrange(ctx, c);
            x += it.width + gap;
        }
        // Kept apart from y, which already includes the gap to a next line that may not exist.
        bottom = y + line.height;
        y += line.height + baseGap;
        at = last;
    }
    n.contentWidth = n.rect.w;
    // Never less than the node's own height. With rect.y 0, iy 10, two lines of 60, a gap of 10
    // and bottom padding 10, bottom is 140 and the content 150 high.
    n.contentHeight = std::max(n.rect.h, bottom - n.rect.y + n.style.padBottom * s);
    (void)kInf;
}

} // namespace zui
