// Diagnostics rows and the benchmark report, from an App that has drawn nothing yet.
#include "app/benchmark_report.h"
#include "app/diagnostics.h"
#include "core/trace.h"
#include "platform/desktop/system.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"

#include <gtest/gtest.h>

namespace {

// All three folders lie in the test's own TempDir, which callers declare before the system so that
// it is destroyed after it.
std::unique_ptr<zg::platform::System> testSystem(const zg::test::TempDir& dir) {
    zg::platform::desktop::SystemOptions options;
    options.appName = "ZenvarGamesTest";
    options.data = dir / "data";
    options.cache = dir / "cache";
    options.library = dir / "Library";
    return zg::platform::desktop::makeSystemWithOptions(options);
}

// Drops the values, some of which, like memory use, differ from run to run, so that order and
// presence can be compared exactly.
std::vector<std::string> labels(const zg::app::DiagnosticsRows& rows) {
    std::vector<std::string> out;
    for (const auto& [label, value] : rows) out.push_back(label);
    return out;
}

TEST(Diagnostics, RowsInOrderBeforeTheFirstFrame) {
    zg::test::TempDir dir;
    const auto system = testSystem(dir);
    zui::App app;
    app.renderer.backendName = "OpenGL";
    app.renderer.gpuVendor = "other";
    // Trace marks live outside the App; any left by an earlier test in this process would add
    // Startup rows to the first list.
    zg::traceRestart();
    zg::app::DiagnosticsSources sources;
    sources.app = &app;
    sources.system = system.get();
    sources.apiBase = "http://127.0.0.1:8080";
    sources.accountId = [] { return std::optional<std::string>(); };
    sources.offline = [] { return false; };

    auto rows = zg::app::buildDiagnosticsPanel(sources);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Renderer", "Frame CPU", "Frame GPU", "Draw calls", "Frames rendered",
                                                      "UI", "UI nodes", "Memory (working set)", "GPU textures", "Platform",
                                                      "Downloads", "Connection"}));
    EXPECT_EQ(rows[0].second, "OpenGL \u00b7 other GPU");
    EXPECT_EQ(rows[1].second, "0.00 ms avg \u00b7 0.00 ms worst");
    EXPECT_EQ(rows[2].second, "0.000 ms");
    EXPECT_EQ(rows[3].second, "0 (0 vertices)");
    EXPECT_EQ(rows[4].second, "0 (idle sleeps between)");
    EXPECT_EQ(rows[5].second, "build 0.00 \u00b7 layout 0.00 \u00b7 draw 0.00 ms");
    EXPECT_EQ(rows[9].second, "http://127.0.0.1:8080");
    EXPECT_EQ(rows[10].second, "0 jobs");
    EXPECT_EQ(rows[11].second, "online");

    // The second build must pick up what changed in between: two marks and an account add three
    // rows, 12 + 3 = 15.
    zg::traceMark("db_open");
    zg::traceMark("first_frame");
    sources.accountId = [] { return std::optional<std::string>("u_42"); };
    sources.offline = [] { return true; };
    rows = zg::app::buildDiagnosticsPanel(sources);
    // Fatal on a mismatch, as the indexes below reach up to 14.
    ASSERT_EQ(rows.size(), 15u);
    // The new rows go in after the nine rendering and memory rows, so Platform moves from 9 to 12
    // and Connection from 11 to 14.
    EXPECT_EQ(rows[9].first, "Startup: local data ready");
    EXPECT_EQ(rows[10].first, "Startup: first_frame ready");
    EXPECT_NE(rows[10].second.find(" ms"), std::string::npos);
    EXPECT_EQ(rows[11], (std::pair<std::string, std::string>{"Account ID", "u_42"}));
    EXPECT_EQ(rows[12].first, "Platform");
    EXPECT_EQ(rows[14].second, "offline");
}

TEST(Diagnostics, StartupMarkNames) {
    // Five marks have wording of their own; the last case shows that an unknown name is put into
    // the label as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"db_open", "Startup: local data ready"},      {"window_created", "Startup: window ready"},
        {"renderer_ready", "Startup: renderer ready"}, {"fonts_ready", "Startup: fonts ready"},
        {"ui_ready", "Startup: interface ready"},      {"something_else", "Startup: something_else ready"},
    };
    for (const auto& [mark, label] : cases) EXPECT_EQ(zg::app::startupRowLabel(mark), label);
}

TEST(BenchmarkReport, KeysInByteOrderAndTheirRounding) {
    zg::test::TempDir dir;
    const auto system = testSystem(dir);
    zui::App app;
    app.renderer.backendName = "OpenGL";
    app.renderer.gpuVendor = "other";
    app.frameCount = 7;
    app.avgFrameMs = 1.23456;
    app.worstFrameMs = 9.87654;
    app.renderer.drawCalls = 3;
    zg::traceRestart();
    zg::traceMark("db_open");
    // The repeated mark must not add a second entry: startup_ms holds one below.
    zg::traceMark("db_open");

    // Frames, CPU seconds and milliseconds at the start of the idle stretch. The report subtracts
    // them from the later readings: 7 - 5 = 2 frames, and 13000 - 3000 = 10000 ms, so 10 s.
    const zg::app::BenchmarkBaseline baseline{5, 1.0, 3000.0};
    const auto report = zg::app::benchmarkReport(baseline, app, *system, 13000.0, 1.0125);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"avg_frame_cpu_ms", "draw_calls", "first_frame_ms", "frames_total",
                                              "idle_cpu_percent", "idle_frames", "idle_window_s", "renderer", "startup_ms",
                                              "ui_nodes", "working_set_mb", "worst_frame_cpu_ms"}));
    // No first_frame mark was made since the restart, which reads as -1 rather than as a missing
    // key.
    EXPECT_EQ(report["first_frame_ms"], -1.0);
    EXPECT_EQ(report["idle_window_s"], 10.0);
    EXPECT_EQ(report["idle_frames"], 2u);
    EXPECT_EQ(report["frames_total"], 7u);
    EXPECT_EQ(report["idle_cpu_percent"], 0.1);  // 0.0125 s in 10 s is 0.125 %
    EXPECT_EQ(report["avg_frame_cpu_ms"], 1.23456);
    EXPECT_EQ(report["renderer"], "OpenGL / other");
    EXPECT_EQ(report["startup_ms"].size(), 1u);
    EXPECT_GT(report["working_set_mb"].get<double>(), 1.0);
    EXPECT_TRUE(report["draw_calls"].is_number_unsigned());
}

TEST(BenchmarkReport, RoundsHalfAwayFromZero) {
    // 0.25 and its tenfold 2.5 are exact in binary, so this is a true half: it goes to 3 and gives
    // 0.3, where rounding to even would give 0.2.
    EXPECT_DOUBLE_EQ(zg::app::roundToTenth(0.25), 0.3);
    EXPECT_DOUBLE_EQ(zg::app::roundToTenth(-0.25), -0.3);
    EXPECT_DOUBLE_EQ(zg::app::roundToTenth(12.34), 12.3);
}

} // namespace
