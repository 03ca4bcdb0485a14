/*
 * Turns raw values into the short strings the portal shows and wraps a text field in a growing
 * column. Characters are compared as plain ASCII bytes, so the process locale has no influence.
 * shortDate relies on leadingNumber giving 0 for unusable digits, which its range check then turns
 * into an empty result.
 */
#include "features/developer/portal/text_helpers.h"

#include <array>

#include "ui/ui.h"

namespace zg::features::developer {
namespace {

bool isFormSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Leading decimal digits only, like atoi on two bytes; a non-digit start gives 0.
int leadingNumber(char a, char b) {
    // "05" gives 5, "12" gives 12, "1x" gives 1 and "x1" gives 0.
    if (a < '0' || a > '9') return 0;
    int value = a - '0';
    if (b >= '0' && b <= '9') value = value * 10 + (b - '0');
    return value;
}

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

std::string plural(std::int64_t n, const char* one, const char* many) {
    std::string text = std::to_string(n);
    text += ' ';
    text += n == 1 ? one : many;
    return text;
}

// Moves two indexes inward and copies once. For text that is all blanks, `first` meets `last` at
// the end, and substr with length 0 gives an empty string.
std::string trimText(std::string const& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isFormSpace(text[first])) ++first;
    while (last > first && isFormSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string shortDate(std::string const& text) {
    // The length test must come first, because it makes the fixed positions up to text[9] valid to
    // read.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
    const int month = leadingNumber(text[5], text[6]);
    const int day = leadingNumber(text[8], text[9]);
    // Also guards the table lookup below: month 1 reads index 0 and month 12 reads index 11.
    if (month < 1 || month > 12 || day <= 0) return {};
    std::string out = std::to_string(day);
    out += ' ';
    out += kMonths[static_cast<std::size_t>(month - 1)];
    out += ' ';
    // The year is copied as its four characters without being parsed.
    out.append(text, 0, 4);
    return out;
}

std::string iconCaption(std::string_view name) {
    std::string caption(name);
    for (char& c : caption)
        if (c == '-') c = ' ';
    // Only ASCII a to z changes, so a name that starts with a digit or a UTF-8 byte stays as it
    // is.
    if (!caption.empty() && caption[0] >= 'a' && caption[0] <= 'z') caption[0] = static_cast<char>(caption[0] - 'a' + 'A');
    return caption;
}

// The growth and the minimum width belong to the wrapper, while the returned node is the inner
// field, so style changes by the caller affect the field alone.
zui::Node* formField(zui::Ui& ui, std::string_view id, std::string* value, zui::TextFieldOptions const& options,
                     float minWidth) {
    std::string wrapperId(id);
    wrapperId += "-w";
    ui.begin(wrapperId, zui::Style{}.column().wGrow(1).minSize(minWidth, 0));
    zui::Node* field = zui::textField(ui, id, value, options);
    ui.end();
    return field;
}

std::string errorText(Error const& error) { return error.message.empty() ? error.code : error.message; }

} // namespace zg::features::developer
