// The real launcher in the modes that run until the window is closed: a quit (here the
// terminate signal, which the window turns into a quit event) ends them.
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <chrono>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;

struct Outcome {
    int exitCode = -1;
    std::string log;
};

// Far beyond what a start or a shut-down takes; a launcher that outlasts it hangs.
constexpr auto kBound = 60s;

// Starts the launcher, waits until its window exists, asks it to quit.
Outcome runUntilQuit(const zg::test::TempDir& dir, const std::vector<std::string>& extra, int quitSignal = SIGTERM) {
    const fs::path profile = dir / "p";
    std::vector<std::string> args = {(zg::test::binaryDir() / "app" / "zenvar-games").string(), "--profile",
                                     profile.string(), "--api", "http://127.0.0.1:9", "--window", "1024x640"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0 && std::string(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error carries every log line as it is written (the file is written in blocks).
    const fs::path errors = dir / "stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The signals the test sends are the launcher's to handle whatever this process inherited
    // (a suite started under nohup ignores the hang-up signal, and a child would too).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    Outcome out;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return out;
    auto logText = [&] {
        std::ifstream in(errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Once the window exists the signal becomes a quit event, which the run loop handles.
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (logText().find("renderer ready") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !(status = zg::test::waitForChild(pid, 10ms))) {
    }
    if (!status) {
        kill(pid, quitSignal);
        status = zg::test::waitForChild(pid, kBound);
    }
    out.log = logText();
    if (!status) {
        kill(pid, SIGKILL);
        (void)zg::test::waitForChild(pid, kBound);
        out.log += "\n(the launcher was still running " + std::to_string(kBound.count()) + " s after the signal)";
        return out;
    }
    out.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    return out;
}

// A closed terminal or an ended desktop session (the hang-up signal) is a quit like any other.
TEST(RunModesQuit, NormalRunEndsWithZeroAndLogsTheQuit) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    for (const int quitSignal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(quitSignal));
        zg::test::TempDir dir;
        const Outcome run = runUntilQuit(dir, {}, quitSignal);
        EXPECT_EQ(run.exitCode, 0) << run.log;
        EXPECT_NE(run.log.find("[app] quit requested"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("[app] shut-down: worker pools joined"), std::string::npos) << run.log;
    }
}

// A closed window is an ordinary end of the run: no report, and the loop's own exit code.
TEST(RunModesQuit, BenchmarkClosedBeforeItsReportExitsZeroWithoutAReport) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    const Outcome run = runUntilQuit(dir, {"--benchmark", "60"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[bench] the window closed before the benchmark report; none written"), std::string::npos);
    EXPECT_EQ(run.log.find("\"idle_frames\""), std::string::npos);
    EXPECT_NE(run.log.find("[app] shut-down: worker pools joined"), std::string::npos) << run.log;
}

// A script in the middle of a wait ends at the signal too, with the normal run's shut-down.
TEST(RunModesQuit, AScriptWaitingEndsAtTheSignalAsANormalRunDoes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    const fs::path script = dir / "script.txt";
    // Were the wait not cut short, the line after it would fail the script.
    std::ofstream(script) << "wait 100\nexpect No such text anywhere\n";
    const Outcome run = runUntilQuit(dir, {"--ui-script", script.string()});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[uiscript] quit requested during line 1; the script ends there"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("[app] shut-down: worker pools joined"), std::string::npos) << run.log;
}

} // namespace
