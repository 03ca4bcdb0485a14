/*
 * Asks getrusage for the process's totals and turns each timeval into fractional seconds: 2 s and
 * 500000 µs give 2.5.
 */
#include "app/process_times.h"

#include <sys/resource.h>

namespace zg::app {

double processCpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace zg::app
