// Pictures from the network (store art, avatars, screenshots) as the image cache decodes
// them: the network's pixel limit, and a longest side the first byte picks (0 keeps the size,
// anything else makes the decoder reduce the picture).
#include "ui/image_cache.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr int kSides[] = {0, 1, 64, 256, 1024, 2048, 4096, 7};
    const int maxSide = kSides[data[0] % (sizeof kSides / sizeof kSides[0])];
    const auto decoded = zui::decodeImage(std::span<const std::uint8_t>(data + 1, size - 1), maxSide,
                                          zui::kMaxNetworkImagePixels);
    if (!decoded) return 0;
    // What the renderer uploads: a whole RGBA picture within the limits asked for.
    const auto& image = *decoded;
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        std::abort();
    if (maxSide > 0 && (image.width > maxSide || image.height > maxSide)) std::abort();
    return 0;
}
