/*
 * Provides the real-time clock behind the RealtimeClock interface, backed by the standard steady
 * clock.
 */
#include "services/realtime_clock.h"

namespace zg::services {

namespace {

class SteadyRealtimeClock final : public RealtimeClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) override {
        wake.wait_until(lock, deadline);
    }
};

} // namespace

std::shared_ptr<RealtimeClock> steadyRealtimeClock() {
    // Built on the first call and shared by all callers; it holds no state.
    static const auto clock = std::make_shared<SteadyRealtimeClock>();
    return clock;
}

} // namespace zg::services
