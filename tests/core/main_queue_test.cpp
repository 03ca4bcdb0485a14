/*
 * Checks a queue whose tasks are posted from any thread and run by whoever calls drain(), which
 * returns how many it took. Posting also calls an optional wake callback on the posting thread.
 * Replacing that callback must wait for calls still running, so that what it captured can then be
 * destroyed.
 */
#include "core/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MainQueue, TaskPostedDuringDrainRunsInTheNextDrain) {
    zg::MainQueue queue;
    int first = 0, second = 0;
    queue.post([&] {
        ++first;
        queue.post([&] { ++second; });
    });
    // Only tasks queued when the drain starts are run, so a task that keeps reposting itself
    // cannot trap the caller.
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(MainQueue, ThrowingTaskDoesNotStopTheDrain) {
    zg::MainQueue queue;
    int ran = 0;
    queue.post([] { throw std::runtime_error("boom"); });
    queue.post([&] { ++ran; });
    // The throwing task counts too.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, ClearingTheWakeCallbackWaitsForCallsInFlight) {
    zg::MainQueue queue;
    std::atomic<bool> inWake{false}, release{false}, finished{false};
    queue.setWakeCallback([&] {
        inWake = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread poster([&] { queue.post([] {}); });
    while (!inWake) std::this_thread::yield();
    std::thread clearer([&] {
        queue.setWakeCallback({});
        EXPECT_TRUE(finished.load());
    });
    // Gives the clearer time to block in setWakeCallback while the callback still spins.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    poster.join();
    clearer.join();
    queue.post([] {}); // no callback any more
    EXPECT_EQ(queue.drain(), 2u);
}

} // namespace
