#pragma once
// What the full-window update screen shows while an update runs in the foreground.
#include <string>

namespace zg::services::selfupdate {

struct UpdateOverlay {
    std::string title;
    std::string detail;
    float progress = -1.0f;  // 0..1, or negative: a busy indicator instead of a bar
};

} // namespace zg::services::selfupdate
