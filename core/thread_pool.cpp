#include "core/thread_pool.h"

#include "core/log.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace zg {

ThreadPool::ThreadPool(unsigned threads, const char* /*name*/) : maxThreads_(threads == 0 ? 1 : threads) {
    workers_.reserve(maxThreads_);
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) throw std::runtime_error("ThreadPool::submit after shutdown");
        queue_.push_back(std::move(task));
        // A worker already notified still counts as idle until it takes its task, so this
        // creates one only when the queue outgrows the workers free to take it.
        if (queue_.size() > idle_ && workers_.size() < maxThreads_) workers_.emplace_back([this] { workerLoop(); });
    }
    wake_.notify_one();
}

std::size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

std::size_t ThreadPool::active() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + running_;
}

std::size_t ThreadPool::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void ThreadPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stop_ && workers_.empty()) return;
        stop_ = true;
    }
    wake_.notify_all();
    // No worker is created once stop_ is set, so the list no longer changes.
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    std::lock_guard lock(mutex_);
    workers_.clear();
}

void ThreadPool::workerLoop() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        try {
            task();
        } catch (const std::exception& e) {
            log(LogLevel::Error, "task", "uncaught exception in worker task: %s", e.what());
        } catch (...) {
            log(LogLevel::Error, "task", "uncaught non-standard exception in worker task");
        }
        // The task's own captures go before it stops counting as running.
        task = nullptr;
        std::lock_guard lock(mutex_);
        --running_;
    }
}

namespace {

struct GlobalPools {
    std::unique_ptr<ThreadPool> io;
    std::unique_ptr<ThreadPool> cpu;
    ~GlobalPools() {
        cpu.reset();
        io.reset();
    }
};

GlobalPools& pools() {
    static GlobalPools instance;
    return instance;
}

} // namespace

void initThreadPools(unsigned ioThreads, unsigned cpuThreads) {
    pools().io = std::make_unique<ThreadPool>(ioThreads, "io");
    pools().cpu = std::make_unique<ThreadPool>(cpuThreads, "cpu");
}

void shutdownThreadPools() {
    auto& p = pools();
    if (p.io) p.io->shutdown();
    if (p.cpu) p.cpu->shutdown();
    p.io.reset();
    p.cpu.reset();
}

ThreadPool* ioPool() { return pools().io.get(); }
ThreadPool* cpuPool() { return pools().cpu.get(); }

} // namespace zg
