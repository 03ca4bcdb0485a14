/*
 * Turns bytes into hex or Base64 text and back. The encoders accept any bytes, while the decoders
 * look up each character's value and give up with an empty optional at the first one outside the
 * alphabet. No state is kept between calls.
 */
#include "core/encoding.h"

namespace zg {
namespace {

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string toHex(ByteSpan data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(data.size() * 2, '0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0f];
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigitValue(text[2 * i]);
        const int lo = hexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string base64Encode(ByteSpan data) {
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes become one 24-bit number, cut into four 6-bit indexes: "Man" gives 19, 22, 5
        // and 46, written "TWFu".
        const std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += kBase64[v >> 6 & 63];
        out += kBase64[v & 63];
    }
    const std::size_t rest = data.size() - i;
    // One leftover byte needs two characters, the second holding its last two bits followed by
    // zeros; "==" completes the group.
    if (rest == 1) {
        const std::uint32_t v = data[i] << 16;
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = data[i] << 16 | data[i + 1] << 8;
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += kBase64[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    Bytes out;
    // Empty text, or text of padding alone, is a valid encoding of no bytes.
    if (text.empty()) return out;
    // A single character over a full group carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = base64Value(c);
        if (v < 0) return std::nullopt;
        // At most 12 bits are still unread here, so the mask drops only bits already written out.
        bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0xffffff;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count & 0xff));
        }
    }
    // Bits short of a full byte are discarded: "TWE" holds 18 bits and yields the two bytes of
    // "Ma".
    return out;
}

} // namespace zg
