#include "tests/support/run_process.h"
#include "tests/support/silent_bus.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <csignal>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string launcher() { return (zg::test::binaryDir() / "app" / "zenvar-games").string(); }

// The launcher loads and unloads the system's GL driver, whose one-time allocations the leak
// checker cannot name once it is gone; these runs check behaviour, the unit tests check leaks.
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";

TEST(StartupProcess, VersionFileIsWrittenBeforeAnythingElse) {
    zg::test::TempDir dir;
    auto ok = zg::test::runProcess({launcher(), "--version-file", (dir / "v.txt").string(), "--profile", (dir / "p").string()});
    EXPECT_EQ(ok.exitCode, 0);
    std::ifstream in(dir / "v.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0.1.2\n");
    EXPECT_FALSE(fs::exists(dir / "p")); // no folder, no log yet
    EXPECT_EQ(zg::test::runProcess({launcher(), "--version-file", (dir / "no" / "v.txt").string()}).exitCode, 3);
}

TEST(StartupProcess, ProfileFoldersLogConfigurationAndScreenshot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    std::ofstream(dir / "platform.json") << R"({"api_base":"http://127.0.0.1:9/"})";
    const auto shot = dir / "shot.png";
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--config", (dir / "platform.json").string(),
                                     "--window", "800x600", "--screenshot", shot.string()},
                                    {"ZG_API_BASE=", kNoLeakCheck});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_GT(fs::file_size(shot), 1000u);
    EXPECT_NE(run.stderrText.find("[app] wrote " + shot.string()), std::string::npos) << run.stderrText;
    EXPECT_TRUE(fs::exists(dir / "p" / "data" / "launcher.db"));
    EXPECT_TRUE(fs::exists(dir / "p" / "data" / "logs" / "launcher.log"));
    EXPECT_TRUE(fs::is_directory(dir / "p" / "cache"));
    EXPECT_NE(run.stderrText.find("platform API at http://127.0.0.1:9\n"), std::string::npos) << run.stderrText;
    EXPECT_NE(run.stderrText.find("no trusted distribution keys configured: installs will be refused"), std::string::npos);

    auto env = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--config", (dir / "platform.json").string(),
                                     "--screenshot", dir.path().string()},
                                    {"ZG_API_BASE=http://127.0.0.1:7//", kNoLeakCheck});
    EXPECT_EQ(env.exitCode, 2) << env.stderrText; // a folder cannot be written as a picture
    EXPECT_NE(env.stderrText.find("platform API at http://127.0.0.1:7\n"), std::string::npos) << env.stderrText;
}

unsigned modeOf(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

TEST(StartupProcess, TheProfileIsTheOwnersAloneWhateverTheUmask) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    std::ofstream(dir / "platform.json") << R"({"api_base":"http://127.0.0.1:9/"})";
    // A data folder left open by an earlier version, and the widest umask a shell can pass on.
    fs::create_directories(dir / "p" / "data");
    ASSERT_EQ(::chmod((dir / "p" / "data").c_str(), 0755), 0);
    const mode_t oldMask = ::umask(0);
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--config", (dir / "platform.json").string(),
                                     "--window", "800x600", "--screenshot", (dir / "shot.png").string()},
                                    {"ZG_API_BASE=", kNoLeakCheck});
    ::umask(oldMask);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    for (const char* folder : {"p/data", "p/cache", "p/data/logs"})
        EXPECT_EQ(modeOf(dir / folder), 0700u) << folder;
    for (const char* file : {"p/data/launcher.db", "p/data/logs/launcher.log"}) EXPECT_EQ(modeOf(dir / file), 0600u) << file;
    for (const char* journal : {"p/data/launcher.db-wal", "p/data/launcher.db-shm"})
        if (fs::exists(dir / journal)) {
            EXPECT_EQ(modeOf(dir / journal), 0600u) << journal;
        }
}

TEST(StartupProcess, WithoutADisplayTheLauncherSaysSoAndStops) {
    zg::test::TempDir dir;
    const std::vector<std::string> noDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", kNoLeakCheck};
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--api", "http://127.0.0.1:9"}, noDisplay);
    EXPECT_EQ(run.exitCode, 1) << run.stderrText;
    EXPECT_NE(run.stderrText.find("[app] window: "), std::string::npos) << run.stderrText;

    // Screenshots may draw off-screen, but only on the driver the user names.
    std::vector<std::string> offscreen = noDisplay;
    offscreen[2] = "SDL_VIDEODRIVER=offscreen";
    auto normal = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--api", "http://127.0.0.1:9"}, offscreen);
    EXPECT_EQ(normal.exitCode, 1) << normal.stderrText;
    EXPECT_NE(normal.stderrText.find("No display to show the window on"), std::string::npos) << normal.stderrText;
}

// A launcher started in the background, its standard error gathered as it comes.
class Launched {
public:
    Launched(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        const std::vector<std::string> environment = zg::test::environmentWith(env);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int errors[2];
        if (::pipe2(errors, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(errors[1]);
        errors_ = errors[0];
    }
    ~Launched() {
        end();
        if (errors_ >= 0) ::close(errors_);
    }
    // Kills it (when it still runs) and collects it.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    bool started() const { return pid_ > 0; }
    // Gathers standard error until `done` holds or the launcher has ended and said all it
    // will (true), or the bound passes (false).
    template <class Done>
    bool until(std::chrono::milliseconds bound, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (errors_ < 0) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Short rounds: `done` may watch something besides standard error.
            pollfd said{errors_, POLLIN, 0};
            if (::poll(&said, 1, static_cast<int>(std::min<long>(left.count(), 50))) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(errors_, buffer, sizeof buffer);
            if (n > 0) {
                stderrText.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(errors_);
                errors_ = -1;
            }
        }
        return true;
    }
    // The exit code once it has ended within the bound (128 + signal when killed); -1 while it
    // still runs.
    int exitWithin(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                ::usleep(10 * 1000);
            }
        }
        return code_;
    }

    std::string stderrText;

private:
    pid_t pid_ = -1;
    int errors_ = -1;
    int code_ = -1;
};

TEST(StartupProcess, ASecondLauncherOnOneProfileHandsOverAndLeaves) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    const std::string profile = (dir / "p").string();
    Launched first({launcher(), "--profile", profile, "--api", "http://127.0.0.1:9"}, {kNoLeakCheck});
    ASSERT_TRUE(first.started());
    // The first answers once its window exists; allow a slow, busy machine plenty of time.
    const auto socket = dir / "p" / "data" / "launcher.sock";
    for (int i = 0; i < 600 && !fs::exists(socket); ++i) ::usleep(100 * 1000);
    ASSERT_TRUE(fs::exists(socket));

    auto second = zg::test::runProcess({launcher(), "--profile", profile, "--api", "http://127.0.0.1:9"}, {kNoLeakCheck});
    EXPECT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_NE(second.stderrText.find("it was asked to show its window"), std::string::npos) << second.stderrText;
    EXPECT_EQ(first.exitWithin(std::chrono::milliseconds(0)), -1) << "the first launcher keeps running";

    // A holder that dies leaves nothing that blocks the next start.
    first.end();
    auto after = zg::test::runProcess({launcher(), "--profile", profile, "--api", "http://127.0.0.1:9", "--screenshot",
                                       (dir / "shot.png").string()},
                                      {kNoLeakCheck});
    EXPECT_EQ(after.exitCode, 0) << after.stderrText;
}

TEST(StartupProcess, UnusableDatabaseEndsWithExitCodeOne) {
    zg::test::TempDir dir;
    fs::create_directories(dir / "p" / "data" / "launcher.db"); // a folder where the file should be
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("[app] local database: "), std::string::npos) << run.stderrText;
}


// A session bus that takes connections and never answers (a hung bus daemon) costs the start
// one short bound: the window system never sees it, and the log says it was left out.
TEST(StartupProcess, ASilentSessionBusIsLeftOutAndTheFirstFrameStillComes) {
    using namespace std::chrono_literals;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    const zg::test::SilentBus silent(dir / "silent-bus");
    ASSERT_TRUE(silent.listening());
    const auto shot = dir / "shot.png";
    Launched run({launcher(), "--profile", (dir / "p").string(), "--api", "http://127.0.0.1:9", "--window", "800x600",
                  "--screenshot", shot.string()},
                 {"DBUS_SESSION_BUS_ADDRESS=" + silent.address(), kNoLeakCheck});
    ASSERT_TRUE(run.started());
    const std::string said = "[app] the session bus at " + silent.address() + " does not answer";
    auto hasSaid = [&] { return run.stderrText.find(said) != std::string::npos; };
    // Each step is bounded on its own, so a start that waits on the bus fails in seconds
    // rather than once a whole start's patience is spent: the first call on the bus comes
    // early in the start, the bus is left out one short bound after it, and only then does
    // the rest of the start (the window, its first frame) take its time.
    ASSERT_TRUE(run.until(120s, [&] { return silent.called() || hasSaid(); })) << "the bus was never called\n" << run.stderrText;
    ASSERT_TRUE(run.until(15s, hasSaid)) << "the start waits on the silent bus\n" << run.stderrText;
    ASSERT_TRUE(run.until(120s, [] { return false; })) << "the start never ends\n" << run.stderrText;
    EXPECT_EQ(run.exitWithin(20s), 0) << run.stderrText;
    EXPECT_TRUE(fs::exists(shot));
    const auto first = run.stderrText.find(said);
    EXPECT_NE(first, std::string::npos) << run.stderrText;
    EXPECT_EQ(run.stderrText.find(said, first + 1), std::string::npos) << "logged once";
}

} // namespace
