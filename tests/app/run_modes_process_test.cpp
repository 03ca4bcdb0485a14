// The real launcher in each run mode: exit codes, what each mode leaves behind.
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

std::string launcher() { return (zg::test::binaryDir() / "app" / "zenvar-games").string(); }

// The launcher loads and unloads the system's GL driver, whose one-time allocations the leak
// checker cannot name once it is gone; these runs check behaviour, the unit tests check leaks.
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
// Without a session bus the secret service would be autolaunched on the shared virtual display,
// which stalls when several launchers start at once; the store then keeps its key in a file.
const std::string kNoSessionBus = "DBUS_SESSION_BUS_ADDRESS=disabled:";

class RunModes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        std::ofstream(dir / "platform.json") << R"({"api_base":"http://127.0.0.1:9"})";
    }
    zg::test::ProcessResult launch(std::vector<std::string> extra) {
        std::vector<std::string> args = {launcher(), "--profile", (dir / "p").string(), "--config",
                                         (dir / "platform.json").string(), "--window", "1024x640"};
        args.insert(args.end(), extra.begin(), extra.end());
        return zg::test::runProcess(args, {"ZG_API_BASE=", kNoLeakCheck, kNoSessionBus});
    }
    fs::path script(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    zg::test::TempDir dir;
};

TEST_F(RunModes, UiScriptExitCodesAndFailurePicture) {
    const fs::path failure = dir / "p" / "data" / "ui-script-failure.png";
    auto missing = launch({"--ui-script", (dir / "none.txt").string()});
    EXPECT_EQ(missing.exitCode, 2) << missing.stderrText;
    EXPECT_NE(missing.stderrText.find("[uiscript] cannot open " + (dir / "none.txt").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(failure));

    auto failed = launch({"--ui-script", script("bad.txt", "wait-for Every game\nexpect Nothing like this\n").string()});
    EXPECT_EQ(failed.exitCode, 1) << failed.stderrText;
    EXPECT_NE(failed.stdoutText.find("FAIL line 2: expected \"Nothing like this\" on screen"), std::string::npos)
        << failed.stdoutText;
    EXPECT_NE(failed.stderrText.find("[uiscript] line 2: expected"), std::string::npos);
    EXPECT_TRUE(fs::exists(failure));

    // A script wins over a screenshot given with it.
    const fs::path shot = dir / "shot.png";
    auto passed = launch({"--screenshot", shot.string(), "--ui-script", script("good.txt", "wait-for One platform. Every game.\n").string()});
    EXPECT_EQ(passed.exitCode, 0) << passed.stderrText << passed.stdoutText;
    EXPECT_NE(passed.stdoutText.find("UI script passed (1 lines)"), std::string::npos) << passed.stdoutText;
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(RunModes, ScriptScreenshotIsWrittenAndNotBlank) {
    const fs::path shot = dir / "screens" / "start.png";
    auto run = launch({"--ui-script", script("shot.txt", "wait-for One platform. Every game.\nscreenshot " + shot.string() + "\n").string()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.stdoutText;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(shot.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 640);
    // Text and panels on the background: many distinct colours, not one flat fill.
    std::set<std::uint32_t> colours;
    for (int i = 0; i < w * h; i += 7) {
        std::uint32_t c;
        std::memcpy(&c, pixels + 4 * i, 4);
        colours.insert(c);
    }
    stbi_image_free(pixels);
    EXPECT_GT(colours.size(), 20u);
}

// The picture waits for the data the screen shows, however long it takes, and for nothing
// else: here the library answers 1.5 s late, so the picture can't come sooner.
TEST_F(RunModes, ScreenshotWaitsForTheSignedInScreensData) {
    zg::tools::ServerOptions options;
    options.logRequests = false;
    zg::tools::LocalPlatformServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.writePlatformConfig(dir / "platform.json"));
    server.delay("/v1/library", 1500);
    const fs::path shot = dir / "signed-in.png";
    auto run = zg::test::runProcess({launcher(), "--profile", (dir / "p").string(), "--config", (dir / "platform.json").string(),
                                     "--window", "1024x640", "--sign-in", zg::tools::LocalPlatformServer::kDemoEmail,
                                     "--screenshot", shot.string()},
                                    {"ZG_API_BASE=", "ZG_SIGNIN_PASSWORD=" + server.demoPassword(), kNoLeakCheck, kNoSessionBus});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_GE(server.requestCount("/v1/library"), 1);
    std::smatch settled;
    const std::string log = run.stderrText;
    ASSERT_TRUE(std::regex_search(log, settled, std::regex("wrote \\S+signed-in\\.png after ([0-9]+) ms of settling")))
        << log;
    EXPECT_GE(std::stoi(settled[1]), 1400) << log;
    EXPECT_EQ(log.find("still loading"), std::string::npos) << log;
    EXPECT_GT(fs::file_size(shot), 1000u);
}

TEST_F(RunModes, BenchmarkPrintsEveryKeyOnceAndExitsZero) {
    auto run = launch({"--benchmark", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const auto report = nlohmann::json::parse(run.stdoutText, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.stdoutText;
    for (const char* key : {"avg_frame_cpu_ms", "draw_calls", "first_frame_ms", "frames_total", "idle_cpu_percent",
                            "idle_frames", "idle_window_s", "renderer", "startup_ms", "ui_nodes", "working_set_mb",
                            "worst_frame_cpu_ms"})
        EXPECT_TRUE(report.contains(key)) << key;
    EXPECT_EQ(report.size(), 12u);
    EXPECT_GE(report["idle_window_s"].get<double>(), 1.0);
    EXPECT_GT(report["first_frame_ms"].get<double>(), 0.0);
    EXPECT_TRUE(report["startup_ms"].contains("first_frame"));
    EXPECT_TRUE(report["startup_ms"].contains("ui_ready"));
    EXPECT_NE(run.stderrText.find("[bench] {\"avg_frame_cpu_ms\":"), std::string::npos) << run.stderrText;
}

TEST_F(RunModes, VersionFileOnAFullDeviceFails) {
    auto run = zg::test::runProcess({launcher(), "--version-file", "/dev/full"});
    EXPECT_EQ(run.exitCode, 3);
}

} // namespace
