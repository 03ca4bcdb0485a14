#pragma once
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace zui {

struct TileOptions {
    std::string image;
    std::string title;
    std::string subtitle;
    std::string badge;
    float aspect = 16.0f / 9.0f;
    float progress = -1;  // negative: no bar
    bool selected = false;
    int placeholderIcon = 0;
    std::string placeholderImage;
};

// An artwork card with a caption. Returns the artwork node "art" (children "ph",
// "badge", "progress"); the caption is the sibling "caption" with "title" and "sub".
Node* tile(Ui& ui, std::string_view id, TileOptions const& options, Callback onClick, Callback onSecondary = {});

} // namespace zui
