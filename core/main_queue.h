#pragma once
// The process-wide queue of tasks for the UI thread: posted from any thread,
// drained once per loop iteration by the UI thread.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zg {

using Task = std::function<void()>;

class MainQueue {
public:
    // Any thread. Calls the wake callback (outside the lock) after queueing.
    void post(Task task);
    // UI thread only. Runs the tasks pending when it started; returns how many.
    std::size_t drain();
    bool empty() const;
    // Installs, or clears with an empty callback. Clearing returns only after every
    // call of the previous callback still running on another thread has returned,
    // so the owner of that callback may be destroyed right after.
    void setWakeCallback(Task wake);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Task> pending_;
    std::vector<Task> running_;
    std::shared_ptr<Task> wake_;
    int wakesInFlight_ = 0;
};

MainQueue& mainQueue();

} // namespace zg
