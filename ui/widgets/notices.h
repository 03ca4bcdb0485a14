#pragma once
// Section headers and empty-state notices.
#include <string_view>

#include "ui/ui.h"

namespace zui {

// Children "title" and, with a label and a callback, the ghost button "action".
Node* sectionHeader(Ui& ui, std::string_view id, std::string_view title, std::string_view actionLabel = {},
                    Callback onAction = {});
// Children "icon", "title", "body", "sp" and the primary button "action".
Node* emptyState(Ui& ui, std::string_view id, int icon, std::string_view title, std::string_view body = {},
                 std::string_view actionLabel = {}, Callback onAction = {});

} // namespace zui
