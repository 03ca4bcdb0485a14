// Start-up against its peer, each a fresh process: a bare SDL and GL window (bench/bare_window)
// presents one frame, and with its pixels written as a PNG; the launcher, signed out with its
// server unreachable, runs to its first frame, and in screenshot mode to its written picture.
// Reported: wall seconds from the spawn to the first frame and to the exit, and the child's
// CPU seconds. The launcher's first frame is read from its log: the wall-clock stamp of its
// first line (written a millisecond or so after the start-up clock is reset) plus its
// "first_frame" trace mark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double childCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    bool ok = false;
    double exitSeconds = 0;
    double cpuSeconds = 0;
    std::string output;
};

// Runs the program to its end; its standard output is kept.
Run run(const std::vector<std::string>& args, const fs::path& outputFile) {
    Run r;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double cpu0 = childCpuSeconds();
    const double start = nowSeconds();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitSeconds = nowSeconds() - start;
    r.cpuSeconds = childCpuSeconds() - cpu0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(outputFile);
    std::getline(in, r.output);
    // The spawn's own wall time, for the first frame's offset.
    r.output += " " + std::to_string(start);
    return r;
}

// Seconds since the epoch of a log line's stamp ("2026-12-28T07:58:07.123Z ...").
std::optional<double> stampSeconds(const std::string& line) {
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &ms) != 7)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(timegm(&tm)) + ms / 1000.0;
}

// The launcher's first frame, wall-clock seconds, from its log.
std::optional<double> launcherFirstFrame(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    std::optional<double> started;
    while (std::getline(in, line)) {
        if (!started) started = stampSeconds(line);
        const auto at = line.find("first_frame");
        if (at != std::string::npos && line.find("[trace]") != std::string::npos && started)
            return *started + std::strtod(line.c_str() + at + 11, nullptr) / 1000.0;
    }
    return std::nullopt;
}

fs::path freshFolder(const char* name) {
    const fs::path dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void report(benchmark::State& state, double firstFrame, double exit, double cpu) {
    const double runs = static_cast<double>(state.iterations());
    if (firstFrame > 0) state.counters["first_frame_s"] = firstFrame / runs;
    if (exit > 0) state.counters["exit_s"] = exit / runs;
    if (cpu > 0) state.counters["cpu_s"] = cpu / runs;
}

// Argument: 1 writes the PNG.
void BM_BareWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no display");
    const fs::path dir = freshFolder("zg-bench-bare");
    double firstFrame = 0, exit = 0, cpu = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {ZG_BARE_WINDOW};
        if (state.range(0)) args.insert(args.end(), {"--png", (dir / "bare.png").string()});
        const Run r = run(args, dir / "out.txt");
        if (!r.ok) return state.SkipWithError("the bare window failed");
        long long presentedUs = 0;
        double spawned = 0;
        std::sscanf(r.output.c_str(), "%lld %lf", &presentedUs, &spawned);
        firstFrame += presentedUs / 1e6 - spawned;
        exit += r.exitSeconds;
        cpu += r.cpuSeconds;
    }
    report(state, firstFrame, exit, cpu);
}
BENCHMARK(BM_BareWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::vector<std::string> launcherArgs(const fs::path& dir) {
    // Another build of the launcher (an earlier one, to compare) can be named in ZG_BENCH_LAUNCHER.
    const char* other = std::getenv("ZG_BENCH_LAUNCHER");
    // Nothing listens on the discard port: the launcher starts signed out and offline.
    return {other && *other ? other : ZG_LAUNCHER, "--profile", (dir / "profile").string(), "--api", "http://127.0.0.1:9"};
}

// To the first frame of the normal loop (the benchmark mode ends the run soon after).
void BM_LauncherFirstFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no display");
    ::setenv("ZG_DISABLE_SELF_UPDATE", "1", 1);
    double firstFrame = 0;
    for (auto _ : state) {
        const fs::path dir = freshFolder("zg-bench-start");
        auto args = launcherArgs(dir);
        args.insert(args.end(), {"--benchmark", "0.1"});
        const Run r = run(args, dir / "out.txt");
        if (!r.ok) return state.SkipWithError("the launcher failed");
        const auto frame = launcherFirstFrame(dir / "profile" / "data" / "logs" / "launcher.log");
        if (!frame) return state.SkipWithError("no first frame in the log");
        double spawned = 0;
        std::sscanf(r.output.c_str() + r.output.rfind(' '), "%lf", &spawned);
        firstFrame += *frame - spawned;
    }
    report(state, firstFrame, 0, 0);
}
BENCHMARK(BM_LauncherFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Screenshot mode to its written picture, signed out.
void BM_LauncherScreenshot(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no display");
    ::setenv("ZG_DISABLE_SELF_UPDATE", "1", 1);
    double exit = 0, cpu = 0;
    for (auto _ : state) {
        const fs::path dir = freshFolder("zg-bench-shot");
        auto args = launcherArgs(dir);
        args.insert(args.end(), {"--screenshot", (dir / "shot.png").string()});
        const Run r = run(args, dir / "out.txt");
        if (!r.ok || !fs::exists(dir / "shot.png")) return state.SkipWithError("no screenshot written");
        exit += r.exitSeconds;
        cpu += r.cpuSeconds;
    }
    report(state, 0, exit, cpu);
}
BENCHMARK(BM_LauncherScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
