/*
 * Converts between the text of form fields and typed values, and builds short labels and slugs.
 * The functions keep no state and return new values; text that cannot be parsed gives an empty
 * optional or comes back as it was. Character tests are plain ASCII comparisons, independent of
 * the locale, and longer UTF-8 sequences are handled explicitly where they matter.
 */
#include "features/developer/validation/form_text.h"

#include "core/format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zg::features::developer {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

std::string trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isAsciiSpace(text[first])) ++first;
    while (last > first && isAsciiSpace(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9 and counts once. The
    // text is not checked for valid UTF-8.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

bool onlyLowerAlnumOr(std::string_view text, const char* extra) {
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || isDigit(c)) continue;
        // strchr also finds the terminator, so without the first test a NUL byte in the text would
        // be accepted.
        if (c != '\0' && extra != nullptr && std::strchr(extra, c) != nullptr) continue;
        return false;
    }
    return true;
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The loop runs one step past the last byte, which acts as a final separator and flushes the
    // last piece. "a, b;;c" gives a, b and c; blank pieces are dropped.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != ',' && text[i] != ';') continue;
        std::string piece = trim(text.substr(start, i - start));
        if (!piece.empty()) items.push_back(std::move(piece));
        start = i + 1;
    }
    return items;
}

std::string joinComma(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // from_chars takes a leading '-' but never '+', and stops at the first other byte.
    if (first[0] == '-' && (trimmed.size() == 1 || !isDigit(first[1]))) return std::nullopt;
    if (first[0] != '-' && !isDigit(first[0])) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Trailing bytes ("12a") and values outside 64 bits ("9223372036854775808") both end here
    // without a value.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

std::string formatPrices(const std::vector<Price>& prices) {
    std::string out;
    for (std::size_t i = 0; i < prices.size(); ++i) {
        if (i > 0) out += ", ";
        out += prices[i].currency;
        out += '=';
        out += std::to_string(prices[i].amount);
    }
    return out;
}

std::string formatDecimal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double, so
    // 0.1 gives "0.1".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

MessageParts splitErrorMessage(std::string_view message) {
    MessageParts parts{std::string(), std::string(message)};
    const std::size_t p = message.find(": ");
    // "slug_taken: name is in use" splits into the code "slug_taken" and the text "Name is in
    // use.". "Server error: busy" keeps its full text, as a capital or a space cannot be part of a
    // code.
    if (p != std::string_view::npos && p >= 1 && p <= 32 && onlyLowerAlnumOr(message.substr(0, p), "_")) {
        parts.code = std::string(message.substr(0, p));
        parts.text = std::string(message.substr(p + 2));
    }
    if (!parts.text.empty()) {
        parts.text[0] = upper(parts.text[0]);
        const char lastByte = parts.text.back();
        if (lastByte != '.' && lastByte != '!' && lastByte != '?') parts.text += '.';
    }
    return parts;
}

std::string roleLabel(std::string_view role) {
    if (role.empty()) return "Member";
    std::string label(role);
    for (char& c : label)
        if (c == '_') c = ' ';
    label[0] = upper(label[0]);
    return label;
}

std::string playersLabel(int minPlayers, int maxPlayers) {
    // The escaped bytes are an en dash: 2 and 4 give "2–4 players". Equal bounds, or a maximum
    // below the minimum, show the minimum alone.
    if (minPlayers < maxPlayers)
        return std::to_string(minPlayers) + "\xE2\x80\x93" + std::to_string(maxPlayers) + " players";
    if (minPlayers == 1) return "1 player";
    return std::to_string(minPlayers) + " players";
}

std::string shortDateTime(std::string_view text) {
    if (text.empty()) return {};
    const std::optional<std::int64_t> time = parseIsoTime(text);
    if (!time) return std::string(text);
    const std::string iso = formatIsoTime(*time);
    // The cut below reads up to position 15, so at least 16 characters are needed; otherwise the
    // input is shown as it came.
    if (iso.size() < 16) return std::string(text);
    return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

namespace {

// Replacements for U+00C0..U+00FF by their second UTF-8 byte (0x80..0xBF); "" acts as a
// separator (the multiplication and division signs).
const char* latin1Replacement(unsigned char second) {
    static const char* const table[64] = {
        "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // C0-CF
        "d", "n", "o", "o", "o", "o", "oe", "", "o", "u", "u", "u", "ue", "y", "th", "ss",  // D0-DF
        "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // E0-EF
        "d", "n", "o", "o", "o", "o", "oe", "", "o", "u", "u", "u", "ue", "y", "th", "y",  // F0-FF
    };
    // The byte must lie in 0x80..0xBF or the index leaves the table; slugify checks that first.
    // For "é" (C3 A9) the index is 41, which holds "e".
    return table[second - 0x80];
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

std::string slugify(std::string_view text, std::size_t maxLength) {
    std::string out;
    bool separator = false;
    const auto append = [&](std::string_view piece) {
        // A separator is written only once a further piece follows, so runs collapse into one
        // hyphen and none leads: "Café & Bar" becomes "cafe-bar".
        if (separator && !out.empty()) out += '-';
        out += piece;
        separator = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            append(std::string_view(&text[i], 1));
            ++i;
        } else if (b >= 'A' && b <= 'Z') {
            const char lower = static_cast<char>(b - 'A' + 'a');
            append(std::string_view(&lower, 1));
            ++i;
        } else if (b == '\'') {
            // Apostrophes, here and in the typographic form E2 80 99 below, vanish without a
            // break: "Don't" becomes "dont".
            ++i;
        } else if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(text[i + 2]) == 0x99) {
            i += 3;
        } else if (b == 0xC3 && i + 1 < text.size() && isContinuation(static_cast<unsigned char>(text[i + 1]))) {
            const char* replacement = latin1Replacement(static_cast<unsigned char>(text[i + 1]));
            if (*replacement != '\0') append(replacement);
            else separator = true;
            i += 2;
        } else {
            ++i;
            while (i < text.size() && isContinuation(static_cast<unsigned char>(text[i]))) ++i;
            separator = true;
        }
    }
    // Everything in out is ASCII, so the cut cannot split a character. It can leave a hyphen at
    // the end, which is then removed: "ab cd" limited to 3 gives "ab-" and then "ab".
    if (out.size() > maxLength) out.resize(maxLength);
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

} // namespace zg::features::developer
