#pragma once
// The two layout pieces of every Settings card (and of the Downloads page's job cards).
#include "ui/ui.h"

#include <functional>
#include <string_view>

namespace zg::features {

// A raised panel as wide as its column (padding 24, gap 14) holding what `body` builds.
zui::Node* settingsCard(zui::Ui& ui, std::string_view id, const std::function<void()>& body);
// A column: the title "t" (15 px semibold) and, when not empty, the description "d"
// (13 px, muted, up to three lines).
zui::Node* settingLabel(zui::Ui& ui, std::string_view id, std::string_view title, std::string_view description);

} // namespace zg::features
