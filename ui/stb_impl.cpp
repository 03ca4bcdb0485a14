// The one translation unit that compiles stb's PNG/JPEG decoder and PNG writer.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include <zlib.h>

#include <cstdlib>

namespace {

// PNGs (screenshots above all) are written for speed: zlib's fast levels stay lossless at a
// fraction of the time stb's own deflate takes, for files a little larger. Every row takes the
// Up filter: stb's own choice tries all five on each row, which for a picture of the UI costs
// twice what the deflate does, for files a percent or so smaller.
constexpr int kPngZlibLevel = 2;

unsigned char* compressForPng(unsigned char* data, int size, int* outSize, int /*quality*/) {
    uLongf capacity = compressBound(static_cast<uLong>(size));
    // stb frees what this returns with STBIW_FREE, which is free().
    auto* out = static_cast<unsigned char*>(std::malloc(capacity));
    if (!out) return nullptr;
    if (compress2(out, &capacity, data, static_cast<uLong>(size), kPngZlibLevel) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outSize = static_cast<int>(capacity);
    return out;
}

} // namespace

#define STBIW_ZLIB_COMPRESS compressForPng
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kPngUpFilter = 2;
const bool kPngFilterSet = [] {
    stbi_write_force_png_filter = kPngUpFilter;
    return true;
}();

} // namespace
