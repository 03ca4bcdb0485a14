#pragma once
// The lines of a UI script file: a command, a blank and its argument. Scripts come from
// outside the program (test suites, a developer's own files), so any bytes must read safely.
#include <optional>
#include <string>
#include <string_view>

namespace zg::app {

struct UiScriptLine {
    std::string command;
    std::string argument;
};

// One physical line without its line feed; nothing for blank and comment lines.
std::optional<UiScriptLine> parseUiScriptLine(std::string_view line);

// Reads a decimal number from the start of the text (leading blanks skipped); 0 without one.
double leadingNumber(std::string_view text);

} // namespace zg::app
