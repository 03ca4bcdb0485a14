/*
 * Eases a value exponentially toward its target, independent of frame rate, snapping within 0.002
 * or under reduced motion.
 */
#include <cmath>

#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

float approach(float current, float target, float dt, float rate) {
    if (theme().reducedMotion) return target;
    float const x = current + (target - current) * (1.0f - std::exp(-dt * rate));
    return std::fabs(x - target) < 0.002f ? target : x;
}

} // namespace zui
