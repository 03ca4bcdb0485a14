#pragma once
// Text field, toggle switch and tab strip: widgets bound to values the caller owns.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace zui {

struct TextFieldOptions {
    std::string placeholder;
    int icon = 0;
    bool password = false;
    // Left out of collected texts and audit output, like a password, but drawn plainly
    // (one-time codes, keys being entered).
    bool sensitive = false;
    float width = 0;
    Callback onSubmit;
    Callback onChange;
    // Escape (or pad B) on the field, while editing too: editing stops, then this runs
    // (a dialog's only field cancels the dialog at once). Empty: Escape only stops editing.
    Callback onEscape;
    std::string label;
    // Byte limit of the value; 0 keeps the default of 1024.
    std::size_t maxLength = 0;
};

// `value` is owned by the caller and must stay valid until the next rebuild: editing
// between frames writes through it. Returns the field row node ("field").
Node* textField(Ui& ui, std::string_view id, std::string* value, TextFieldOptions const& options);

} // namespace zui
