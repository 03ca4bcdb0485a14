/*
 * Runs counted work on the io pool and posts results to the main queue. The count and the closed
 * flag share one mutex, so a task is either counted before closeAndWait closes the door, and
 * waited for, or refused.
 */
#include "services/detail/background.h"

#include "core/log.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace zg::services::detail {

void Inflight::done() {
    std::lock_guard lock(mutex_);
    // Notified under the lock, so the waiter cannot return and let the condition variable be
    // destroyed during the call.
    if (--count_ == 0) idle_.notify_all();
}

void Inflight::closeAndWait() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [this] { return count_ == 0; });
}

bool Inflight::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int Inflight::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

namespace {

// Counts its task out when destroyed, so the count comes down whether the work ran,
// threw, or was dropped with a pool that never ran it.
struct CountedWork {
    Inflight* inflight;
    std::function<void()> work;

    struct Guard {
        Inflight* inflight;
        ~Guard() { inflight->done(); }
    };

    void operator()() {
        Guard guard{std::exchange(inflight, nullptr)};
        // Declared after the guard and so destroyed before it: what the work captured is gone by
        // the time the count drops.
        auto local = std::move(work);
        local();
    }
};

} // namespace

bool runIo(Inflight& inflight, std::function<void()> work) {
    {
        std::lock_guard lock(inflight.mutex_);
        if (inflight.closed_) return false;
        // Counted before submitting, because a fast task could otherwise finish and count itself
        // out first.
        ++inflight.count_;
    }
    try {
        ThreadPool* pool = ioPool();
        if (!pool) throw std::runtime_error("no io pool");
        pool->submit(CountedWork{&inflight, std::move(work)});
    } catch (const std::exception& e) {
        // Takes back the count raised above, or closeAndWait would wait for a task that was not
        // accepted.
        inflight.done();
        log(LogLevel::Error, "services", "cannot schedule background work: %s", e.what());
        return false;
    }
    return true;
}

void postMain(std::weak_ptr<int> owner, std::function<void()> task) {
    mainQueue().post([owner = std::move(owner), task = std::move(task)] {
        if (!owner.lock()) return;
        task();
    });
}

} // namespace zg::services::detail
