#pragma once
// The monotonic time and the timed waits of the realtime threads. The program uses the
// steady clock; tests put in a clock they move by hand, so back-off delays and the
// keep-alive intervals pass without real waiting.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zg::services {

class RealtimeClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~RealtimeClock() = default;
    virtual TimePoint now() = 0;
    // Entered and left with `lock` held on the mutex `wake` is used with. Returns at
    // `deadline` on this clock, when `wake` is notified, or spuriously; callers check
    // their own conditions again afterwards.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) = 0;
};

// The steady clock with plain condition-variable waits.
std::shared_ptr<RealtimeClock> steadyRealtimeClock();

} // namespace zg::services
