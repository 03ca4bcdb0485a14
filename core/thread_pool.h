#pragma once
// Fixed worker pools ("io" for blocking work, "cpu" for decoding) with one FIFO queue each.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zg {

using Task = std::function<void()>;

class ThreadPool {
public:
    ThreadPool(unsigned threads, const char* name);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Throws std::runtime_error("ThreadPool::submit after shutdown") once stopped.
    void submit(Task task);
    std::size_t pending() const;
    // Runs every task queued so far, then joins the workers. Idempotent.
    void shutdown();

private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::vector<std::thread> workers_;
    bool stop_ = false;
};

void initThreadPools(unsigned ioThreads, unsigned cpuThreads);
void shutdownThreadPools();
ThreadPool* ioPool();
ThreadPool* cpuPool();

} // namespace zg
