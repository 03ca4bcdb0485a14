// The animated focus ring: fades with the input mode and glides between nodes.
#include <cmath>

#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

void Ui::drawFocusRing() {
    Theme const& th = theme();
    // Whether the ring was invisible before this frame's fade step: a ring that comes
    // back after fading out appears on the focused node instead of gliding to it.
    bool const wasHidden = ringAlpha < 0.02f;
    float const target = (focusRingPresent && inputMode != InputMode::Pointer && !focusId.empty()) ? 1.0f : 0.0f;
    if (th.reducedMotion) {
        ringAlpha = target;
    } else {
        ringAlpha += (target - ringAlpha) * (1 - std::exp(-22 * dt));
        if (std::fabs(ringAlpha - target) < 0.002f) ringAlpha = target;
        else animating = true;
    }
    if (!focusRingPresent) return;
    if (!ringPlaced || wasHidden) {
        ringRect = focusRingRect;
        ringRadius = focusRingRadius;
        ringPlaced = true;
    } else {
        Rect const& to = focusRingRect;
        float const delta = std::fabs(to.x - ringRect.x) + std::fabs(to.y - ringRect.y) + std::fabs(to.w - ringRect.w) +
                            std::fabs(to.h - ringRect.h);
        ringRect.x = approach(ringRect.x, to.x, dt, 26);
        ringRect.y = approach(ringRect.y, to.y, dt, 26);
        ringRect.w = approach(ringRect.w, to.w, dt, 26);
        ringRect.h = approach(ringRect.h, to.h, dt, 26);
        ringRadius = approach(ringRadius, focusRingRadius, dt, 26);
        if (delta > 0.5f) animating = true;
    }
    if (ringAlpha <= 0.01f) return;
    float const w = th.focusRingWidth * scale;
    float const g = th.focusRingOffset * scale;
    float const grow = g + w;
    Rect const ring{ringRect.x - grow, ringRect.y - grow, ringRect.w + 2 * grow, ringRect.h + 2 * grow};
    float const alpha = std::clamp(ringAlpha, 0.0f, 1.0f) * static_cast<float>(th.focusRing.a);
    renderer.strokeRect(ring, th.focusRing.withAlpha(static_cast<std::uint8_t>(std::lround(alpha))), ringRadius + grow, w);
}

} // namespace zui
