#pragma once
// The forms of the operations and administration dialogs.
#include <string>

namespace zg::features::developer {

struct ReleaseForm {
    int build = 0;
    std::string channel = "stable";
    std::string rolloutPercent = "100";
    bool required = false;
};

struct AnnouncementForm {
    // A position in the loaded studios followed by the loaded games.
    int target = 0;
    std::string title, body, link;
};

} // namespace zg::features::developer
