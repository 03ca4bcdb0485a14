#pragma once
// A modal panel over a dimming scrim, built into the overlay layer.
#include <functional>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace zui {

struct DialogOptions {
    std::string title;
    std::string body;
    float width = 480;
    // Scrim click and the back action; empty: the dialog cannot be dismissed that way.
    Callback onDismiss;
};

// Builds "overlay/<id>" with "scrim" and "panel" ("title", "content" with "body",
// "actions"). content and actions run once, during the call.
void dialog(Ui& ui, std::string_view id, DialogOptions const& options, std::function<void()> const& content,
            std::function<void()> const& actions);

} // namespace zui
