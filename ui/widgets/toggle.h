#pragma once
#include <functional>
#include <string_view>

#include "ui/ui.h"

namespace zui {

// A labelled switch row bound to the caller's bool (may be null: shown off, inert).
// The bool must stay valid until the next rebuild. Returns the row node; child ids
// "text" (with "label" and "desc") and "switch".
Node* toggle(Ui& ui, std::string_view id, std::string_view label, std::string_view description, bool* value,
             std::function<void(bool)> onChange);

} // namespace zui
