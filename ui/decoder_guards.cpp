#include "ui/decoder_guards.h"

#include <algorithm>
#include <cstddef>

namespace zui {
namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kDefineHuffmanTable = 0xC4;
constexpr std::size_t kMaxTableCodes = 256;
constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kPngChunkOverhead = 12;  // length, type and CRC

// The decoder reads zeros past the end of its input.
std::uint8_t byteAt(std::span<const std::uint8_t> bytes, std::size_t at) { return at < bytes.size() ? bytes[at] : 0; }

// Codes that carry no length: byte stuffing in entropy-coded data, restarts, a stray start.
bool standalone(std::uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= kStartOfImage); }

// The tables of one DHT segment whose body starts at `at` and is `length` bytes long. Like the
// decoder, a table whose header starts inside the segment is built even where its counts run
// past the segment's end.
bool tablesFit(std::span<const std::uint8_t> bytes, std::size_t at, long length) {
    while (length > 0) {
        std::size_t codes = 0;
        for (std::size_t i = 0; i < 16; ++i) codes += byteAt(bytes, at + 1 + i);
        if (codes > kMaxTableCodes) return false;
        at += 17 + codes;
        length -= static_cast<long>(17 + codes);
    }
    return true;
}

} // namespace

bool jpegHuffmanTablesFit(std::span<const std::uint8_t> bytes) {
    // The decoder's start: 0xFF, any number of 0xFF fill bytes, the start-of-image code.
    std::size_t pos = 0;
    if (byteAt(bytes, pos) != kMarkerPrefix) return true;
    while (pos < bytes.size() && bytes[pos] == kMarkerPrefix) ++pos;
    if (byteAt(bytes, pos) != kStartOfImage) return true;
    ++pos;
    // Every later marker, found as the decoder finds them: segments are skipped by their
    // length, and padding or entropy-coded data is passed over up to the next 0xFF. Where the
    // decoder would give up earlier, going on only checks more than it would read.
    while (pos < bytes.size()) {
        if (bytes[pos] != kMarkerPrefix) {
            ++pos;
            continue;
        }
        while (pos < bytes.size() && bytes[pos] == kMarkerPrefix) ++pos;
        if (pos >= bytes.size()) break;
        const std::uint8_t code = bytes[pos++];
        if (code == kEndOfImage) break;
        if (standalone(code)) continue;
        const long length = (long{byteAt(bytes, pos)} << 8) | byteAt(bytes, pos + 1);
        if (code == kDefineHuffmanTable && !tablesFit(bytes, pos + 2, length - 2)) return false;
        pos += length >= 2 ? static_cast<std::size_t>(length) : 2;
    }
    return true;
}

bool pngChunksWithinData(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof kPngSignature || !std::equal(kPngSignature, kPngSignature + 8, bytes.begin())) return true;
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{byteAt(bytes, at)} << 24) | (std::uint32_t{byteAt(bytes, at + 1)} << 16) |
               (std::uint32_t{byteAt(bytes, at + 2)} << 8) | std::uint32_t{byteAt(bytes, at + 3)};
    };
    // The decoder steps from chunk to chunk by the lengths and stops at the end chunk; a chunk
    // that runs past the data fails it in any case, after it may have reserved the length.
    std::size_t pos = sizeof kPngSignature;
    while (pos < bytes.size()) {
        const std::uint64_t length = be32(pos);
        if (be32(pos + 4) == 0x49454E44) return true;  // "IEND"
        if (length + kPngChunkOverhead > bytes.size() - pos) return false;
        pos += static_cast<std::size_t>(length) + kPngChunkOverhead;
    }
    return true;
}

} // namespace zui
