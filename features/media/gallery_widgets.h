#pragma once
// Building pieces the gallery's screens share.
#include <string_view>

#include "ui/color.h"

namespace zui {
class Ui;
struct Node;
} // namespace zui

namespace zg::features {

// A round badge: a column `size` x `size` filled with `color`, holding icon "i" at
// round(0.4 x size) in the on-accent colour, nudged right by a left padding of 2 x nudge.
zui::Node* iconBadge(zui::Ui& ui, std::string_view id, std::string_view icon, float size, zui::Color color, float nudge);

} // namespace zg::features
