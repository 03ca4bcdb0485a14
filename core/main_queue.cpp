/*
 * Tasks move from posting threads into pending_ under the lock, then in one batch into running_,
 * which drain works through unlocked. The wake callback is shared and its calls are counted, which
 * is what lets setWakeCallback wait for them.
 */
#include "core/main_queue.h"

#include "core/log.h"

#include <exception>

namespace zg {

void MainQueue::post(Task task) {
    std::shared_ptr<Task> wake;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(task));
        wake = wake_;
        // Counted under the same lock as the copy, so a clearing thread cannot miss this call.
        if (wake) ++wakesInFlight_;
    }
    if (!wake) return;
    (*wake)();
    // This reference goes before the count drops, so the callback's captures do not outlive the
    // wait in setWakeCallback.
    wake.reset();
    {
        std::lock_guard lock(mutex_);
        --wakesInFlight_;
    }
    idle_.notify_all();
}

std::size_t MainQueue::drain() {
    {
        std::lock_guard lock(mutex_);
        // running_ is empty here, so the swap leaves pending_ empty; a task posted by a running
        // task waits for the next drain.
        running_.swap(pending_);
    }
    const std::size_t count = running_.size();
    for (auto& task : running_) {
        try {
            task();
        } catch (const std::exception& e) {
            log(LogLevel::Error, "task", "uncaught exception in main-thread task: %s", e.what());
        }
    }
    running_.clear();
    return count;
}

bool MainQueue::empty() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
}

void MainQueue::setWakeCallback(Task wake) {
    std::shared_ptr<Task> previous;
    {
        std::unique_lock lock(mutex_);
        previous = std::move(wake_);
        if (wake) wake_ = std::make_shared<Task>(std::move(wake));
        // The callback must not clear itself: its own call is counted, so this wait would never
        // end.
        if (!wake_) idle_.wait(lock, [this] { return wakesInFlight_ == 0; });
    }
}

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

} // namespace zg
