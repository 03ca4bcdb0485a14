// The real launcher waiting for its predecessor, and shutting down with requests in flight.
#include "tests/support/run_process.h"
#include "tests/support/proc_text.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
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

TEST(StartupWait, NothingStartsBeforeThePreviousProcessEnds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    zg::test::TempDir dir;
    int gate[2];
    // Close-on-exec, so the launcher holds no end of it and only the test decides when it closes.
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    const pid_t previous = fork();
    ASSERT_GE(previous, 0);
    if (previous == 0) {
        close(gate[1]);
        char c;
        while (read(gate[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(gate[0]);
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
    int status = 0;
    waitpid(previous, &status, 0);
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
    server.delay("/v1/*", 120000);
    std::ofstream(dir / "s.txt") << "wait 1\n";
    const auto started = std::chrono::steady_clock::now();
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--config", (dir / "platform.json").string(),
                                     "--api", server.baseUrl(), "--sign-in", "demo@zenvar.test", "--ui-script",
                                     (dir / "s.txt").string()},
                                    {kNoLeakCheck, kNoSessionBus, "ZG_SIGNIN_PASSWORD=" + server.demoPassword()});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    // The sign-in waits on the server for two minutes; the exit must not (transfer limit 20 s).
    EXPECT_LT(took, std::chrono::seconds(18)) << run.stderrText;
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

} // namespace
