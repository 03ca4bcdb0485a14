#pragma once
// Stand-ins for the program's start-up pieces in tests: the worker pools, and the test
// thread playing the main thread by draining the main-thread queue.
#include <chrono>
#include <functional>

namespace zg::test {

// Creates the global "io" and "cpu" pools for one test and shuts them down after it.
class Pools {
public:
    explicit Pools(unsigned ioThreads = 8, unsigned cpuThreads = 2);
    ~Pools();
    Pools(const Pools&) = delete;
    Pools& operator=(const Pools&) = delete;
};

// Drains the main-thread queue until `done` holds or `limit` passes; returns `done()`.
// The limit only keeps a broken test from hanging; tests never assert on speed. It is far
// above what a machine busy with other builds needs, so that only a real hang reaches it.
inline constexpr std::chrono::seconds kWaitLimit{60};
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// Drains the main-thread queue for the given time.
void pumpFor(std::chrono::milliseconds time);

} // namespace zg::test
