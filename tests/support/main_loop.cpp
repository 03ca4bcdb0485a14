/*
 * Starts and stops the thread pools for a test, and lets the test thread drain the main queue
 * until a condition holds or a time has passed.
 */
#include "tests/support/main_loop.h"

#include "core/main_queue.h"
#include "core/thread_pool.h"

#include <thread>

namespace zg::test {

Pools::Pools(unsigned ioThreads, unsigned cpuThreads) { initThreadPools(ioThreads, cpuThreads); }

Pools::~Pools() {
    shutdownThreadPools();
    // Comes after the shutdown, so what was queued up to then still runs here.
    mainQueue().drain();
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        mainQueue().drain();
        // Tested before the deadline, so even a zero limit gets one drain and one check.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void pumpFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        mainQueue().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace zg::test
