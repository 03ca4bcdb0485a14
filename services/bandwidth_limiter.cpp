/*
 * Meters bytes with a token bucket that may go into debt. acquire lets a caller through once the
 * balance is not negative and then subtracts the full size, so a request larger than the burst
 * still passes and later callers wait until the debt is refilled. A rate of zero means no limit.
 */
#include "services/detail/download_impl.h"

#include <algorithm>
#include <cmath>

namespace zg::services {

BandwidthLimiter::BandwidthLimiter() : lastRefill_(std::chrono::steady_clock::now()) {}

// At 80000 bytes/s the floor of 16384 applies; at 800000 the burst is 100000, an eighth of a
// second.
double BandwidthLimiter::burstOf(double rate) { return std::max(16384.0, rate / 8); }

void BandwidthLimiter::refillLocked(std::chrono::steady_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - lastRefill_).count();
    tokens_ = std::min(tokens_ + seconds * rate_, burstOf(rate_));
    lastRefill_ = now;
}

void BandwidthLimiter::setRate(std::uint64_t bytesPerSecond) {
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Time already passed is credited at the old rate.
        if (rate_ > 0) refillLocked(now);
        lastRefill_ = now;
        rate_ = static_cast<double>(bytesPerSecond);
        tokens_ = std::min(tokens_, burstOf(rate_));
    }
    wake_.notify_all();
}

bool BandwidthLimiter::acquire(std::size_t bytes, const CancelToken& cancel) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancel.cancelled()) return false;
        if (rate_ <= 0) return true;
        refillLocked(std::chrono::steady_clock::now());
        if (tokens_ >= 0) {
            tokens_ -= static_cast<double>(bytes);
            return true;
        }
        // A debt of 8192 at 16384 bytes/s needs 0.5 s, but a sleep is cut at 0.25 s so that cancel
        // is looked at again.
        const double wait = std::min(0.25, -tokens_ / rate_);
        wake_.wait_for(lock, std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(wait * 1e9))));
    }
}

// Passing through the lock keeps the wake from falling between a waiter's cancel check and its
// sleep.
void BandwidthLimiter::wakeAll() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

} // namespace zg::services
