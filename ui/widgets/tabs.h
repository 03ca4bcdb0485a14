#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace zui {

// A strip of pill tabs bound to the caller's index (may be null). The int must stay
// valid until the next rebuild. Returns the strip node; tabs are "t0", "t1", ... each
// with a text "l".
Node* tabs(Ui& ui, std::string_view id, std::vector<std::string> const& labels, int* selected,
           std::function<void(int)> onChange);

} // namespace zui
