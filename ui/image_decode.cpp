/*
 * Reads encoded image files, decodes them to RGBA8 with stb_image and decides which web addresses
 * may be loaded. decodeImage moves from cheap checks to costly ones: byte size, file structure,
 * header dimensions, then pixels, so oversized input is refused before pixel memory is taken. A
 * DecodeSlot bounds how many threads decode at once and is shared by the whole process. Images
 * longer than the caller's limit are box-filtered down before they are returned.
 */
#include "ui/image_cache.h"
#include "ui/decoder_guards.h"

#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <fstream>
#include <semaphore>
#include <sys/stat.h>

namespace zui {

zg::Result<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path) {
    // Only regular files, and no more than any image may hold: a path from elsewhere may
    // name a device, a pipe or a huge file.
    struct stat st {};
    // stat follows symbolic links, so the test applies to the file a link leads to. It comes
    // before opening because opening a pipe can block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return zg::fail(zg::Error::Kind::NotFound, "not_found", "image file not found");
    if (std::uint64_t(st.st_size) > kMaxImageFileBytes)
        return zg::fail(zg::Error::Kind::InvalidData, "image_size", "image too large or empty");
    std::ifstream in(path, std::ios::binary);
    if (!in) return zg::fail(zg::Error::Kind::NotFound, "not_found", "image file not found");
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Keeps only what was read, in case the file shrank after the size query. An empty file gives
    // an empty vector here and is refused later by decodeImage.
    bytes.resize(std::size_t(in.gcount()));
    // A file that grew since the size query is read only up to the cap.
    if (in && in.peek() != std::char_traits<char>::eof())
        return zg::fail(zg::Error::Kind::InvalidData, "image_size", "image too large or empty");
    return bytes;
}

namespace {

// Box-filter reduction so that the longer side is maxSide.
DecodedImage reduce(const std::uint8_t* src, int width, int height, int maxSide) {
    const int longer = std::max(width, height);
    // One factor for both sides keeps the proportions: 1000 by 500 with maxSide 256 gives 0.256
    // and a result of 256 by 128. The floor of 1 keeps a very thin image from losing its short
    // side.
    const float s = float(maxSide) / float(longer);
    const int w2 = std::max(1, int(float(width) * s + 0.5f));
    const int h2 = std::max(1, int(float(height) * s + 0.5f));
    DecodedImage out;
    out.width = w2;
    out.height = h2;
    out.pixels.resize(std::size_t(w2) * std::size_t(h2) * 4);
    // Column bounds are the same for each output row, so they are worked out once.
    std::vector<std::int64_t> x0s(static_cast<std::size_t>(w2));
    std::vector<std::int64_t> x1s(static_cast<std::size_t>(w2));
    for (int x = 0; x < w2; ++x) {
        // Output pixel x averages source columns x0 up to but not including x1. From 1000 to 256,
        // pixel 0 covers 0 to 2 and pixel 1 covers 3 to 6, so boxes meet without gaps or overlap.
        const std::int64_t x0 = std::int64_t(x) * width / w2;
        x0s[std::size_t(x)] = x0;
        // At least one column wide, as the rows are below, so the division by count cannot be by
        // zero.
        x1s[std::size_t(x)] = std::max(x0 + 1, std::int64_t(x + 1) * width / w2);
    }
    for (int y = 0; y < h2; ++y) {
        const std::int64_t y0 = std::int64_t(y) * height / h2;
        const std::int64_t y1 = std::max(y0 + 1, std::int64_t(y + 1) * height / h2);
        for (int x = 0; x < w2; ++x) {
            const std::int64_t x0 = x0s[std::size_t(x)], x1 = x1s[std::size_t(x)];
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::int64_t yy = y0; yy < y1; ++yy) {
                const std::uint8_t* row = src + (std::size_t(yy) * std::size_t(width) + std::size_t(x0)) * 4;
                for (std::int64_t xx = x0; xx < x1; ++xx, row += 4) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                    sum[3] += row[3];
                }
            }
            const std::uint64_t count = std::uint64_t((x1 - x0) * (y1 - y0));
            std::uint8_t* dst = out.pixels.data() + (std::size_t(y) * std::size_t(w2) + std::size_t(x)) * 4;
            for (int c = 0; c < 4; ++c) dst[c] = std::uint8_t(sum[c] / count);
        }
    }
    return out;
}

// Holds one of the process's decode places for as long as it lives.
class DecodeSlot {
public:
    // Blocks until a place is free. Counting starts only after that, and the destructor counts
    // down before it releases, so inFlight stays within the number of places.
    DecodeSlot() {
        places().acquire();
        const int now = ++inFlight();
        int seen = peak().load();
        // Raises the peak without a lock. A failed exchange reloads seen, so the loop ends once
        // this value is stored or another thread has stored one as high.
        while (now > seen && !peak().compare_exchange_weak(seen, now)) {}
    }
    ~DecodeSlot() {
        --inFlight();
        places().release();
    }
    DecodeSlot(const DecodeSlot&) = delete;
    DecodeSlot& operator=(const DecodeSlot&) = delete;

    static std::atomic<int>& peak() {
        static std::atomic<int> value{0};
        return value;
    }

private:
    // A function-local static is created once, thread-safely, on first use, and is shared by all
    // decodes in the process.
    static std::counting_semaphore<kMaxConcurrentDecodes>& places() {
        static std::counting_semaphore<kMaxConcurrentDecodes> value{kMaxConcurrentDecodes};
        return value;
    }
    static std::atomic<int>& inFlight() {
        static std::atomic<int> value{0};
        return value;
    }
};

} // namespace

int peakConcurrentDecodes() { return DecodeSlot::peak().load(); }

zg::Result<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes, int maxSide, std::uint64_t maxPixels) {
    // The upper limit also makes the int casts of the size below exact.
    if (bytes.empty() || bytes.size() > kMaxImageFileBytes)
        return zg::fail(zg::Error::Kind::InvalidData, "image_size", "image too large or empty");
    // Before the decoder reads anything: even the size query builds the tables.
    if (!jpegHuffmanTablesFit(bytes))
        return zg::fail(zg::Error::Kind::InvalidData, "image_decode", "bad Huffman table");
    if (!jpegScansHaveTheirTables(bytes))
        return zg::fail(zg::Error::Kind::InvalidData, "image_decode", "JPEG scan without its Huffman tables");
    if (!jpegDataCoversFrame(bytes))
        return zg::fail(zg::Error::Kind::InvalidData, "image_decode", "JPEG data too short for its size");
    if (!pngChunksWithinData(bytes))
        return zg::fail(zg::Error::Kind::InvalidData, "image_decode", "PNG chunk past the end of the data");
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels))
        return zg::fail(zg::Error::Kind::InvalidData, "image_format", "unknown image type");
    // Together with the side limit, the products below stay far inside 64 bits: 16384 squared
    // times 8 is 2^31.
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
        return zg::fail(zg::Error::Kind::InvalidData, "image_dims", "image dimensions out of range");
    // Checked before any pixel is decoded: a tiny file may claim a huge picture. The decoder
    // holds a 16-bit source at 8 bytes a pixel before it narrows it to 4.
    const std::uint64_t pixelCount = std::uint64_t(w) * std::uint64_t(h);
    const std::uint64_t bytesPerPixel = stbi_is_16_bit_from_memory(bytes.data(), int(bytes.size())) ? 8 : 4;
    // At the network limit of 16 << 20 pixels, a 4096 by 4096 image with 8 bits a channel just
    // passes, while one with 16 bits needs twice the memory and is refused.
    if (pixelCount > maxPixels || pixelCount * bytesPerPixel > maxPixels * 4)
        return zg::fail(zg::Error::Kind::InvalidData, "image_dims", "image dimensions out of range");
    // Taken after the checks, so refused input never waits for a place. It is held to the end of
    // the function and so covers the reduction too, when both pixel buffers exist.
    DecodeSlot slot;
    // The final 4 asks for RGBA whatever the file holds, which reduce and the copy below rely on.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return zg::fail(zg::Error::Kind::InvalidData, "image_decode", reason ? reason : "decode failed");
    }
    DecodedImage out;
    // A maxSide of 0 or less means no reduction, and smaller images are never enlarged.
    if (maxSide > 0 && std::max(w, h) > maxSide) {
        out = reduce(pixels, w, h, maxSide);
    } else {
        out.width = w;
        out.height = h;
        out.pixels.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    }
    stbi_image_free(pixels);
    return out;
}

// Accepts https for any host and plain http only for this machine. The scheme is matched without
// regard to case; the prefixes passed in must be lower case.
bool isWebImageUrl(std::string_view source) {
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (source.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(source[i])) != prefix[i]) return false;
        }
        return true;
    };
    bool secure = false;
    std::string_view rest;
    if (startsWithNoCase("https://")) {
        secure = true;
        rest = source.substr(8);
    } else if (startsWithNoCase("http://")) {
        rest = source.substr(7);
    } else {
        return false;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Text before an @ is user information, not the host, so an address could appear to name one
    // host and lead to another.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    for (char c : authority) {
        // Refuses spaces, control characters and backslashes, which URL parsers treat differently,
        // so the host seen here could differ from the one contacted.
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
    }
    if (secure) return true;
    std::string host;
    // An IPv6 host contains colons itself, so it is cut at the closing bracket, and only a port
    // may follow. "[::1]:8080" gives "[::1]".
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host.assign(authority.substr(0, close + 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') return false;
    } else {
        host.assign(authority.substr(0, authority.find(':')));
    }
    for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Compares the whole host, so a longer name that merely starts with "localhost" does not
    // match.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

} // namespace zui
