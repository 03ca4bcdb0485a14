#pragma once
// A panel of keys in the overlay for typing with a gamepad. Shown while a text field
// is edited after editing was started from the gamepad.
#include <string>

#include "ui/ui.h"

namespace zui {

class OnScreenKeyboard {
public:
    // Installs the Ui's text-input hook (replacing any previous one).
    void attach(Ui& ui);
    // Call on every build, after dialogs and toasts, so its panel is the active modal.
    void build(Ui& ui);

    std::string fieldId;
    bool shift = false;
    bool symbols = false;
};

} // namespace zui
