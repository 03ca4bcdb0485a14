// Children placed against their parent's rectangle by insets.
#include <algorithm>
#include <limits>

#include "ui/layout.h"

namespace zui {

// Each absolute child gets its size first, since right, bottom and centred placement depend on it;
// children still in the normal flow are skipped.
void arrangeAbsolute(LayoutContext& ctx, Node& n) {
    float const s = ctx.scale;
    float const X = n.rect.x, Y = n.rect.y, W = n.rect.w, H = n.rect.h;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (auto& cp : n.children) {
        Node& c = *cp;
        Style const& cs = c.style;
        if (!cs.absolute) continue;
        // An inset that is not set holds NaN, the one value unequal to itself.
        bool const hasL = cs.left == cs.left, hasR = cs.right == cs.right;
        bool const hasT = cs.top == cs.top, hasB = cs.bottom == cs.bottom;
        // NaN means not decided yet; the steps below fill in whatever the style leaves open.
        float w = kNaN, h = kNaN;
        if (cs.widthKind == SizeKind::Pixels) w = cs.width * s;
        else if (cs.widthKind == SizeKind::Percent && finite(W)) w = cs.width * W / 100;
        else if (hasL && hasR) w = W - (cs.left + cs.right) * s;
        if (cs.heightKind == SizeKind::Pixels) h = cs.height * s;
        else if (cs.heightKind == SizeKind::Percent && finite(H)) h = cs.height * H / 100;
        else if (hasT && hasB) h = H - (cs.top + cs.bottom) * s;

        bool const wk = w == w, hk = h == h;
        // One known side and an aspect give the other: a width of 320 at aspect 1.6 makes a height
        // of 200.
        if (cs.aspect > 0 && wk && !hk) {
            h = w / cs.aspect;
            if (!finite(h)) h = measure(ctx, c, w, H).h;
        } else if (cs.aspect > 0 && hk && !wk) {
            w = cs.aspect * h;
            if (!finite(w)) w = measure(ctx, c, W, h).w;
        } else if (wk && !hk) {
            h = measure(ctx, c, w, H).h;
        } else if (hk && !wk) {
            w = measure(ctx, c, W, h).w;
        } else if (!wk && !hk) {
            Size m = measure(ctx, c, W, H);
            w = m.w;
            h = m.h;
        }
        w = clampLen(w, cs.minWidth * s, cs.maxWidth * s);
        h = clampLen(h, cs.minHeight * s, cs.maxHeight * s);

        // The left inset wins over the right one. With W 400 and both insets 20 the width is 360;
        // if maxWidth cuts it to 300, the child stays 20 from the left.
        float x = hasL ? X + cs.left * s : hasR ? X + W - cs.right * s - w : X + (W - w) / 2;
        float y = hasT ? Y + cs.top * s : hasB ? Y + H - cs.bottom * s - h : Y + (H - h) / 2;
        c.rect = Rect{x, y, std::max(0.0f, w), std::max(0.0f, h)};
        setTextLines(ctx, c);
        arrange(ctx, c);
    }
}

} // namespace zui
