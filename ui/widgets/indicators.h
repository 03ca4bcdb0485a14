#pragma once
// Display-only widgets: progress bar, busy spinner, loading skeleton, divider, badge,
// avatar. None takes input.
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace zui {

Node* progressBar(Ui& ui, std::string_view id, float value, float height, Color color);
Node* spinner(Ui& ui, std::string_view id, float size);
Node* skeleton(Ui& ui, std::string_view id, Style const& style, float radius);
Node* divider(Ui& ui, std::string_view id);
// Child id "t".
Node* badge(Ui& ui, std::string_view id, std::string_view text, Color background, Color foreground);
// Child ids "img" or "init", and "presence". A presence colour with alpha 0: no dot.
Node* avatar(Ui& ui, std::string_view id, std::string const& imageUrl, std::string_view name, float size, Color presence);

} // namespace zui
