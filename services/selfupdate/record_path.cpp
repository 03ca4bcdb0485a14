/*
 * Turns paths into plain printable ASCII and back byte by byte, so unescapePath(escapePath(p))
 * gives p again whatever bytes the name holds; a name "a%é" in UTF-8 becomes "a%25%C3%A9".
 */
#include "services/selfupdate/record_path.h"

#include "core/encoding.h"

namespace fs = std::filesystem;

namespace zg::services::selfupdate {

std::string escapePath(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path.native()) {
        // Where char is signed, a byte such as 0xC3 is negative; unsigned keeps the range test and
        // the kHex indexes right.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '%') {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

std::optional<fs::path> unescapePath(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return fs::path(out);
}

} // namespace zg::services::selfupdate
