/*
 * Joins the baseline taken at the start of the idle window with the figures of now. Frames, CPU
 * time and window length are differences from that baseline, while the other figures are taken as
 * they stand. writeBenchmarkReport reads the clocks, has benchmarkReport build the object, writes
 * it out and stops the run loop last.
 */
#include "app/benchmark_report.h"

#include "app/process_times.h"
#include "core/log.h"
#include "core/trace.h"
#include "platform/system.h"
#include "ui/app.h"
#include "ui/ui.h"

#include <cmath>
#include <cstdio>

namespace zg::app {

double roundToTenth(double value) { return std::round(value * 10.0) / 10.0; }

nlohmann::json benchmarkReport(const BenchmarkBaseline& baseline, const zui::App& app, const platform::System& system,
                               double nowMs, double cpuSeconds) {
    nlohmann::json report = nlohmann::json::object();
    nlohmann::json startup = nlohmann::json::object();
    // Keyed by name, so a mark set twice keeps its later time.
    for (const auto& mark : traceMarks()) startup[mark.name] = roundToTenth(mark.ms);
    report["startup_ms"] = startup;
    report["first_frame_ms"] = app.firstFrameMs < 0 ? -1.0 : roundToTenth(app.firstFrameMs);
    const double windowSeconds = (nowMs - baseline.startMs) / 1000.0;
    report["idle_window_s"] = windowSeconds;
    report["idle_frames"] = app.frameCount - baseline.frames;
    // Process CPU over wall time: 0.05 s in a 10 s window gives 0.5. Several busy threads can pass
    // 100.
    report["idle_cpu_percent"] = roundToTenth((cpuSeconds - baseline.cpuSeconds) / windowSeconds * 100.0);
    report["working_set_mb"] = roundToTenth(static_cast<double>(system.memoryUsage()) / 1048576.0);
    report["frames_total"] = app.frameCount;
    report["avg_frame_cpu_ms"] = app.avgFrameMs;
    report["worst_frame_cpu_ms"] = app.worstFrameMs;
    report["renderer"] = app.renderer.backendName + " / " + app.renderer.gpuVendor;
    report["draw_calls"] = app.renderer.drawCalls;
    report["ui_nodes"] = app.ui ? app.ui->nodeCount : 0;
    return report;
}

void writeBenchmarkReport(const BenchmarkBaseline& baseline, zui::App& app, const platform::System& system) {
    const double nowMs = traceMs();
    const double cpu = processCpuSeconds();
    const nlohmann::json report = benchmarkReport(baseline, app, system, nowMs, cpu);
    // With the replace handler, invalid UTF-8 in a name becomes a replacement character; the
    // default handler would throw.
    const std::string indented = report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(indented.data(), 1, indented.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    log(LogLevel::Info, "bench", "%s", report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    app.running = false;
}

} // namespace zg::app
