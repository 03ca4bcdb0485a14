#include "core/trace.h"

#include <chrono>
#include <mutex>

namespace zg {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point& origin() {
    static Clock::time_point value = Clock::now();
    return value;
}
const bool g_originSet = (origin(), true);

std::mutex g_marksMutex;
std::vector<TraceMark>& marks() {
    static std::vector<TraceMark> list;
    return list;
}

} // namespace

// Marks taken against the old origin would read as times on the new one, so they go with it.
void traceRestart() {
    std::lock_guard lock(g_marksMutex);
    origin() = Clock::now();
    marks().clear();
}

double traceMs() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin()).count();
    return static_cast<double>(ns) / 1'000'000.0;
}

void traceMark(const char* name) {
    if (!name) return;
    std::lock_guard lock(g_marksMutex);
    marks().push_back({name, traceMs()});
}

std::vector<TraceMark> traceMarks() {
    std::lock_guard lock(g_marksMutex);
    return marks();
}

} // namespace zg
