#pragma once
// The chip pickers of the store-listing editor.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "features/developer/records/configuration.h"

namespace zui {
class Ui;
struct Node;
} // namespace zui

namespace zg::features::developer {

// One chip: icon, label and, when `trailingIcon` is not 0, the remove mark. A switch
// whose checked state is `selected`.
zui::Node* toggleChip(zui::Ui& ui, std::string_view id, int icon, std::string const& label, bool selected,
                      std::function<void()> onClick, int trailingIcon);

// The category search: the trimmed query, ASCII case folded, anywhere in the text.
bool matchesQuery(std::string_view text, std::string const& query);

// The multiplayer modes shown in the store, edited in the comma list `text`. Keys the
// game's modes lack stay as removable chips. `onChange` follows every change of `text`.
void multiplayerModes(zui::Ui& ui, std::string& text, std::vector<GameMode> const& modes, bool modesLoaded,
                      std::function<void()> const& onChange, std::function<void()> const& onOpenModes);

// Adds `value` at the end when absent, else removes its first occurrence.
void toggleEntry(std::vector<std::string>& list, std::string const& value);

} // namespace zg::features::developer
