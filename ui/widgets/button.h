#pragma once
// Pill buttons, round icon buttons, filter chips and focusable help icons.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace zui {

enum class ButtonVariant : std::uint8_t { Primary = 0, Secondary = 1, Ghost = 2, Danger = 3 };
enum class ButtonSize : std::uint8_t { Small = 0, Medium = 1, Large = 2 };

struct ButtonOptions {
    ButtonVariant variant = ButtonVariant::Secondary;
    ButtonSize size = ButtonSize::Medium;
    int icon = 0;
    bool disabled = false;
    bool fill = false;
    std::string tooltip;
};

// The row node; child ids "icon" and "label".
Node* button(Ui& ui, std::string_view id, std::string_view label, Callback onClick, ButtonOptions const& options = {});
// The button node; child id "icon".
Node* iconButton(Ui& ui, std::string_view id, int icon, std::string_view tooltip, Callback onClick, float size = 40,
                 bool accent = false);
// The chip node; child ids "i" and "l".
Node* chip(Ui& ui, std::string_view id, int icon, std::string_view label, bool selected, Callback onClick);
// The hover box node; child id "i".
Node* tooltipIcon(Ui& ui, std::string_view id, int icon, std::string const& tooltip, float size, Color color);

} // namespace zui
