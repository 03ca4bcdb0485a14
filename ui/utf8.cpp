/*
 * Encodes one code point as UTF-8 bytes, counts the code points in a text and finds the byte where
 * a given one starts. Counting and finding use the same test for a continuation byte, so a count
 * taken from utf8Length and passed to utf8Offset gives the end of the text.
 */
#include "ui/utf8.h"

#include <cstring>

namespace zui {

// For example 0x2026 takes the three-byte branch and gives E2 80 A6, the bytes of kEllipsis.
std::string encodeUtf8(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

std::size_t utf8Length(std::string_view text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t count = 0;
    // Sixteen bytes at a time: count the continuation bytes and subtract.
    while (n >= 16) {
        std::uint64_t a, b;
        // memcpy because p may not be aligned for a 64-bit read; byte order is irrelevant to a
        // count.
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        auto continuations = [](std::uint64_t w) {
            // A byte is 10xxxxxx when bit 7 is set and bit 6 is clear.
            const std::uint64_t hits = w & ~(w << 1) & 0x8080808080808080ull;
            return std::size_t(__builtin_popcountll(hits));
        };
        count += 16 - continuations(a) - continuations(b);
        p += 16;
        n -= 16;
    }
    for (std::size_t i = 0; i < n; ++i) count += (p[i] & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// In "aéb", n = 2 gives 3, since é fills bytes 1 and 2.
std::size_t utf8Offset(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == n) return i;
        ++seen;
    }
    return text.size();
}

} // namespace zui
