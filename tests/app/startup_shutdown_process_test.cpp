// The real launcher waiting for its predecessor, shutting down with requests in flight, and
// running to its end when the reader of its output is gone.
#include "platform/desktop/instance_lock.h"
#include "platform/desktop/pidfd.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/own_process.h"
#include "tests/support/process_tree.h"
#include "tests/support/run_process.h"
#include "tests/support/proc_text.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::string launcher() { return (zg::test::binaryDir() / "app" / "zenvar-games").string(); }
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
// Without a session bus the secret service would be autolaunched on the shared virtual display,
// which stalls when several launchers start at once; the store then keeps its key in a file.
const std::string kNoSessionBus = "DBUS_SESSION_BUS_ADDRESS=disabled:";

// True once a process whose command line mentions `text` runs.
bool processMentions(const std::string& text) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = zg::test::procText(entry.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos && cmdline.find("zenvar-games") != std::string::npos) return true;
    }
    return false;
}

// The previous process: runs until its standard input (the test's gate) closes.
int runUntilTheGateCloses(const std::vector<std::string>&) {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
const zg::test::OwnProcessEntry runUntilTheGateClosesEntry("StartupWait.runUntilTheGateCloses", runUntilTheGateCloses);

TEST(StartupWait, NothingStartsBeforeThePreviousProcessEnds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    int gate[2];
    // Close-on-exec, so the launcher holds no end of it and only the test decides when it closes.
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    zg::test::OwnProcessOptions held;
    held.stdinFrom = gate[0];
    auto previousProcess = zg::test::startOwnProcess("StartupWait.runUntilTheGateCloses", {}, held);
    close(gate[0]);
    ASSERT_TRUE(previousProcess.started());
    const pid_t previous = previousProcess.pid();
    std::ofstream(dir / "s.txt") << "wait-for One platform. Every game.\n";
    const std::string profile = (dir / "profile").string();
    zg::test::ProcessResult run;
    std::thread starter([&] {
        run = zg::test::runProcess({launcher(), "--wait-pid", std::to_string(previous), "--profile", profile, "--api",
                                    "http://127.0.0.1:9", "--ui-script", (dir / "s.txt").string()},
                                   {kNoLeakCheck, kNoSessionBus});
    });
    while (!processMentions(profile)) std::this_thread::yield();
    // It is waiting: not even its folders exist yet.
    EXPECT_FALSE(fs::exists(profile));
    close(gate[1]);
    EXPECT_TRUE(previousProcess.waitWithin(std::chrono::minutes(2)).inTime);
    starter.join();
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(fs::exists(dir / "profile" / "data" / "launcher.db"));
}

TEST(Shutdown, RequestsInFlightDoNotHoldTheExit) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    zg::tools::ServerOptions options;
    options.logRequests = false;
    zg::tools::LocalPlatformServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.writePlatformConfig(dir / "platform.json"));
    // The sign-in's answer is held for two minutes and its request may wait ten: only the
    // cancellation at shut-down lets the launcher end within a minute, however busy the machine.
    {
        std::ifstream in(dir / "platform.json");
        nlohmann::json config = nlohmann::json::parse(in);
        config["request_timeout_ms"] = 600000;
        std::ofstream(dir / "platform.json") << config.dump(2) << "\n";
    }
    server.delay("/v1/*", 120000);
    std::ofstream(dir / "s.txt") << "wait 1\n";
    const auto started = std::chrono::steady_clock::now();
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--config", (dir / "platform.json").string(),
                                     "--api", server.baseUrl(), "--sign-in", "demo@zenvar.test", "--ui-script",
                                     (dir / "s.txt").string()},
                                    {kNoLeakCheck, kNoSessionBus, "ZG_SIGNIN_PASSWORD=" + server.demoPassword()});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_LT(took, std::chrono::seconds(60)) << run.stderrText;
    // Every cancellation is raised before the UI closes and the pools are joined.
    const auto at = [&](const char* text) { return run.stderrText.find(text); };
    ASSERT_NE(at("[app] shut-down: transfers cancelled"), std::string::npos) << run.stderrText;
    ASSERT_NE(at("[app] shut-down: window closed"), std::string::npos) << run.stderrText;
    ASSERT_NE(at("[app] shut-down: worker pools joined"), std::string::npos) << run.stderrText;
    EXPECT_LT(at("[app] frames rendered:"), at("[app] shut-down: transfers cancelled"));
    EXPECT_LT(at("[app] shut-down: transfers cancelled"), at("[app] shut-down: window closed"));
    EXPECT_LT(at("[app] shut-down: window closed"), at("[app] shut-down: worker pools joined"));
    server.stop();
}

// Started as `zenvar-games 2>&1 | cat` and the reader gone: every log line meets a pipe nobody
// reads. The launcher runs its whole way to its end and exits as usual, its lines in its log.
TEST(Shutdown, ALauncherWhoseOutputsReaderIsGoneRunsToItsEndAndLogsToItsFile) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    std::ofstream(dir / "s.txt") << "wait 1\n";
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);  // the reader, gone before the launcher writes its first line
    const std::vector<std::string> environment = zg::test::environmentWith({kNoLeakCheck, kNoSessionBus});
    std::vector<std::string> args = {launcher(), "--profile", (dir / "p").string(), "--api", "http://127.0.0.1:9",
                                     "--ui-script", (dir / "s.txt").string()};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    // As a shell starts it: SIGPIPE at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &brokenPipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    // The bound only keeps a launcher that never ends from holding the test.
    const int pidfd = zg::platform::desktop::pidfdOpen(pid);
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd < 0 || ::poll(&ended, 1, 120000) != 1) {
        ADD_FAILURE() << "the launcher did not end";
        ::kill(pid, SIGKILL);
    }
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(dir / "p" / "data" / "logs" / "launcher.log", std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status)) << "ended by " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "?")
                                   << "; its log:\n" << logged;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << logged;
    EXPECT_NE(logged.find("[app] shut-down: worker pools joined"), std::string::npos) << logged;
}

// Two launchers racing on one profile: the first is held at a step tests can hold a run at
// (ZG_TEST_UPDATE_HOLD) on its way out, the second starts meanwhile, once the test has brought the
// first there; it shows the home page (its script waits for it) and ends.
class ShutdownRace {
public:
    ShutdownRace() {
        std::ofstream(dir_ / "s.txt") << "wait-for One platform. Every game.\n";
        EXPECT_EQ(::mkfifo(hold_.c_str(), 0600), 0);
    }

    // A test that stopped half way leaves the first held at its step, for good: the launchers
    // on this race's profile end with it, collected by their runs.
    ~ShutdownRace() {
        const auto running = [](std::future<zg::test::ProcessResult>& run) {
            return run.valid() && run.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        };
        if (!running(first_) && !running(second_)) return;
        for (const pid_t pid : zg::test::descendantsOf())
            if (zg::test::procText("/proc/" + std::to_string(pid) + "/cmdline").find(dir_.path().string()) != std::string::npos)
                ::kill(pid, SIGKILL);
    }

    fs::path profileData() const { return dir_ / "p" / "data"; }
    const fs::path& hold() const { return hold_; }

    // The first, held at `step`; `withScript`: it runs the second's script too (it ends by itself
    // once released), else it runs until it is told to quit.
    void startFirst(const std::string& step, bool withScript) {
        first_ = std::async(std::launch::async, [this, step, withScript] {
            return zg::test::runProcess(withScript ? scripted() : args(),
                                        {kNoLeakCheck, kNoSessionBus, "ZG_TEST_UPDATE_HOLD=" + step + ":" + hold_.string()});
        });
    }

    bool firstRuns() { return first_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; }

    // Starts the second and waits until it logs that it asks the holder to show itself (false:
    // it ended first, or did not ask within a minute, a bound that means never).
    bool secondAsksForTheProfile() {
        second_ = std::async(std::launch::async,
                             [this] { return zg::test::runProcess(scripted(), {kNoLeakCheck, kNoSessionBus}); });
        const fs::path log = profileData() / "logs" / "launcher.log";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline &&
               second_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            std::ifstream in(log, std::ios::binary);
            const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (logged.find("another launcher holds this profile; asking it to show its window") != std::string::npos)
                return true;
        }
        return false;
    }

    // Releases the first from its step; then both ends.
    std::pair<zg::test::ProcessResult, zg::test::ProcessResult> release() {
        EXPECT_TRUE(zg::test::writeFifo(hold_, "go")) << "the first launcher no longer waits where it was held";
        zg::test::ProcessResult firstRun = first_.get();
        return {std::move(firstRun), second_.get()};
    }

private:
    std::vector<std::string> args() const {
        return {launcher(), "--profile", (dir_ / "p").string(), "--api", "http://127.0.0.1:9"};
    }
    std::vector<std::string> scripted() const {
        std::vector<std::string> with = args();
        with.insert(with.end(), {"--ui-script", (dir_ / "s.txt").string()});
        return with;
    }

    zg::test::TempDir dir_;
    fs::path hold_ = dir_ / "hold.fifo";
    std::future<zg::test::ProcessResult> first_;
    std::future<zg::test::ProcessResult> second_;
};

// The second launcher of a shutdown race was never told that the first shows itself (`first`
// names how the first was on its way out), and came up with a window of its own.
void expectAWindowOfItsOwn(const zg::test::ProcessResult& secondRun, const std::string& first) {
    EXPECT_EQ(secondRun.exitCode, 0) << secondRun.stderrText;
    EXPECT_EQ(secondRun.stderrText.find("it was asked to show its window"), std::string::npos)
        << "the " << first << " launcher said it shows itself:\n" << secondRun.stderrText;
    EXPECT_NE(secondRun.stderrText.find("[trace] window_created"), std::string::npos)
        << "the second launcher came up with no window:\n" << secondRun.stderrText;
}

// A second launcher started while the first one's window is closing (it still holds the
// profile on its way out): the first must not tell it that it shows itself, since nothing would
// open. The second waits for the profile and comes up with a window of its own. The first is
// held just after its window closed, until the second is seen asking for the profile.
TEST(Shutdown, ALauncherStartedWhileTheFirstClosesEndsWithAWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ShutdownRace race;
    race.startFirst("closing", true);
    const std::optional<std::string> said = zg::test::readFifo(race.hold());
    ASSERT_EQ(said, std::optional<std::string>("closing\n")) << "the first launcher did not come to its closing";
    const bool asking = race.secondAsksForTheProfile();
    const auto [firstRun, secondRun] = race.release();
    EXPECT_TRUE(asking) << secondRun.stderrText;
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.stderrText;
    expectAWindowOfItsOwn(secondRun, "closing");
}

// The first launcher's id, from its answer on its profile (its window is up once it answers).
pid_t firstLaunchersPid(ShutdownRace& race) {
    pid_t firstPid = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (firstPid == 0 && std::chrono::steady_clock::now() < deadline && race.firstRuns())
        zg::platform::desktop::askRunningInstanceToShow(race.profileData(), 1000, {}, &firstPid);
    return firstPid;
}

// The same at the very moment the player's quit (here a hang-up, as a closed terminal sends)
// reaches the first launcher's run loop, its window still there: from then on it tells no later
// start that it shows itself. The first is held there until the second is seen asking for the
// profile.
TEST(Shutdown, ALauncherStartedAsTheFirstIsToldToQuitEndsWithAWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ShutdownRace race;
    race.startFirst("quit", false);
    const pid_t firstPid = firstLaunchersPid(race);
    ASSERT_GT(firstPid, 0) << "the first launcher never answered on its profile";
    ASSERT_EQ(::kill(firstPid, SIGHUP), 0);
    const std::optional<std::string> said = zg::test::readFifo(race.hold());
    ASSERT_EQ(said, std::optional<std::string>("quit\n")) << "the first launcher did not come to its quit";
    const bool asking = race.secondAsksForTheProfile();
    const auto [firstRun, secondRun] = race.release();
    EXPECT_TRUE(asking) << secondRun.stderrText;
    expectAWindowOfItsOwn(secondRun, "quitting");
    EXPECT_NE(firstRun.stderrText.find("[app] quit requested"), std::string::npos) << firstRun.stderrText;
}

// Waits (a minute means never) until `pid` has handled the hang-up sent to it and the terminate
// signal it passes it on as: neither waits any more, and its main thread, which ran their
// handlers (it was asleep, so the kernel woke it for them), sleeps again.
bool hangUpHandled(pid_t pid) {
    const auto pendingBits = [](const std::string& status, const std::string& field) {
        const auto at = status.find(field);
        return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + field.size()), nullptr, 16);
    };
    const unsigned long long hangUpOrTerminate = (1ull << (SIGHUP - 1)) | (1ull << (SIGTERM - 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string status = zg::test::procText("/proc/" + std::to_string(pid) + "/status");
        if (status.empty()) return false;
        const bool pending = ((pendingBits(status, "SigPnd:") | pendingBits(status, "ShdPnd:")) & hangUpOrTerminate) != 0;
        if (!pending && status.find("State:\tS") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The same between the quit signal and the run loop's quit: a launcher busy on its main thread
// (here held there just after it began to answer on its profile) has had its hang-up, which its
// run loop has yet to see. From the signal on it tells no later start that it shows itself.
TEST(Shutdown, ALauncherStartedAfterTheFirstHadItsQuitSignalEndsWithAWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ShutdownRace race;
    race.startFirst("listening", false);
    const std::optional<std::string> said = zg::test::readFifo(race.hold());
    ASSERT_EQ(said, std::optional<std::string>("listening\n")) << "the first launcher did not come to answer on its profile";
    const pid_t firstPid = firstLaunchersPid(race);
    ASSERT_GT(firstPid, 0) << "the first launcher does not answer on its profile";
    ASSERT_EQ(::kill(firstPid, SIGHUP), 0);
    ASSERT_TRUE(hangUpHandled(firstPid)) << "the first launcher did not handle its hang-up";
    const bool asking = race.secondAsksForTheProfile();
    const auto [firstRun, secondRun] = race.release();
    EXPECT_TRUE(asking) << secondRun.stderrText;
    expectAWindowOfItsOwn(secondRun, "signalled");
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.stderrText;
    EXPECT_NE(firstRun.stderrText.find("[app] quit requested"), std::string::npos) << firstRun.stderrText;
}

} // namespace
