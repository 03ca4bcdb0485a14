#pragma once
// Worker pools ("io" for blocking work, "cpu" for decoding) with one FIFO queue each. A pool
// starts no threads: a worker is created when a task finds none idle, up to the pool's size,
// and then stays, blocked while there is nothing to do.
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
    // `threads` is the most workers the pool ever runs at once (0 counts as 1).
    ThreadPool(unsigned threads, const char* name);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Throws std::runtime_error("ThreadPool::submit after shutdown") once stopped.
    void submit(Task task);
    std::size_t pending() const;
    // Tasks queued or running now.
    std::size_t active() const;
    // Workers created so far (never more than the pool's size).
    std::size_t threadCount() const;
    // Runs every task queued so far, then joins the workers. Idempotent.
    void shutdown();

private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::vector<std::thread> workers_;
    std::size_t maxThreads_ = 1;
    std::size_t idle_ = 0;    // workers waiting for a task
    std::size_t running_ = 0; // tasks being run
    bool stop_ = false;
};

void initThreadPools(unsigned ioThreads, unsigned cpuThreads);
void shutdownThreadPools();
ThreadPool* ioPool();
ThreadPool* cpuPool();

} // namespace zg
