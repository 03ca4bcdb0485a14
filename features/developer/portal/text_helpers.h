#pragma once
// Display texts and form layout every developer-portal screen shares. No state; the
// text functions run on any thread, formField on the main thread while a frame builds.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ui/widgets/text_field.h"

namespace zui {
class Ui;
}

namespace zg::features::developer {

// "1 game", "0 games", "-1 games": `one` only for exactly 1, no digit grouping.
std::string plural(std::int64_t n, const char* one, const char* many);

// Without leading and trailing tab, line feed, carriage return and blank. Vertical tab
// and form feed stay: they are not what a developer types around a name.
std::string trimText(std::string const& text);

// "2024-03-05T10:00:00Z" gives "5 Mar 2024". Empty when the text does not start with a
// date whose month is 1-12 and whose day is above 0; the day is not checked against the
// month and no time zone is applied.
std::string shortDate(std::string const& text);

// "arrow-up-right" gives "Arrow up right": hyphens become blanks and a lowercase first
// letter becomes uppercase.
std::string iconCaption(std::string_view name);

// What a failed request shows: its message, or its code when the message is empty.
std::string errorText(Error const& error);

// A text field that takes an equal share of its row with the other growing children, and
// never less than `minWidth` (in a wrapping row it moves to the next line instead).
// Creates the wrapper "<id>-w" holding the field "<id>"; returns the field.
zui::Node* formField(zui::Ui& ui, std::string_view id, std::string* value, zui::TextFieldOptions const& options,
                     float minWidth = 0);

} // namespace zg::features::developer
