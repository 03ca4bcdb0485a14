// Trailer decoding: a 10 s 1080p30 H.264 clip, served over loopback HTTP, decoded and
// scaled to 640x360 RGBA as fast as it goes (frames per second, CPU seconds per second of
// video); and a player holding that clip paused (CPU while nothing plays).
#include "platform/desktop/video/frame_scaler.h"
#include "platform/desktop/video/media_decoder.h"
#include "platform/desktop/video/video_player.h"
#include "tests/platform/loopback_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace zg::platform::desktop;

// Counts the CPU time of all threads in the process, so the loopback server's work is included
// along with the decoder's.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string clip() {
    // The file is read on the first call only; later calls return a copy. A file that can't be
    // opened gives an empty string, which the benchmarks test before they start.
    static std::string bytes = [] {
        std::ifstream in(ZG_BENCH_CLIP, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return bytes;
}

zg::test::LoopbackServer::Handler serveClip() {
    return [](zg::test::Conn& conn) {
        zg::test::Conn::Request request;
        // Answers request after request on one connection, each with the whole clip, until no
        // further request can be read or a response fails.
        while (conn.readRequest(request))
            if (!conn.respond(200, {{"Content-Type", "video/mp4"}}, clip())) return;
    };
}

void BM_DecodeAndScale1080pTo360p(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("clip missing");
    zg::test::LoopbackServer server(serveClip());
    std::uint64_t frames = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        MediaDecoder decoder([] { return false; });
        RgbaScaler scaler;
        std::vector<std::uint8_t> pixels;
        // Both clocks start after the decoder is built but before open(), so connecting and
        // opening the stream count towards the result.
        auto t0 = std::chrono::steady_clock::now();
        double c0 = processCpuSeconds();
        if (!decoder.open(server.url("/clip.mp4"))) return state.SkipWithError("open failed");
        DecodeFailure failure;
        for (;;) {
            auto step = decoder.next(failure);
            // Only pictures are scaled and counted. Audio steps are passed over, and any other
            // step ends the loop.
            if (step == MediaDecoder::Step::Video) {
                scaler.convert(*decoder.picture(), fitFrameSize(1920, 1080, 640, 360), pixels);
                ++frames;
                benchmark::DoNotOptimize(pixels.data());
            } else if (step != MediaDecoder::Step::Audio) {
                break;
            }
        }
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // 30 is the clip's frame rate. Frames and CPU time both add up over all iterations, so the
    // ratio holds: 900 frames stand for 30 seconds of video.
    double videoSeconds = frames / 30.0;
    state.counters["fps"] = frames / wall;
    state.counters["cpu_s_per_video_s"] = cpu / videoSeconds;
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_DecodeAndScale1080pTo360p)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PausedPlayerCpu(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("clip missing");
    zg::test::LoopbackServer server(serveClip());
    double share = 0;
    for (auto _ : state) {
        auto player = makeVideoPlayer();
        std::mutex mutex;
        std::condition_variable changed;
        player->setListener([&] { changed.notify_all(); });
        player->setOutputSize(640, 360);
        player->open(server.url("/clip.mp4"));
        std::vector<std::uint8_t> pixels;
        int w = 0, h = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(30), [&] {
                // The frame is asked for only once the player reports Paused; both must hold
                // before the wait ends early.
                return player->state() == zg::platform::PlaybackState::Paused && player->takeFrame(pixels, w, h);
            });
        }
        // Settled on its first picture: from here on the player has nothing to do.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        double c0 = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // CPU seconds divided by the two-second window: 0.02 s of CPU gives 0.01, shown as 1
        // percent.
        share = (processCpuSeconds() - c0) / 2.0;
        // The listener refers to `changed`, which is destroyed before the player because it was
        // declared after it, so it is detached while both still exist.
        player->setListener({});
    }
    state.counters["cpu_percent_paused"] = share * 100;
}
BENCHMARK(BM_PausedPlayerCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
