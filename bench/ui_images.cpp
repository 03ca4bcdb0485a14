// Decode plus downscale throughput on the two "cpu" threads: 3000 x 2000 PNG and JPEG
// artwork reduced to 2048 on the longer side.
#include "core/thread_pool.h"
#include "ui/image_cache.h"

#include <stb_image_write.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Red and green are smooth gradients while blue changes from pixel to pixel, which gives the
// encoders both flat and busy content.
std::vector<std::uint8_t> encode(bool jpeg) {
    const int w = 3000, h = 2000;
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cast widens the arithmetic before it multiplies. Pixel (1, 1) starts at byte
            // (3000 + 1) * 4 = 12004.
            std::uint8_t* p = &pixels[(std::size_t(y) * w + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = std::uint8_t((x ^ y) & 0xFF);
            p[3] = 255;
        }
    std::vector<std::uint8_t> out;
    // The stb writers may hand over their output in several pieces, so each call appends.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    if (jpeg)
        stbi_write_jpg_to_func(sink, &out, w, h, 4, pixels.data(), 90);
    else
        stbi_write_png_to_func(sink, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

void decodeOnCpuPool(benchmark::State& state, bool jpeg) {
    static const std::vector<std::uint8_t> bytes = encode(jpeg);
    zg::ThreadPool pool(2, "cpu");
    constexpr int kImages = 8;
    for (auto _ : state) {
        // The jobs capture these locals by reference, so an iteration must not end before all
        // eight have finished.
        std::mutex m;
        std::condition_variable cv;
        int done = 0;
        for (int i = 0; i < kImages; ++i) {
            pool.submit([&] {
                auto image = zui::decodeImage(bytes, 2048);
                benchmark::DoNotOptimize(image);
                std::lock_guard lock(m);
                ++done;
                // Notifying with the lock held keeps the waiter from returning and destroying cv
                // while this call is still using it.
                cv.notify_one();
            });
        }
        std::unique_lock lock(m);
        // The predicate also covers jobs that all finish before the wait begins.
        cv.wait(lock, [&] { return done == kImages; });
    }
    // An item is one image. The byte rate counts encoded input, not decoded pixels.
    state.SetItemsProcessed(state.iterations() * kImages);
    state.SetBytesProcessed(state.iterations() * kImages * std::int64_t(bytes.size()));
}

void BM_DecodeDownscalePng(benchmark::State& s) { decodeOnCpuPool(s, false); }
void BM_DecodeDownscaleJpeg(benchmark::State& s) { decodeOnCpuPool(s, true); }

// Real time is used because the decoding happens on pool threads, which the benchmark thread's own
// CPU time leaves out.
BENCHMARK(BM_DecodeDownscalePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDownscaleJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
