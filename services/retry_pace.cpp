/*
 * Hands out one process-wide pace: the object installed last through an atomic pointer, or a
 * built-in one that returns the asked wait unchanged.
 */
#include "services/detail/retry_pace.h"

#include <atomic>

namespace zg::services::detail {
namespace {

RetryPace realPace;
std::atomic<RetryPace*> installed{nullptr};

} // namespace

std::chrono::microseconds RetryPace::wait(std::chrono::milliseconds asked) { return asked; }

RetryPace& retryPace() {
    RetryPace* pace = installed.load();
    return pace ? *pace : realPace;
}

void setRetryPace(RetryPace* pace) { installed.store(pace); }

} // namespace zg::services::detail
