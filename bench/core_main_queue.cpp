// Main-thread queue: 100k tiny tasks posted from 8 threads while the main thread drains;
// reports throughput and the post-to-run latency distribution.
#include "core/main_queue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Measures the time from post() to the start of each task, with 8 posters sending 12500 tasks each
// (100000 / 8) while this thread drains. The samples are cleared at the start of an iteration, so
// the percentiles describe the last iteration, while the rate covers them all.
void BM_MainQueuePostDrain(benchmark::State& state) {
    constexpr int kThreads = 8;
    constexpr int kTasks = 100000;
    std::vector<double> latencies;
    latencies.reserve(kTasks);
    for (auto _ : state) {
        zg::MainQueue queue;
        latencies.clear();
        std::atomic<int> ran{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&] {
                for (int i = 0; i < kTasks / kThreads; ++i) {
                    const auto posted = Clock::now();
                    queue.post([&, posted] {
                        // The vector has no lock: this relies on tasks running inside drain(), on
                        // the benchmark's own thread.
                        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
                        ran.fetch_add(1, std::memory_order_relaxed);
                    });
                }
            });
        }
        while (ran.load(std::memory_order_relaxed) < kTasks) queue.drain();
        // Every task has run by now, but a poster may still be returning from post(), so the
        // threads are joined before the queue is destroyed.
        for (auto& p : posters) p.join();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["tasks_per_s"] = benchmark::Counter(static_cast<double>(kTasks) * state.iterations(), benchmark::Counter::kIsRate);
    // With 100000 sorted samples the median is element 50000 and p99 is element 99000.
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_us"] = latencies.back();
}
BENCHMARK(BM_MainQueuePostDrain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
