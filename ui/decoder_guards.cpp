#include "ui/decoder_guards.h"

#include <algorithm>
#include <cstddef>

namespace zui {
namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kDefineHuffmanTable = 0xC4;
constexpr std::uint8_t kStartOfScan = 0xDA;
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

enum class Verdict { Continue, Fits, Refused };

// Calls `visit(code, body, length)` for every marker segment of a JPEG, found as the decoder
// finds them: after the start of image (0xFF, any number of 0xFF fill bytes, 0xD8), segments
// are skipped by their length, and padding or entropy-coded data is passed over up to the
// next 0xFF. Where the decoder would give up earlier, going on only checks more than it
// reads. True unless a visit refused the data; data that is no JPEG passes.
template <class Visit>
bool walkJpeg(std::span<const std::uint8_t> bytes, Visit visit) {
    std::size_t pos = 0;
    if (byteAt(bytes, pos) != kMarkerPrefix) return true;
    while (pos < bytes.size() && bytes[pos] == kMarkerPrefix) ++pos;
    if (byteAt(bytes, pos) != kStartOfImage) return true;
    ++pos;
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
        switch (visit(code, pos + 2, length - 2)) {
        case Verdict::Continue: break;
        case Verdict::Fits: return true;
        case Verdict::Refused: return false;
        }
        pos += length >= 2 ? static_cast<std::size_t>(length) : 2;
    }
    return true;
}

// The frame codes the decoder reads (baseline, extended and progressive Huffman frames).
bool decodedFrame(std::uint8_t code) { return code >= 0xC0 && code <= 0xC2; }

// The 8 x 8 blocks of all components of a frame whose header body starts at `at`.
std::uint64_t frameBlocks(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint64_t height = (std::uint64_t{byteAt(bytes, at + 1)} << 8) | byteAt(bytes, at + 2);
    const std::uint64_t width = (std::uint64_t{byteAt(bytes, at + 3)} << 8) | byteAt(bytes, at + 4);
    const std::size_t components = byteAt(bytes, at + 5);
    auto factor = [&](std::size_t i, int shift) {
        return std::max<std::uint64_t>(1, (byteAt(bytes, at + 6 + 3 * i + 1) >> shift) & 15);
    };
    std::uint64_t hmax = 1, vmax = 1;
    for (std::size_t i = 0; i < components; ++i) {
        hmax = std::max(hmax, factor(i, 4));
        vmax = std::max(vmax, factor(i, 0));
    }
    auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < components; ++i)
        blocks += ceilDiv(ceilDiv(width * factor(i, 4), hmax), 8) * ceilDiv(ceilDiv(height * factor(i, 0), vmax), 8);
    return blocks;
}

// Which Huffman tables have been defined so far, by class (0 DC, 1 AC) and slot (0 to 3).
struct DefinedTables {
    bool defined[2][4] = {};

    void define(std::span<const std::uint8_t> bytes, std::size_t at, long length) {
        while (length > 0) {
            const std::uint8_t q = byteAt(bytes, at);
            if ((q >> 4) <= 1 && (q & 15) <= 3) defined[q >> 4][q & 15] = true;
            std::size_t codes = 0;
            for (std::size_t i = 0; i < 16; ++i) codes += byteAt(bytes, at + 1 + i);
            at += 17 + codes;
            length -= static_cast<long>(17 + codes);
        }
    }
    bool has(int tableClass, int slot) const { return slot <= 3 && defined[tableClass][slot]; }
};

} // namespace

bool jpegHuffmanTablesFit(std::span<const std::uint8_t> bytes) {
    return walkJpeg(bytes, [&](std::uint8_t code, std::size_t body, long length) {
        return code == kDefineHuffmanTable && !tablesFit(bytes, body, length) ? Verdict::Refused : Verdict::Continue;
    });
}

bool jpegDataCoversFrame(std::span<const std::uint8_t> bytes) {
    return walkJpeg(bytes, [&](std::uint8_t code, std::size_t body, long) {
        if (!decodedFrame(code)) return Verdict::Continue;
        // Every block of every component carries at least its DC difference, a code of one
        // bit or more, in some scan.
        return frameBlocks(bytes, body) <= std::uint64_t{bytes.size()} * 8 ? Verdict::Fits : Verdict::Refused;
    });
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

bool jpegScansHaveTheirTables(std::span<const std::uint8_t> bytes) {
    DefinedTables tables;
    bool progressive = false;
    return walkJpeg(bytes, [&](std::uint8_t code, std::size_t body, long length) {
        if (code == kDefineHuffmanTable) tables.define(bytes, body, length);
        if (decodedFrame(code)) progressive = code == 0xC2;
        if (code != kStartOfScan) return Verdict::Continue;
        const std::size_t components = byteAt(bytes, body);
        const std::size_t spectral = body + 1 + 2 * components;
        const bool dcScan = byteAt(bytes, spectral) == 0;
        const bool firstDcPass = (byteAt(bytes, spectral + 2) >> 4) == 0;
        for (std::size_t i = 0; i < components; ++i) {
            const std::uint8_t selectors = byteAt(bytes, body + 2 + 2 * i);
            // What the decoder reads the scan with: both tables for a sequential frame; in a
            // progressive one the DC table for a first DC pass, the AC table for AC passes.
            const bool needsDc = !progressive || (dcScan && firstDcPass);
            const bool needsAc = !progressive || !dcScan;
            if ((needsDc && !tables.has(0, selectors >> 4)) || (needsAc && !tables.has(1, selectors & 15)))
                return Verdict::Refused;
        }
        return Verdict::Continue;
    });
}

} // namespace zui

