/*
 * Case folding works byte by byte on ASCII letters, so the bytes of multi-byte UTF-8 characters
 * must match exactly. UTF-8 validation is simply a decode whose result is dropped. The path check
 * splits at slashes and holds each segment to the naming rules of Windows as well as refusing ".."
 * steps.
 */
#include "core/text.h"

#include <array>
#include <cstdint>

namespace zg {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isReservedDeviceName(std::string_view segment) {
    // Windows reserves these names with an extension too: "NUL.tar.gz" has the stem "nul" and is
    // refused.
    const std::string stem = toLower(segment.substr(0, segment.find('.')));
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (auto name : plain)
        if (stem == name) return true;
    // "com1" to "com9" are reserved, while "com0" and "com10" pass.
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9')
        return true;
    return false;
}

bool isSafeSegment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    // Windows strips trailing dots and spaces, so "a." would end up naming "a".
    if (segment.back() == '.' || segment.back() == ' ') return false;
    for (char ch : segment) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the
        // control-character test.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) return false;
        switch (c) {
        // On Windows a backslash separates folders and a colon marks a drive or a stream.
        case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|': return false;
        default: break;
        }
    }
    return !isReservedDeviceName(segment);
}

} // namespace

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool icontains(std::string_view text, std::string_view needle) {
    // An empty needle matches everything, so an empty search filters nothing out.
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    for (std::size_t start = 0; start + needle.size() <= text.size(); ++start)
        if (iequals(text.substr(start, needle.size()), needle)) return true;
    return false;
}

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so this is enough room.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t value, minimum;
        // The lead byte's high bits give the sequence length, and minimum is the smallest value
        // that needs that length.
        if (lead < 0x80) { length = 1; value = lead; minimum = 0; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1Fu; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0Fu; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07u; minimum = 0x10000; }
        else return std::nullopt;
        if (i + length > text.size()) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
            value = value << 6 | (next & 0x3Fu);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, so this overlong form is refused.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        out.push_back(value);
        i += length;
    }
    return out;
}

bool isValidUtf8(std::string_view text) { return decodeUtf8(text).has_value(); }

bool isSafeRelativePath(std::string_view path) {
    // The limit counts bytes, not characters.
    if (path.empty() || path.size() > 260) return false;
    if (path.front() == '/' || path.front() == '\\' || path.back() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        // "a/../b" fails at its second segment, and "a//b" fails because the segment between the
        // slashes is empty.
        const std::size_t slash = path.find('/', start);
        const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!isSafeSegment(segment)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

} // namespace zg
