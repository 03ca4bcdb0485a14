#pragma once
// A realtime clock that only moves when the test advances it. Every wait is recorded with
// the thread that made it, so a test can read the delays a thread chose.
#include "services/realtime_clock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zg::test {

class ManualClock final : public services::RealtimeClock {
public:
    using Ms = std::chrono::milliseconds;

    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) override {
        const auto self = std::this_thread::get_id();
        Waiter waiter{&wake, lock.mutex(), deadline};
        {
            // Checked and registered in one step with advance(), so no advance is missed.
            std::lock_guard guard(mutex_);
            if (now_ >= deadline) return;
            if (lastDeadline_[self] != deadline) {
                lastDeadline_[self] = deadline;
                waits_.push_back({self, std::chrono::duration_cast<Ms>(deadline - now_)});
            }
            waiters_.push_back(waiter);
        }
        wake.wait(lock);
        std::lock_guard guard(mutex_);
        auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.wake == &wake && w.deadline == deadline; });
        if (it != waiters_.end()) waiters_.erase(it);
    }

    // Moves time on and wakes every waiter, which then looks at the clock again.
    void advance(Ms step) {
        std::vector<Waiter> waiters;
        {
            std::lock_guard guard(mutex_);
            now_ += step;
            waiters = waiters_;
        }
        for (const Waiter& w : waiters) {
            std::lock_guard owner(*w.mutex);
            w.wake->notify_all();
        }
    }

    Ms elapsed() {
        std::lock_guard guard(mutex_);
        return std::chrono::duration_cast<Ms>(now_ - start_);
    }

    // True while some thread waits for the instant `at` after the clock's start.
    bool waitingUntil(Ms at) {
        std::lock_guard guard(mutex_);
        return std::any_of(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.deadline == start_ + at; });
    }

    // The length of every distinct wait `thread` began, in order.
    std::vector<Ms> waitsOf(std::thread::id thread) {
        std::lock_guard guard(mutex_);
        std::vector<Ms> out;
        for (const auto& w : waits_)
            if (w.thread == thread) out.push_back(w.length);
        return out;
    }

private:
    struct Waiter {
        std::condition_variable* wake;
        std::mutex* mutex;
        TimePoint deadline;
    };
    struct Wait {
        std::thread::id thread;
        Ms length;
    };

    std::mutex mutex_;
    const TimePoint start_ = TimePoint{} + std::chrono::hours(1);
    TimePoint now_ = start_;
    std::vector<Waiter> waiters_;
    std::vector<Wait> waits_;
    std::map<std::thread::id, TimePoint> lastDeadline_;
};

} // namespace zg::test
