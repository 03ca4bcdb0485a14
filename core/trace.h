#pragma once
// The program's monotonic millisecond clock and its named start-up marks.
#include <string>
#include <vector>

namespace zg {

struct TraceMark {
    std::string name;
    double ms = 0;
};

// Starts the clock again from now, with no marks.
void traceRestart();
double traceMs();
void traceMark(const char* name);
std::vector<TraceMark> traceMarks();

} // namespace zg
