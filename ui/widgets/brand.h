#pragma once
// The product's brand images, in the asset size that suits the current scale.
#include <string_view>

#include "ui/ui.h"

namespace zui {

Node* brandMark(Ui& ui, std::string_view id, float size);
Node* brandWordmark(Ui& ui, std::string_view id, float height);

} // namespace zui
