/*
 * Exercises the helpers that run work on the I/O pool and hand results back to the main thread.
 * runIo registers a task with an Inflight counter and queues it; closeAndWait refuses further
 * tasks and blocks until the accepted ones are counted out; postMain queues a delivery that is
 * skipped once its owner token has expired. The tests cover refusal, exceptions, waiting and the
 * thread on which captures are destroyed, and end with a small service that combines the three
 * calls.
 */
#include "services/detail/background.h"

#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

using zg::services::detail::Inflight;
using zg::services::detail::postMain;
using zg::services::detail::runIo;

// Records on which thread its last copy was destroyed.
struct Witness {
    std::shared_ptr<std::thread::id> destroyedOn;
    // Shared by all copies of one witness, so its use count equals the number of copies alive.
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    explicit Witness(std::shared_ptr<std::thread::id> where) : destroyedOn(std::move(where)) {}
    // Declaring the copy constructor suppresses the implicit move, so a moved witness is copied
    // and no emptied object with a null `copies` upsets the count.
    Witness(const Witness&) = default;
    ~Witness() {
        // Members are destroyed after this body, so the copy being destroyed still counts itself
        // and a count of 1 marks the last one.
        if (copies.use_count() == 1) *destroyedOn = std::this_thread::get_id();
    }
};

TEST(Background, WorkRunsOnceOnAWorkerAndIsCountedOut) {
    zg::test::Pools pools;
    Inflight inflight;
    std::atomic<int> runs{0};
    std::promise<std::thread::id> ranOn;
    ASSERT_TRUE(runIo(inflight, [&] {
        ++runs;
        ranOn.set_value(std::this_thread::get_id());
    }));
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    // The task captures locals by reference, so it has to be counted out before they are read or
    // go out of scope.
    inflight.closeAndWait();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(inflight.count(), 0);
}

TEST(Background, ClosedInflightRefusesWithoutLoggingAndDropsTheWorkHere) {
    zg::test::Pools pools;
    Inflight inflight;
    inflight.closeAndWait();
    auto where = std::make_shared<std::thread::id>();
    bool ran = false;
    testing::internal::CaptureStderr();
    {
        Witness witness(where);
        // If the refused closure were kept or passed to another thread, its witness copy would
        // outlive the local one, and `*where` would not name this thread.
        EXPECT_FALSE(runIo(inflight, [witness, &ran] { ran = true; }));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(ran);
    EXPECT_EQ(inflight.count(), 0);
    EXPECT_EQ(*where, std::this_thread::get_id());
}

TEST(Background, StoppedPoolRefusesAndLogsTheReason) {
    Inflight inflight;
    // The two refusals differ: first the pool object exists but no longer accepts work, then there
    // is no pool at all. The precise reason is compared just for the first.
    for (bool poolExists : {true, false}) {
        SCOPED_TRACE(poolExists ? "pool shut down" : "pools released");
        zg::initThreadPools(2, 1);
        if (poolExists)
            zg::ioPool()->shutdown();
        else
            zg::shutdownThreadPools();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(runIo(inflight, [] { ADD_FAILURE() << "refused work ran"; }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot schedule background work: "), std::string::npos) << err;
        if (poolExists) {
            EXPECT_NE(err.find("ThreadPool::submit after shutdown"), std::string::npos) << err;
        }
        // A task counted in before the refusal must be counted out again, or the closeAndWait at
        // the end of the test would hang.
        EXPECT_EQ(inflight.count(), 0);
        zg::shutdownThreadPools();
    }
    inflight.closeAndWait();
}

TEST(Background, ThrowingOrEmptyWorkIsStillCountedOut) {
    zg::test::Pools pools;
    Inflight inflight;
    ASSERT_TRUE(runIo(inflight, [] { throw std::runtime_error("work failed"); }));
    ASSERT_TRUE(runIo(inflight, std::function<void()>()));
    inflight.closeAndWait();  // would hang if either task were not counted out
    EXPECT_EQ(inflight.count(), 0);
}

TEST(Background, CloseAndWaitWaitsForQueuedAndRunningTasks) {
    // With a single worker the first task blocks it and the next five stay queued, which gives the
    // count of 6 below.
    zg::test::Pools pools(1, 1);
    Inflight inflight;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> finished{0};
    ASSERT_TRUE(runIo(inflight, [&, released] {
        released.wait();
        ++finished;
    }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(runIo(inflight, [&] { ++finished; }));
    EXPECT_EQ(inflight.count(), 6);

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        inflight.closeAndWait();
        closed = true;
    });
    while (!inflight.closed()) std::this_thread::yield();
    // Closing takes effect before the waiting ends: new work is refused while the six accepted
    // tasks are still counted.
    EXPECT_FALSE(runIo(inflight, [] {}));
    EXPECT_FALSE(closed.load());
    release.set_value();
    closer.join();
    EXPECT_EQ(finished.load(), 6);
}

TEST(Background, DeliveryRunsOnlyWhileItsOwnerLives) {
    auto alive = std::make_shared<int>(0);
    int delivered = 0;
    postMain(alive, [&] { ++delivered; });
    postMain(std::weak_ptr<int>(), [&] { ADD_FAILURE() << "delivery without owner ran"; });
    // Both entries are taken from the queue and counted by the drain, though the one without an
    // owner does not run its function.
    EXPECT_EQ(zg::mainQueue().drain(), 2u);
    EXPECT_EQ(delivered, 1);

    auto where = std::make_shared<std::thread::id>();
    // The poster's own witness dies on that thread, but the copy inside the queued closure lives
    // on. Joining first and then resetting the owner leaves the drain to destroy that copy here,
    // although the delivery is skipped.
    std::thread poster([&, weak = std::weak_ptr<int>(alive)] {
        Witness witness(where);
        postMain(weak, [witness] { ADD_FAILURE() << "delivery after owner reset ran"; });
    });
    poster.join();
    alive.reset();
    zg::mainQueue().drain();
    EXPECT_EQ(*where, std::this_thread::get_id()) << "captures are destroyed by the drain";
}

TEST(Background, ThrowingDeliveryDoesNotStopLaterOnes) {
    auto alive = std::make_shared<int>(0);
    int later = 0;
    postMain(alive, [] { throw std::runtime_error("listener failed"); });
    postMain(alive, [&] { ++later; });
    testing::internal::CaptureStderr();
    zg::mainQueue().drain();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(later, 1);
    EXPECT_NE(err.find("uncaught exception in main-thread task: listener failed"), std::string::npos) << err;
}

// The shape every service follows: work on the pool, result posted to the main thread,
// destructor resets the token first and then waits for its work.
class Service {
public:
    // The order matters. Expiring the token first means results posted from now on are dropped;
    // waiting afterwards keeps the object alive for tasks that still use `this`.
    ~Service() {
        alive_.reset();
        inflight_.closeAndWait();
    }
    // `done` is called from the main queue in either case, with the computed value or with -1 when
    // the work was refused, so a caller is not called back inside start().
    void start(std::shared_future<void> gate, std::function<void(int)> done) {
        // The task holds a weak reference, since a strong one would keep the token alive past the
        // destructor's reset.
        std::weak_ptr<int> weak = alive_;
        if (!runIo(inflight_, [this, gate, weak, done] {
                gate.wait();
                const int value = ++computed_;
                postMain(weak, [done, value] { done(value); });
            }))
            postMain(weak, [done] { done(-1); });
    }
    std::atomic<int> computed_{0};

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Inflight inflight_;
};

TEST(Background, DestroyingAServiceWithQueuedAndRunningWorkDeliversNothing) {
    zg::test::Pools pools(2, 1);
    std::promise<void> open;
    auto gate = open.get_future().share();
    auto callbacks = std::make_shared<std::atomic<int>>(0);
    auto service = std::make_unique<Service>();
    // A result already posted before destruction is dropped too.
    std::promise<void> ready;
    ready.set_value();
    service->start(ready.get_future().share(), [callbacks](int) { ++*callbacks; });
    while (service->computed_.load() == 0) std::this_thread::yield();
    // Two tasks block the two workers, the rest wait in the queue.
    for (int i = 0; i < 6; ++i) service->start(gate, [callbacks](int) { ++*callbacks; });

    // The destructor blocks this thread until the gated tasks end, so the gate must be opened from
    // another one.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        open.set_value();
    });
    service.reset();  // waits for all seven tasks, queued ones included
    opener.join();
    // Shows that the tasks did post their results and that the drain is what discards them.
    EXPECT_FALSE(zg::mainQueue().empty()) << "results were posted";
    zg::mainQueue().drain();
    EXPECT_EQ(callbacks->load(), 0);
}

} // namespace
