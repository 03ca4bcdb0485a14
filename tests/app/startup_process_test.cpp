#include "tests/support/run_process.h"
#include "tests/support/silent_bus.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST(StartupProcess, ASecondLauncherOnOneProfileHandsOverAndLeaves) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    const std::string profile = (dir / "p").string();
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        const std::string exe = launcher();
        ::execl(exe.c_str(), exe.c_str(), "--profile", profile.c_str(), "--api", "http://127.0.0.1:9", nullptr);
        ::_exit(127);
    }
    // The first answers once its window exists; allow a slow, busy machine plenty of time.
    const auto socket = dir / "p" / "data" / "launcher.sock";
    for (int i = 0; i < 600 && !fs::exists(socket); ++i) ::usleep(100 * 1000);
    ASSERT_TRUE(fs::exists(socket));

    auto second = zg::test::runProcess({launcher(), "--profile", profile, "--api", "http://127.0.0.1:9"}, {kNoLeakCheck});
    EXPECT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_NE(second.stderrText.find("it was asked to show its window"), std::string::npos) << second.stderrText;
    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first launcher keeps running";

    // A holder that dies leaves nothing that blocks the next start.
    ::kill(first, SIGKILL);
    ::waitpid(first, &status, 0);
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
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    const zg::test::SilentBus silent(dir / "silent-bus");
    ASSERT_TRUE(silent.listening());
    const auto shot = dir / "shot.png";
    // The outer bound only turns a start that would wait for ever into a failure.
    auto run = zg::test::runProcess({"/usr/bin/timeout", "120", launcher(), "--profile", (dir / "p").string(), "--api",
                                     "http://127.0.0.1:9", "--window", "800x600", "--screenshot", shot.string()},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + silent.address(), kNoLeakCheck});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(fs::exists(shot));
    const std::string said = "[app] the session bus at " + silent.address() + " does not answer";
    const auto first = run.stderrText.find(said);
    EXPECT_NE(first, std::string::npos) << run.stderrText;
    EXPECT_EQ(run.stderrText.find(said, first + 1), std::string::npos) << "logged once";
}

} // namespace
