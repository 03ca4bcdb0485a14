#pragma once
// The benchmark mode's report: what the client costs while it sits idle, as one JSON
// object on standard output and in the log.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace zui {
class App;
}
namespace zg::platform {
class System;
}

namespace zg::app {

// Taken when the idle window begins.
struct BenchmarkBaseline {
    std::uint64_t frames = 0;
    double cpuSeconds = 0;
    double startMs = 0;
};

// Round half away from zero to one decimal.
double roundToTenth(double value);

// The report's object from the baseline and the figures now (nowMs on the trace clock,
// cpuSeconds of the whole process).
nlohmann::json benchmarkReport(const BenchmarkBaseline& baseline, const zui::App& app, const platform::System& system,
                               double nowMs, double cpuSeconds);

// Prints the report (indented) and logs it (compact), then ends the run loop.
void writeBenchmarkReport(const BenchmarkBaseline& baseline, zui::App& app, const platform::System& system);

} // namespace zg::app
