// The update archive reader on the packed release of the launcher the build makes (the
// stripped program and its resources): unpacked megabytes per second, CRC-32 on its own.
#include "services/selfupdate/zip_reader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The path follows the running program, not the working directory: two parents up from the
// executable is the build folder, so /b/bench/x reads from /b/tools/launcher-release.
static fs::path releaseArchive() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "launcher-release" /
           "zenvar-games-0.1.3-linux-x64.zip";
}

static void BM_ExtractLauncherRelease(benchmark::State& state) {
    const fs::path archive = releaseArchive();
    // The process id keeps two runs at the same time from deleting each other's output.
    const fs::path out = fs::temp_directory_path() / ("zg-bench-extract-" + std::to_string(::getpid()));
    std::uint64_t unpacked = 0;
    for (auto _ : state) {
        // Last iteration's files are deleted off the clock, so the timed part is extraction into a
        // folder that does not exist yet.
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        auto result = zg::services::selfupdate::extractZip(archive, out, {1073741824, 20000});
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            break;
        }
        state.PauseTiming();
        // The sizes are summed once, after the first extraction; the archive does not change
        // between iterations, so later ones reuse the total.
        if (unpacked == 0)
            for (auto& e : fs::recursive_directory_iterator(out))
                if (e.is_regular_file()) unpacked += e.file_size();
        state.ResumeTiming();
    }
    fs::remove_all(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked));
}
BENCHMARK(BM_ExtractLauncherRelease)->Unit(benchmark::kMillisecond);

static void BM_ZipCrc32OneMiB(benchmark::State& state) {
    std::vector<unsigned char> buffer(1 << 20, 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(zg::services::selfupdate::zipCrc32(buffer.data(), buffer.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_ZipCrc32OneMiB);
