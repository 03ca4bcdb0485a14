#pragma once
// How long a download waits before it asks a failing server again. The chunk transfer asks
// for its own waits (longer at each attempt); a test of whole installs puts a pace of its own in
// place to learn of every wait asked for and to make it short, so runs against a failing network
// take moments while the client asks for what it always asks for.
#include <chrono>

namespace zg::services::detail {

class RetryPace {
public:
    virtual ~RetryPace() = default;
    // The time to wait when the transfer asks for `asked` before its next attempt.
    virtual std::chrono::microseconds wait(std::chrono::milliseconds asked);
};

// The pace in use: the real one unless a test installed another.
RetryPace& retryPace();
// Installs `pace` (not owned), or with nullptr the real one again. A test installs it before the
// downloads it paces begin and removes it once they have ended.
void setRetryPace(RetryPace* pace);

} // namespace zg::services::detail
