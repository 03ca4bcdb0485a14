#pragma once
// Turns image sources into textures: "file:" paths, "res:" paths below the resource
// folder, and web URLs fetched through a callback and kept in a disk cache. Reads and
// decodes on the "cpu" pool; textures are made on the main thread.
#include "core/error.h"
#include "ui/texture_id.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zui {

class Renderer;

// Source text to the encoded bytes. Called on "cpu" pool threads, possibly at once.
using ImageFetcher = std::function<zg::Result<std::vector<std::uint8_t>>(const std::string& source)>;

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // RGBA8, rows top to bottom
};

// Limits applied before any pixel memory is allocated.
inline constexpr std::size_t kMaxImageFileBytes = 64u << 20;
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 64ull << 20; // 64 Mpx
// Anything from the network is art for a screen: 16 Mpx covers a 4K picture with room to spare.
inline constexpr std::uint64_t kMaxNetworkImagePixels = 16ull << 20;
// How many images decode at once, so a page of huge pictures cannot take all memory together.
inline constexpr int kMaxConcurrentDecodes = 2;

zg::Result<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path);
// Refuses ("image_dims") a picture of more than `maxPixels`, and one whose decoding would need
// more memory than `maxPixels` pixels of 8-bit RGBA (a 16-bit source takes twice that).
zg::Result<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes, int maxSide,
                                     std::uint64_t maxPixels = kMaxImagePixels);
// The most decodes that ran at the same time in this process so far.
int peakConcurrentDecodes();
// https, or http to a loopback host: the only sources allowed to come from data.
bool isWebImageUrl(std::string_view source);

class ImageCache {
public:
    enum class State : std::int32_t { Loading = 0, Ready = 1, Failed = 2 };

    struct Entry {
        State state = State::Loading;
        TextureId texture = 0;
        int width = 0;
        int height = 0;
        double loadedAt = 0;
        std::uint64_t bytes = 0;
        std::uint64_t lastUsedFrame = 0;
    };

    ImageCache(Renderer& renderer, ImageFetcher fetcher, std::filesystem::path cacheDir, std::uint64_t budgetBytes,
               int maxSide);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    void setResourceDir(std::filesystem::path dir);
    void setOnLoaded(std::function<void()> onLoaded);

    // For sources the program makes itself ("file:", "res:" or a URL). Null for "".
    Entry* get(const std::string& source);
    // For sources that come from data (server records): only web URLs load; anything
    // else gives a Failed entry.
    Entry* getFromData(const std::string& source);

    void trim();
    std::uint64_t memoryBytes() const;
    std::uint64_t entryCount() const;
    std::uint64_t frame() const;
    void clearDiskCache();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace zui
