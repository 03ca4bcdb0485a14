#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "tests/support/temp_dir.h"
#include "ui/image_cache.h"
#include "ui/decoder_guards.h"
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"

#include <stb_image_write.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using zui::ImageCache;
namespace fs = std::filesystem;

std::vector<std::uint8_t> png(int w, int h, std::uint8_t shade = 200) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, shade);
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fetcher that blocks every call until released, counting calls per source.
struct BlockingFetcher {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    int calls = 0;
    std::vector<std::uint8_t> body = png(8, 4);

    zui::ImageFetcher fetcher() {
        return [this](const std::string&) -> zg::Result<std::vector<std::uint8_t>> {
            std::unique_lock lock(mutex);
            ++calls;
            cv.notify_all();
            cv.wait(lock, [this] { return released; });
            return body;
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    void waitForCall() {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return calls > 0; });
    }
};

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        zg::initThreadPools(1, 2);
        zui::BackendInit init;
        init.width = 64;
        init.height = 64;
        ASSERT_TRUE(renderer.initWithBackend(std::make_unique<zui::noop::NoopBackend>(), init));
        baseBytes = renderer.textureBytes;
    }
    void TearDown() override {
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }
    // Runs main-thread completions until the condition holds (generous bound).
    template <class Pred>
    bool settle(Pred pred) {
        for (int i = 0; i < 60000; ++i) {
            zg::mainQueue().drain();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::vector<fs::path> files(const fs::path& dir) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
        return out;
    }
    static zui::ImageFetcher failingFetcher(int* calls) {
        return [calls](const std::string&) -> zg::Result<std::vector<std::uint8_t>> {
            ++*calls;
            return zg::fail(zg::Error::Kind::Network, "offline", "no network");
        };
    }

    zui::Renderer renderer;
    std::uint64_t baseBytes = 0;
    zg::test::TempDir dir;
};

TEST_F(ImageCacheTest, OneFetchPerSourceAndADiskCopy) {
    BlockingFetcher fetch;
    ImageCache cache(renderer, fetch.fetcher(), dir / "images", 1 << 20, 2048);
    int loaded = 0;
    cache.setOnLoaded([&] { ++loaded; });
    const std::string url = "https://cdn.example.test/art/cover.png";
    ImageCache::Entry* first = cache.get(url);
    ImageCache::Entry* second = cache.get(url);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->state, ImageCache::State::Loading);
    fetch.waitForCall();
    fetch.release();
    ASSERT_TRUE(settle([&] { return first->state != ImageCache::State::Loading; }));
    EXPECT_EQ(first->state, ImageCache::State::Ready);
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(first->width, 8);
    EXPECT_EQ(first->height, 4);
    EXPECT_EQ(first->bytes, 128u);
    EXPECT_EQ(cache.memoryBytes(), 128u);
    EXPECT_EQ(renderer.textureBytes - baseBytes, 128u);
    const auto names = files(dir / "images");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].extension(), ".img");
    EXPECT_EQ(names[0].stem().string().size(), 64u);
    struct stat info{};
    ASSERT_EQ(::stat((dir / "images").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((dir / "images" / names[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(cache.get(""), nullptr);
    EXPECT_EQ(cache.entryCount(), 1u);
}

TEST_F(ImageCacheTest, ImagesFromTheNetworkHaveALowerPixelLimitThanLocalOnes) {
    // One grey picture just over the network limit: fine from a file, refused from a server.
    std::vector<std::uint8_t> grey(std::size_t(4097) * 4096, 90), bytes;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, 4097, 4096, 1, grey.data(), 4097);
    writeFile(dir / "big.png", bytes);
    int calls = 0;
    ImageCache cache(
        renderer,
        [&](const std::string&) -> zg::Result<std::vector<std::uint8_t>> {
            ++calls;
            return bytes;
        },
        dir / "images", 1ull << 30, 256);
    ImageCache::Entry* local = cache.get("file:" + (dir / "big.png").string());
    ImageCache::Entry* remote = cache.get("https://cdn.example.test/big.png");
    ASSERT_TRUE(settle([&] { return local->state != ImageCache::State::Loading && remote->state != ImageCache::State::Loading; }));
    EXPECT_EQ(local->state, ImageCache::State::Ready);
    EXPECT_EQ(remote->state, ImageCache::State::Failed);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(files(dir / "images").empty()) << "a refused body is not kept";
}

TEST_F(ImageCacheTest, DiskCopyIsUsedWithoutFetchingAndClearedByExtension) {
    const std::string url = "https://cdn.example.test/a.png";
    {
        BlockingFetcher fetch;
        fetch.release();
        ImageCache cache(renderer, fetch.fetcher(), dir / "images", 1 << 20, 2048);
        ImageCache::Entry* e = cache.get(url);
        ASSERT_TRUE(settle([&] { return e->state != ImageCache::State::Loading; }));
        ASSERT_EQ(e->state, ImageCache::State::Ready);
    }
    EXPECT_EQ(renderer.textureBytes, baseBytes); // the destroyed cache took its textures along
    int calls = 0;
    ImageCache cache(renderer, failingFetcher(&calls), dir / "images", 1 << 20, 2048);
    ImageCache::Entry* e = cache.get(url);
    ASSERT_TRUE(settle([&] { return e->state != ImageCache::State::Loading; }));
    EXPECT_EQ(e->state, ImageCache::State::Ready);
    EXPECT_EQ(calls, 0);

    writeFile(dir / "images" / "left.tmp", {1});
    writeFile(dir / "images" / "other.png", {1});
    cache.clearDiskCache();
    auto names = files(dir / "images");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"left.tmp", "other.png"}));
    EXPECT_EQ(e->state, ImageCache::State::Ready);
    ImageCache missing(renderer, failingFetcher(&calls), dir / "nowhere", 1 << 20, 2048);
    missing.clearDiskCache();
}

TEST_F(ImageCacheTest, UndecodableBodyIsNotKept) {
    BlockingFetcher fetch;
    fetch.body = {'<', 'h', 't', 'm', 'l', '>'};
    fetch.release();
    ImageCache cache(renderer, fetch.fetcher(), dir / "images", 1 << 20, 2048);
    ImageCache::Entry* e = cache.get("https://cdn.example.test/broken.png");
    ASSERT_TRUE(settle([&] { return e->state != ImageCache::State::Loading; }));
    EXPECT_EQ(e->state, ImageCache::State::Failed);
    EXPECT_TRUE(files(dir / "images").empty());
}

TEST_F(ImageCacheTest, DestructionWhileALoadIsInFlight) {
    BlockingFetcher fetch;
    auto cache = std::make_unique<ImageCache>(renderer, fetch.fetcher(), dir / "images", 1 << 20, 2048);
    cache->get("https://cdn.example.test/slow.png");
    fetch.waitForCall();
    cache.reset();
    fetch.release();
    ASSERT_TRUE(settle([&] { return zg::cpuPool()->pending() == 0; }));
    zg::shutdownThreadPools(); // joins the worker that held the state
    zg::mainQueue().drain();
    EXPECT_EQ(renderer.textureBytes, baseBytes);
    zg::initThreadPools(1, 2);
}

TEST_F(ImageCacheTest, EvictionKeepsTheBudgetInDrawOrder) {
    for (const char* name : {"a", "a-b", "b", "c"}) writeFile(dir / name, png(10, 1));
    int calls = 0;
    ImageCache cache(renderer, failingFetcher(&calls), dir / "images", 100, 2048);
    auto src = [&](const char* name) { return "file:" + (dir / name).string(); };
    auto load = [&](const char* name) {
        ImageCache::Entry* e = cache.get(src(name));
        EXPECT_TRUE(settle([&] { return e->state == ImageCache::State::Ready; })) << name;
    };
    // Three images last asked for in three successive frames.
    load("c");
    cache.trim();
    load("b");
    cache.trim();
    load("a");
    EXPECT_EQ(cache.memoryBytes(), 120u);
    cache.trim(); // over budget: oldest first down to 75 bytes; "a" was asked for this frame
    EXPECT_EQ(cache.memoryBytes(), 40u);
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_EQ(cache.get(src("a"))->state, ImageCache::State::Ready);

    // Equal frames: byte order of the sources, a prefix first.
    load("a-b");
    load("b");
    cache.trim(); // a, a-b and b were all asked for in this frame: kept above budget
    EXPECT_EQ(cache.memoryBytes(), 120u);
    cache.trim();
    EXPECT_EQ(cache.memoryBytes(), 40u);
    EXPECT_EQ(cache.entryCount(), 1u);
    const std::uint64_t before = cache.entryCount();
    ImageCache::Entry* survivor = cache.get(src("b"));
    EXPECT_EQ(cache.entryCount(), before);
    EXPECT_EQ(survivor->state, ImageCache::State::Ready);
}

TEST_F(ImageCacheTest, SourceRules) {
    int calls = 0;
    ImageCache cache(renderer, failingFetcher(&calls), dir / "images", 1 << 20, 2048);
    writeFile(dir / "ok.png", png(2, 2));
    fs::create_directories(dir / "res" / "zenvarui");
    writeFile(dir / "res" / "zenvarui" / "mark.png", png(3, 3));
    cache.setResourceDir(dir / "res");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        std::string source;
        bool fromData;
        ImageCache::State expected;
    };
    const std::vector<Case> cases = {
        {"file:" + (dir / "ok.png").string(), false, ImageCache::State::Ready},
        {"res:zenvarui/mark.png", false, ImageCache::State::Ready},
        {"file:" + (dir / "missing.png").string(), false, ImageCache::State::Failed},
        {"file:" + (dir / "pipe").string(), false, ImageCache::State::Failed}, // never blocks on a pipe
        {"res:", false, ImageCache::State::Failed},
        {"File:" + (dir / "ok.png").string(), false, ImageCache::State::Failed}, // a URL, not a web one
        {"file:" + (dir / "ok.png").string() + "?", true, ImageCache::State::Failed},
        {"res:zenvarui/mark.png?", true, ImageCache::State::Failed},
        {"https://cdn.example.test/x.png", true, ImageCache::State::Failed}, // fetched: offline
    };
    std::vector<ImageCache::Entry*> entries;
    for (const Case& c : cases) entries.push_back(c.fromData ? cache.getFromData(c.source) : cache.get(c.source));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(settle([&] { return entries[i]->state != ImageCache::State::Loading; })) << cases[i].source;
        EXPECT_EQ(entries[i]->state, cases[i].expected) << cases[i].source;
    }
    EXPECT_EQ(calls, 1);
    // A failed entry is returned as it is, not loaded again.
    EXPECT_EQ(cache.get(cases[2].source), entries[2]);
    EXPECT_EQ(cache.getFromData(cases[6].source), entries[6]);
    EXPECT_EQ(calls, 1);
}

TEST_F(ImageCacheTest, WithoutWorkersALoadFailsInsteadOfCrashing) {
    int calls = 0;
    ImageCache cache(renderer, failingFetcher(&calls), dir / "images", 1 << 20, 2048);
    zg::shutdownThreadPools();
    ImageCache::Entry* e = cache.get("https://cdn.example.test/late.png");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state, ImageCache::State::Failed);
    EXPECT_EQ(calls, 0);
    zg::initThreadPools(1, 2);
}

TEST(WebImageUrl, OnlyHttpsOrLoopbackHttp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://cdn.example.test/a.png", true}, {"HTTPS://cdn.example.test/a.png", true},
        {"http://127.0.0.1:8080/a.png", true},    {"http://localhost/a.png", true},
        {"http://[::1]:9/a", true},               {"http://example.test/a.png", false},
        {"http://127.0.0.1.example.test/", false}, {"http://localhost@evil.test/", false},
        {"https:///a.png", false},                {"file:/etc/passwd", false},
        {"res:x.png", false},                     {"ftp://example.test/a", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(zui::isWebImageUrl(url), allowed) << url;
}

TEST(DecodeImage, LimitsAreCheckedBeforeDecoding) {
    auto code = [](const std::vector<std::uint8_t>& bytes) {
        auto r = zui::decodeImage(bytes, 2048);
        return r ? std::string("ok") : r.error().code;
    };
    EXPECT_EQ(code({}), "image_size");
    EXPECT_EQ(code(std::vector<std::uint8_t>(zui::kMaxImageFileBytes + 1, 0)), "image_size");
    EXPECT_EQ(code({'G', 'I', 'F', '8', '9', 'a', 0, 0}), "image_format");
    // A PNG header may claim any size; only the header is read before the verdict.
    auto claimed = [](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> bytes = png(1, 1);
        const std::uint8_t be[8] = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                                    std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h)};
        std::copy(be, be + 8, bytes.begin() + 16); // IHDR width and height
        return bytes;
    };
    EXPECT_EQ(code(claimed(16385, 1)), "image_dims");
    EXPECT_EQ(code(claimed(16384, 16384)), "image_dims"); // 1 GiB of pixels from a few bytes
    auto truncated = png(4, 4);
    truncated.resize(truncated.size() - 20);
    EXPECT_EQ(code(truncated), "image_decode");
}

// A PNG whose header claims a size and bit depth; its pixel data is that of a 1 x 1 image.
std::vector<std::uint8_t> claimedPng(std::uint32_t w, std::uint32_t h, std::uint8_t depth) {
    std::vector<std::uint8_t> bytes = png(1, 1);
    const std::uint8_t be[8] = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                                std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h)};
    std::copy(be, be + 8, bytes.begin() + 16); // IHDR width and height
    bytes[24] = depth;                        // IHDR bit depth
    return bytes;
}

TEST(DecodeImage, TheMemoryTheDecoderWillTakeIsCountedBeforeItStarts) {
    // "image_decode" means the size was allowed and decoding began (on data that is cut short).
    struct Case {
        std::uint32_t w, h;
        std::uint8_t depth;
        std::uint64_t maxPixels;
        const char* code;
    };
    const Case cases[] = {
        {8192, 8192, 8, zui::kMaxImagePixels, "image_decode"},
        {8192, 8192, 16, zui::kMaxImagePixels, "image_dims"},   // 512 MiB while decoding, from half a megabyte
        {4096, 8192, 16, zui::kMaxImagePixels, "image_decode"},
        {4096, 4096, 8, zui::kMaxNetworkImagePixels, "image_decode"},
        {4097, 4096, 8, zui::kMaxNetworkImagePixels, "image_dims"},
        {4096, 4096, 16, zui::kMaxNetworkImagePixels, "image_dims"},
        {4096, 2048, 16, zui::kMaxNetworkImagePixels, "image_decode"},
    };
    for (const auto& c : cases) {
        auto r = zui::decodeImage(claimedPng(c.w, c.h, c.depth), 2048, c.maxPixels);
        EXPECT_EQ(r ? std::string("ok") : r.error().code, c.code) << c.w << "x" << c.h << "@" << int(c.depth);
    }
}

TEST(DecodeImage, NoMoreThanAFewDecodesRunAtOnce) {
    const auto bytes = png(512, 512);
    std::vector<std::thread> threads;
    std::atomic<int> decoded{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < 4; ++round)
                if (zui::decodeImage(bytes, 0)) ++decoded;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(decoded.load(), 32);
    EXPECT_GE(zui::peakConcurrentDecodes(), 1);
    EXPECT_LE(zui::peakConcurrentDecodes(), zui::kMaxConcurrentDecodes);
}

TEST(DecodeImage, ReductionAveragesBoxes) {
    // 4 x 2: left half black, right half white; reduced to 2 x 1.
    std::vector<std::uint8_t> pixels(4 * 2 * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            for (int c = 0; c < 4; ++c) pixels[std::size_t((y * 4 + x) * 4 + c)] = 255;
    pixels[3] = pixels[19] = 255; // opaque black at (0,0) and (0,1)
    std::vector<std::uint8_t> bytes;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, 4, 2, 4, pixels.data(), 16);
    auto r = zui::decodeImage(bytes, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 2);
    EXPECT_EQ(r->height, 1);
    EXPECT_EQ(r->pixels[0], 0);
    EXPECT_EQ(r->pixels[3], 127); // (255 + 0 + 255 + 0) / 4, remainder dropped
    EXPECT_EQ(r->pixels[4], 255);

    auto big = zui::decodeImage(png(300, 200), 205);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 205);
    EXPECT_EQ(big->height, 137);
    auto kept = zui::decodeImage(png(30, 20), 0);
    EXPECT_EQ(kept->width, 30);
}

// A file of tests/fixtures/images: inputs the fuzz targets found.
std::vector<std::uint8_t> fixture(const char* name) {
    std::ifstream in(zg::test::sourceDir() / "tests/fixtures/images" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> jpeg(int w, int h) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7);
    std::vector<std::uint8_t> out;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, 3, pixels.data(), 90);
    return out;
}

// One Huffman table definition whose sixteen code counts are all `each`.
std::vector<std::uint8_t> huffmanTable(std::uint8_t each) {
    std::vector<std::uint8_t> dht = {0xFF, 0xC4, 0x00, 0x13, 0x00};
    dht.insert(dht.end(), 16, each);
    return dht;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// An input for one of the decoder's guards, and whether the guard lets it pass.
struct GuardCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool passes;
};

// Every case through the guard alone, then through the decoder: what the guard refuses fails
// with its message before the decoder sees it; what it lets pass decodes, where asked.
void expectGuard(bool (*guard)(std::span<const std::uint8_t>), const std::string& message,
                 const std::vector<GuardCase>& cases, bool passedOnesDecode) {
    for (const auto& c : cases) {
        EXPECT_EQ(guard(c.bytes), c.passes) << c.name;
        if (c.passes && !passedOnesDecode) continue;
        auto r = zui::decodeImage(c.bytes, 0);
        if (c.passes) EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message);
        else EXPECT_EQ(r ? "decoded" : r.error().message, message) << c.name;
    }
}

// The system's stb_image builds a Huffman table from any sixteen counts, and more than 256
// codes write past the table: such data never reaches it, wherever the decoder would meet the
// table (before the frame, after padding and fill bytes, between scans).
TEST(DecodeImage, HuffmanTablesOfMoreThan256CodesNeverReachTheDecoder) {
    const std::vector<std::uint8_t> start = {0xFF, 0xD8};
    const auto good = jpeg(24, 16);
    const std::vector<std::uint8_t> goodWithoutEnd(good.begin(), good.end() - 2);
    const auto fuzzed = fixture("huffman-table-overrun.jpg");
    ASSERT_FALSE(fuzzed.empty());
    expectGuard(zui::jpegHuffmanTablesFit, "bad Huffman table",
                {
                    {"a real picture", good, true},
                    {"256 codes", joined({start, huffmanTable(16)}), true},
                    {"272 codes before the frame", joined({start, huffmanTable(17)}), false},
                    {"after padding and fill bytes",
                     joined({start, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0x00, 0x00, 0xFF}, huffmanTable(17)}), false},
                    {"between scans", joined({goodWithoutEnd, huffmanTable(17), {0xFF, 0xD9}}), false},
                    {"fill bytes before the start", joined({{0xFF, 0xFF}, start, huffmanTable(17)}), false},
                    {"found by fuzzing", fuzzed, false},
                },
                false);
    auto decoded = zui::decodeImage(good, 0);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 24);
}

// The system's stb_image reserves a data chunk's claimed length before reading it: a chunk
// that claims more than the file holds is refused first, so a few bytes cannot take gigabytes.
TEST(DecodeImage, PngChunksThatClaimMoreThanTheFileHoldsNeverReachTheDecoder) {
    const auto good = png(6, 4);
    const std::size_t idat = 8 + 25;  // signature, then IHDR with its length, type and CRC
    auto claiming = good;
    claiming[idat] = 0x7F;  // the IDAT length becomes about 2 GB
    auto trailing = good;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    const auto fuzzed = fixture("png-chunk-claims-gigabytes.png");
    ASSERT_FALSE(fuzzed.empty());
    expectGuard(zui::pngChunksWithinData, "PNG chunk past the end of the data",
                {
                    {"a real picture", good, true},
                    {"bytes after the end chunk", trailing, true},
                    {"a data chunk of 2 GB in a small file", claiming, false},
                    {"found by fuzzing", fuzzed, false},
                },
                true);
    // Without its end chunk the data chunk is the last one: its length and the 12 bytes around
    // it reach exactly to the end of the data, which the guard lets pass (the decoder then
    // refuses the picture itself); one byte more claims a byte that is not there.
    const std::vector<std::uint8_t> endless(good.begin(), good.end() - 12);
    auto oneMore = endless;
    ++oneMore[idat + 3];
    ASSERT_NE(oneMore[idat + 3], 0);
    expectGuard(zui::pngChunksWithinData, "PNG chunk past the end of the data",
                {
                    {"a last chunk that ends with the data", endless, true},
                    {"a last chunk one byte longer than the data", oneMore, false},
                },
                false);
}

// The system's stb_image decodes every block a frame announces, data or not: a file too short
// to code each block with one bit is refused first, so a few hundred bytes cannot make it
// decode megapixels.
TEST(DecodeImage, JpegDataTooShortForItsFrameNeverReachesTheDecoder) {
    const auto good = jpeg(64, 48);
    // The frame header's height, in a copy: 48 lines become 16128.
    auto taller = good;
    for (std::size_t i = 0; i + 5 < taller.size(); ++i) {
        if (taller[i] == 0xFF && taller[i + 1] == 0xC0) {
            taller[i + 5] = 0x3F;
            taller[i + 6] = 0x00;
            break;
        }
    }
    const auto fuzzed = fixture("jpeg-frame-larger-than-its-data.jpg");
    ASSERT_FALSE(fuzzed.empty());
    expectGuard(zui::jpegDataCoversFrame, "JPEG data too short for its size",
                {
                    {"a real picture", good, true},
                    {"its frame made 16128 lines tall", taller, false},
                    {"found by fuzzing", fuzzed, false},
                },
                true);
}

// The segments of a JPEG before its first scan, less those with the marker code `code`.
std::vector<std::uint8_t> withoutSegments(const std::vector<std::uint8_t>& jpegBytes, std::uint8_t code) {
    std::vector<std::uint8_t> out(jpegBytes.begin(), jpegBytes.begin() + 2);
    std::size_t pos = 2;
    while (pos + 4 <= jpegBytes.size() && jpegBytes[pos + 1] != 0xDA) {
        const std::size_t length = std::size_t(jpegBytes[pos + 2]) << 8 | jpegBytes[pos + 3];
        if (jpegBytes[pos + 1] != code) out.insert(out.end(), jpegBytes.begin() + long(pos), jpegBytes.begin() + long(pos + 2 + length));
        pos += 2 + length;
    }
    out.insert(out.end(), jpegBytes.begin() + long(pos), jpegBytes.end());
    return out;
}

// The system's stb_image decodes a scan with whatever its fresh memory holds where a Huffman
// table was never defined, and indexes out of bounds with it: a scan whose tables are missing
// never reaches it.
TEST(DecodeImage, JpegScansWithoutTheirHuffmanTablesNeverReachTheDecoder) {
    const auto good = jpeg(32, 24);
    const auto fuzzed = fixture("jpeg-scan-without-tables.jpg");
    ASSERT_FALSE(fuzzed.empty());
    expectGuard(zui::jpegScansHaveTheirTables, "JPEG scan without its Huffman tables",
                {
                    {"a real picture", good, true},
                    {"its table definitions left out", withoutSegments(good, 0xC4), false},
                    {"found by fuzzing", fuzzed, false},
                },
                true);
}

// The JPEG decoder multiplies coefficients from the file by quantisation values unchecked:
// this file overflows int there. Its arithmetic is built to wrap, so the sanitizer builds
// see no undefined behaviour and the picture decodes, garbage as it is.
TEST(DecodeImage, CoefficientsThatOverflowDecodeWithoutUndefinedBehaviour) {
    const auto fuzzed = fixture("jpeg-coefficient-overflow.jpg");
    ASSERT_FALSE(fuzzed.empty());
    auto r = zui::decodeImage(fuzzed, 0);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->pixels.size(), std::size_t(r->width) * std::size_t(r->height) * 4);
}

// The JPEG decoder hands out zeros for the bits of a scan whose data ends before its blocks
// do, and counted them below zero, so its next refill shifted past the width of its buffer.
// These files end early, each in its own kind of scan: the sanitizer builds see no undefined
// behaviour, and the answer is a whole picture or a clean refusal.
TEST(DecodeImage, JpegScanDataThatEndsEarlyDecodesWithoutUndefinedBehaviour) {
    for (const char* name : {"jpeg-scan-data-ends-early.jpg", "jpeg-progressive-scan-data-ends-early.jpg"}) {
        const auto fuzzed = fixture(name);
        ASSERT_FALSE(fuzzed.empty()) << name;
        for (const int maxSide : {0, 64}) {
            auto r = zui::decodeImage(fuzzed, maxSide);
            if (!r) {
                EXPECT_EQ(r.error().code, "image_decode") << name;
                continue;
            }
            EXPECT_EQ(r->pixels.size(), std::size_t(r->width) * std::size_t(r->height) * 4) << name;
        }
    }
}

// An empty data chunk (IDAT) is allowed anywhere among the data chunks. The PNG decoder read
// one that comes before any data into a buffer it had not made yet, memcpy with a null
// pointer: now the picture decodes as if the chunk were not there.
TEST(DecodeImage, AnEmptyPngDataChunkBeforeTheDataDecodesLikeThePictureWithoutIt) {
    const auto good = png(6, 4);
    const std::size_t idat = 8 + 25;  // signature, then IHDR with its length, type and CRC
    auto withEmpty = good;
    const std::vector<std::uint8_t> emptyIdat = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    withEmpty.insert(withEmpty.begin() + long(idat), emptyIdat.begin(), emptyIdat.end());
    ASSERT_EQ(std::string(withEmpty.begin() + long(idat) + 16, withEmpty.begin() + long(idat) + 20), "IDAT");

    auto plain = zui::decodeImage(good, 0);
    ASSERT_TRUE(plain) << plain.error().message;
    auto decoded = zui::decodeImage(withEmpty, 0);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, plain->width);
    EXPECT_EQ(decoded->height, plain->height);
    EXPECT_EQ(decoded->pixels, plain->pixels);

    const auto fuzzed = fixture("png-empty-data-chunk-first.png");
    ASSERT_FALSE(fuzzed.empty());
    auto r = zui::decodeImage(fuzzed, 0);
    if (r) EXPECT_EQ(r->pixels.size(), std::size_t(r->width) * std::size_t(r->height) * 4);
}

} // namespace

