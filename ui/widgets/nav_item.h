#pragma once
#include <string_view>

#include "ui/ui.h"

namespace zui {

// An entry of the navigation rail; compact shows only the icon (label as tooltip).
// Children "icon", "label", "badge" or "dot", "indicator".
Node* navItem(Ui& ui, std::string_view id, int icon, std::string_view label, bool active, bool compact, Callback onClick,
              int badgeCount = 0);

} // namespace zui
