#pragma once
// What the self-update flow asks the window to show while it works: the Shell draws
// it in place of everything else. The flow lives above this layer, so the record it
// hands over lives here.
#include <string>

namespace zg::features {

struct UpdateOverlay {
    std::string title;
    std::string detail;
    // 0..1; negative while the length of the work is unknown.
    float progress = -1;
};

} // namespace zg::features
