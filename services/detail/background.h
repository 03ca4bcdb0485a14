#pragma once
// Background work for services: blocking work runs on the "io" pool, counted in the
// service's Inflight so its destructor can wait for it; results come back to the main
// thread only while the service's liveness token still exists.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zg::services::detail {

// One service's count of accepted background tasks that have not finished yet.
class Inflight {
public:
    Inflight() = default;
    Inflight(const Inflight&) = delete;
    Inflight& operator=(const Inflight&) = delete;

    // Counts one task out; wakes closeAndWait when the count reaches zero.
    void done();
    // Refuses new work from now on and blocks until every accepted task has finished.
    // Called once by the owner's destructor; never from one of its own tasks.
    void closeAndWait();

    bool closed() const;
    int count() const;

private:
    friend bool runIo(Inflight& inflight, std::function<void()> work);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
    bool closed_ = false;
};

// Hands `work` to the "io" pool. false: refused (the Inflight is closed or the pool does
// not take work); the work never runs and is destroyed on the calling thread.
bool runIo(Inflight& inflight, std::function<void()> work);

// Queues `task` for the main thread; it runs there only if `owner` can still be locked
// when its turn comes, and is dropped silently otherwise.
void postMain(std::weak_ptr<int> owner, std::function<void()> task);

} // namespace zg::services::detail
