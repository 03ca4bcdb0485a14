/*
 * Loads each image once and keeps its texture until memory runs short. get adds an entry in the
 * Loading state and hands the source to a pool thread, where load reads or fetches the bytes and
 * decodes them; the result is posted to the main queue, which makes the texture and settles the
 * entry. Entries, counters and textures are touched only on the main side, so they need no lock,
 * while load uses just the settings. trim ends a frame: it evicts old textures when over budget
 * and advances the frame number that marks entries as in use.
 */
#include "ui/image_cache.h"

#include "core/log.h"
#include "core/main_queue.h"
#include "core/private_files.h"
#include "core/sha256.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "ui/renderer.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <unordered_map>
#include <variant>

namespace zui {

struct ImageCache::Impl {
    Renderer* renderer = nullptr;
    ImageFetcher fetcher;
    std::filesystem::path cacheDir;
    std::filesystem::path resourceDir;
    std::uint64_t budgetBytes = 0;
    int maxSide = 0;
    std::function<void()> onLoaded;
    // Pointers from get survive later insertions, but not the removal of their entry in trim, so
    // callers should ask again each frame.
    std::unordered_map<std::string, Entry> entries; // node-based: entry addresses stay put
    // Counts trim calls. An entry whose lastUsedFrame equals it was asked for in the current frame
    // and is not evicted.
    std::uint64_t frame = 1;
    std::uint64_t memoryBytes = 0;

    // Worker side: bytes and decoded pixels of one source.
    zg::Result<DecodedImage> load(const std::string& source) const;
};

namespace {

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

void logFailure(const zg::Error& error) {
    zg::log(zg::LogLevel::Warn, "images", "load failed (%s): %s", error.code.c_str(), error.message.c_str());
}

// Keeps a freshly fetched body for later runs; any failure only means no disk copy.
void storeCopy(const std::filesystem::path& dir, const std::string& hex, const std::vector<std::uint8_t>& bytes) {
    // A failure here is not checked by itself: without a folder the file below cannot be opened,
    // and nothing is stored.
    std::error_code ec = zg::makePrivateFolder(dir);
    const std::filesystem::path tmp = dir / (hex + ".tmp");
    bool written = false;
    {
        // The inner block closes the file before its permissions change and it is renamed. The
        // copy gets its final name only when complete, so load never picks up a half-written one.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            out.flush();
            written = bool(out);
        }
    }
    written = written && !zg::makeFilePrivate(tmp);
    if (written) {
        std::filesystem::rename(tmp, dir / (hex + ".img"), ec);
        if (!ec) return;
    }
    std::filesystem::remove(tmp, ec);
}

} // namespace

// Runs on a pool thread and only reads the settings in Impl. Prefixes are case-sensitive, and both
// local forms get the larger default pixel limit, while web images get the network one.
zg::Result<DecodedImage> ImageCache::Impl::load(const std::string& source) const {
    if (startsWith(source, "file:")) {
        auto bytes = readFileBytes(std::filesystem::path(source.substr(5)));
        if (!bytes) return zg::fail(bytes.error());
        return decodeImage(*bytes, maxSide);
    }
    if (startsWith(source, "res:")) {
        auto bytes = readFileBytes(resourceDir / std::filesystem::path(source.substr(4)));
        if (!bytes) return zg::fail(bytes.error());
        return decodeImage(*bytes, maxSide);
    }
    // Only web addresses reach the fetcher.
    if (!isWebImageUrl(source))
        return zg::fail(zg::Error::Kind::InvalidData, "image_source", "image source not allowed");
    // The hash turns a URL of any length or characters into a fixed-length file name, and the same
    // URL finds its copy again in later runs.
    const std::string hex = zg::sha256Hex(std::string_view(source));
    const std::filesystem::path target = cacheDir / (hex + ".img");
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        auto cached = readFileBytes(target);
        // A copy that exists but cannot be read falls through to a fresh fetch.
        if (cached) return decodeImage(*cached, maxSide, kMaxNetworkImagePixels);
    }
    auto fetched = fetcher(source);
    if (!fetched) return zg::fail(fetched.error());
    auto decoded = decodeImage(*fetched, maxSide, kMaxNetworkImagePixels);
    // A body that is not an image (an error page, a truncated download) is not kept.
    if (decoded) storeCopy(cacheDir, hex, *fetched);
    return decoded;
}

ImageCache::ImageCache(Renderer& renderer, ImageFetcher fetcher, std::filesystem::path cacheDir,
                       std::uint64_t budgetBytes, int maxSide)
    : impl_(std::make_shared<Impl>()) {
    impl_->renderer = &renderer;
    impl_->fetcher = std::move(fetcher);
    impl_->cacheDir = std::move(cacheDir);
    impl_->budgetBytes = budgetBytes;
    impl_->maxSide = maxSide;
}

ImageCache::~ImageCache() {
    // Textures are freed here rather than in Impl's own destruction, which may happen on a pool
    // thread holding the last reference. The renderer must therefore outlive the cache.
    for (auto& [source, entry] : impl_->entries) {
        if (entry.texture != 0) impl_->renderer->destroyTexture(entry.texture);
    }
    impl_->entries.clear();
    impl_->memoryBytes = 0;
    // A load still running keeps the state alive; its completion finds no entry.
}

// Set this before the first get, because load reads the folder on pool threads without a lock.
void ImageCache::setResourceDir(std::filesystem::path dir) { impl_->resourceDir = std::move(dir); }
void ImageCache::setOnLoaded(std::function<void()> onLoaded) { impl_->onLoaded = std::move(onLoaded); }

ImageCache::Entry* ImageCache::get(const std::string& source) {
    if (source.empty()) return nullptr;
    Impl& d = *impl_;
    // Any known entry is returned as it is, including Loading and Failed ones. So a source is not
    // requested twice while it loads, and a failed one is not retried.
    if (auto it = d.entries.find(source); it != d.entries.end()) {
        it->second.lastUsedFrame = d.frame;
        return &it->second;
    }
    Entry& entry = d.entries[source];
    entry.lastUsedFrame = d.frame;
    // Queued work holds only a weak reference, so it does not keep a destroyed cache alive; the
    // task takes a strong one just while it runs.
    std::weak_ptr<Impl> weak = impl_;
    auto task = [weak, source] {
        std::shared_ptr<Impl> self = weak.lock();
        if (!self) return;
        zg::Result<DecodedImage> outcome = self->load(source);
        if (!outcome) logFailure(outcome.error());
        // Shared so that copying the posted callback does not copy the pixels.
        auto result = std::make_shared<zg::Result<DecodedImage>>(std::move(outcome));
        zg::mainQueue().post([weak, source, result] {
            std::shared_ptr<Impl> state = weak.lock();
            if (!state) return;
            auto it = state->entries.find(source);
            if (it == state->entries.end()) return;
            Entry& e = it->second;
            if (*result) {
                const DecodedImage& image = **result;
                e.texture = state->renderer->createTexture(image.width, image.height, false, image.pixels, true, false);
                e.width = image.width;
                e.height = image.height;
                e.loadedAt = zg::traceMs();
                if (e.texture != 0) {
                    e.state = State::Ready;
                    // Counts 4 bytes a pixel, so an 800 by 600 image adds 1,920,000. trim
                    // subtracts this stored figure, which keeps the total exact.
                    e.bytes = std::uint64_t(image.width) * std::uint64_t(image.height) * 4;
                    state->memoryBytes += e.bytes;
                } else {
                    e.state = State::Failed;
                }
            } else {
                e.state = State::Failed;
            }
            // Called after the entry is settled, for failures as well as successes.
            if (state->onLoaded) state->onLoaded();
        });
    };
    // Without a running "cpu" pool (before start-up or after shut-down) nothing can load.
    zg::ThreadPool* pool = zg::cpuPool();
    bool queued = false;
    if (pool) {
        try {
            pool->submit(std::move(task));
            queued = true;
        } catch (const std::exception&) {
        }
    }
    if (!queued) {
        entry.state = State::Failed;
        logFailure(zg::Error(zg::Error::Kind::Internal, "no_workers", "image workers are not running"));
    }
    return &entry;
}

ImageCache::Entry* ImageCache::getFromData(const std::string& source) {
    if (source.empty()) return nullptr;
    if (isWebImageUrl(source)) return get(source);
    Impl& d = *impl_;
    auto [it, inserted] = d.entries.try_emplace(source);
    it->second.lastUsedFrame = d.frame;
    // Only the call that creates the entry logs, so a bad source asked for on every frame gives
    // one message.
    if (inserted) {
        // A record may not point the program at local files.
        it->second.state = State::Failed;
        logFailure(zg::Error(zg::Error::Kind::InvalidData, "image_source", "image source not allowed"));
    }
    return &it->second;
}

// Call once at the end of a frame, after the get calls: entries not asked for in this frame may
// go, least recently used first. Loading and Failed entries hold no texture and stay.
void ImageCache::trim() {
    Impl& d = *impl_;
    if (d.memoryBytes > d.budgetBytes) {
        std::vector<std::pair<std::uint64_t, const std::string*>> candidates;
        for (const auto& [source, entry] : d.entries) {
            if (entry.state == State::Ready && entry.lastUsedFrame < d.frame)
                candidates.emplace_back(entry.lastUsedFrame, &source);
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : *a.second < *b.second;
        });
        // Three quarters of the budget, computed without multiplying the whole number, which could
        // overflow: 10 gives 6 + 1 = 7. Going below the budget leaves room, so eviction does not
        // run again at once.
        const std::uint64_t target = d.budgetBytes / 4 * 3 + (d.budgetBytes % 4) * 3 / 4;
        for (const auto& [frame, source] : candidates) {
            if (d.memoryBytes <= target) break;
            auto it = d.entries.find(*source);
            d.renderer->destroyTexture(it->second.texture);
            d.memoryBytes -= it->second.bytes;
            // Erased by iterator, since source points at the key inside the very node being
            // removed.
            d.entries.erase(it);
        }
    }
    // Advances even when nothing was evicted, otherwise entries would never look old.
    ++d.frame;
}

std::uint64_t ImageCache::memoryBytes() const { return impl_->memoryBytes; }
std::uint64_t ImageCache::entryCount() const { return impl_->entries.size(); }
std::uint64_t ImageCache::frame() const { return impl_->frame; }

// Deletes finished copies only; entries and textures in memory are unaffected. The error-code
// overloads keep file system failures from throwing, and one file that cannot be removed does not
// stop the rest.
void ImageCache::clearDiskCache() {
    std::error_code ec;
    std::filesystem::directory_iterator it(impl_->cacheDir, ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        if (it->path().extension() == ".img") {
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

} // namespace zui
