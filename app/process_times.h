#pragma once
// CPU time the whole process has used, for idle measurements.

namespace zg::app {

// User plus system time of every thread of this process, in seconds; 0 when unreadable.
double processCpuSeconds();

} // namespace zg::app
