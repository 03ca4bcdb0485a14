// SHA-256 throughput on 1 MiB buffers; compare with `openssl speed -evp sha256 -bytes 1048576`.
#include "core/sha256.h"

#include <benchmark/benchmark.h>

#include <vector>

// Hashes one 1 MiB buffer per iteration with a single update(). The hasher is made once and
// reused, so each round relies on final() leaving it ready for a new message.
static void BM_Sha256OneMiB(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(1 << 20, 0x5a);
    zg::Sha256 hash;
    for (auto _ : state) {
        hash.update(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(hash.final());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Sha256OneMiB);

// Feeds 1 MiB per digest as 16 updates of 64 KiB (16 * 65536 = 1048576), so the gap to the
// single-update rate shows what the extra calls cost.
static void BM_Sha256Streamed64KiB(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(64 << 10, 0x33);
    zg::Sha256 hash;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) hash.update(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(hash.final());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16 * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Sha256Streamed64KiB);
