#pragma once
// A select box: a field showing the current choice that opens the choices as a modal
// list in the overlay.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace zui {

// `selected` (may be null) must stay valid until the next rebuild: a pick writes
// through it. The list is "overlay/<id>_menu" with rows ".../options/o<i>".
Node* dropdown(Ui& ui, std::string_view id, std::string_view label, std::vector<std::string> const& options,
               int* selected, std::function<void(int)> onChange);

} // namespace zui
