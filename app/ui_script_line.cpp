/*
 * Splits a script line at its first blank into a command and an argument, and reads numbers out of
 * such text. Input without a usable number gives 0 and a line with nothing to run gives nullopt,
 * so neither function throws on malformed text.
 */
#include "app/ui_script_line.h"

#include <charconv>
#include <cmath>

namespace zg::app {

std::optional<UiScriptLine> parseUiScriptLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Tested after the trim, so a line of blanks or a lone carriage return counts as empty too.
    if (line.empty() || line.front() == '#') return std::nullopt;
    UiScriptLine out;
    const std::size_t blank = line.find(' ');
    out.command = std::string(line.substr(0, blank));
    if (blank != std::string_view::npos) {
        std::string_view argument = line.substr(blank + 1);
        // Quotes keep blanks at the argument's end from the trim above: `type "a "` gives `a `
        // with its blank. The size test stops a lone quote from counting as both ends.
        if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
            argument = argument.substr(1, argument.size() - 2);
        out.argument = std::string(argument);
    }
    return out;
}

double leadingNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // from_chars also accepts "inf" and "nan", which the isfinite test turns into 0. The fixed
    // format stops at an exponent, so "1e5" reads as 1.
    if (ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

} // namespace zg::app
