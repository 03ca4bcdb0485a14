#pragma once
// Where another thread of the test process sleeps, as /proc tells it: a test that must act only
// once that thread waits (for a lock's word, a condition, a poll) asks this instead of giving
// the thread a fixed time to get there.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace zg::test {

// The calling thread's id, as /proc/self/task names it.
inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The system call a thread sleeps in and the call's first argument; call is -1 while the
// thread runs (or is gone).
struct ThreadSleep {
    long call = -1;
    std::uintptr_t firstArgument = 0;
};

inline ThreadSleep threadSleep(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string call, first;
    in >> call >> first;
    ThreadSleep sleep;
    if (call.empty() || call.find_first_not_of("0123456789") != std::string::npos) return sleep;
    sleep.call = std::strtol(call.c_str(), nullptr, 10);
    sleep.firstArgument = static_cast<std::uintptr_t>(std::strtoull(first.c_str(), nullptr, 16));
    return sleep;
}

// Waits up to `bound` until the thread sleeps in a futex wait on a word of the object at
// [object, object + size) (a condition variable it waits on); any futex when object is null.
inline bool awaitFutexWait(pid_t thread, std::chrono::milliseconds bound, const void* object = nullptr,
                           std::size_t size = 0) {
    const auto begin = reinterpret_cast<std::uintptr_t>(object);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const ThreadSleep sleep = threadSleep(thread);
        if (sleep.call == SYS_futex && (!object || (sleep.firstArgument >= begin && sleep.firstArgument < begin + size)))
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The same for a thread that stores its id (currentThreadId()) once it runs, 0 until then.
inline bool awaitFutexWait(const std::atomic<pid_t>& thread, std::chrono::milliseconds bound,
                           const void* object = nullptr, std::size_t size = 0) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (thread == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return awaitFutexWait(thread.load(), std::max(left, std::chrono::milliseconds(0)), object, size);
}

} // namespace zg::test
