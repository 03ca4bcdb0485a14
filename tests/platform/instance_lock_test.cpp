// One launcher per profile: the lock, the hand-over and a crashed holder.
#include "platform/desktop/instance_lock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <utility>
#include <vector>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using zg::platform::desktop::askRunningInstanceToShow;
using zg::platform::desktop::InstanceLock;

namespace {

// A child process that takes the lock (and listens when asked) and then waits to be killed;
// its id once it holds the lock, else -1.
pid_t forkHolder(const std::filesystem::path& folder, bool listen) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = InstanceLock::acquire(folder);
        const char byte = lock && (!listen || (*lock)->listen([] {})) ? 1 : 0;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    if (!held && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return held ? child : -1;
}

} // namespace

TEST(InstanceLock, ASecondHolderIsRefusedAndHandsOverToTheFirst) {
    zg::test::TempDir dir;
    auto first = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_FALSE(askRunningInstanceToShow(dir.path(), 200)) << "nobody listens yet";

    std::atomic<int> shows{0};
    ASSERT_TRUE((*first)->listen([&] { ++shows; }));
    auto second = InstanceLock::acquire(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, "profile_in_use");
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 5000));
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 5000));
    EXPECT_EQ(shows.load(), 2);

    first->reset();
    EXPECT_FALSE(askRunningInstanceToShow(dir.path(), 200));
    EXPECT_TRUE(InstanceLock::acquire(dir.path())) << "released with its holder";
}

TEST(InstanceLock, AHolderThatDiesLeavesNoStaleLock) {
    zg::test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = InstanceLock::acquire(dir.path());
        const char byte = lock ? 1 : 0;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    EXPECT_FALSE(InstanceLock::acquire(dir.path()));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(InstanceLock::acquire(dir.path()));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLock, ALaterLauncherWaitsForTheHolderToListen) {
    zg::test::TempDir dir;
    auto first = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(first);
    // The holder starts listening only once the asker has been refused at least once.
    std::promise<void> refusedOnce;
    bool told = false;
    std::atomic<int> shows{0};
    auto asked = std::async(std::launch::async, [&] {
        return askRunningInstanceToShow(dir.path(), 30000, [&] {
            if (!std::exchange(told, true)) refusedOnce.set_value();
        });
    });
    refusedOnce.get_future().wait();
    ASSERT_TRUE((*first)->listen([&] { ++shows; }));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(shows.load(), 1);
}

TEST(InstanceLock, AHolderKilledWhileListeningLeavesASocketTheNextHolderReplaces) {
    zg::test::TempDir dir;
    const pid_t child = forkHolder(dir.path(), true);
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "launcher.sock")) << "SIGKILL leaves the socket file";

    auto second = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(second) << second.error().message;
    std::atomic<int> shows{0};
    auto listening = (*second)->listen([&] { ++shows; });
    ASSERT_TRUE(listening) << listening.error().message;
    // A third launcher reaches the new holder.
    EXPECT_FALSE(InstanceLock::acquire(dir.path()));
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 5000));
    EXPECT_EQ(shows.load(), 1);
}

TEST(InstanceLock, TheAnswerTellsWhoAnswered) {
    zg::test::TempDir dir;
    const pid_t holder = forkHolder(dir.path(), true);
    ASSERT_GT(holder, 0);
    pid_t answeredBy = 0;
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 30000, {}, &answeredBy));
    EXPECT_EQ(answeredBy, holder);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A holder that takes no one in (stopped, or hung) fills its queue of waiting starts; later
// starts must not wait for a place in it without end. Each ask returns by its bound, told the
// holder does not answer, however many wait. The test bounds only how long it waits for that.
TEST(InstanceLock, AsksOfAStoppedHolderReturnWhateverItsQueue) {
    zg::test::TempDir dir;
    const pid_t holder = forkHolder(dir.path(), true);
    ASSERT_GT(holder, 0);
    ASSERT_EQ(::kill(holder, SIGSTOP), 0);
    siginfo_t stopped{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(holder), &stopped, WSTOPPED), 0);
    // Far more than any listening queue the holder keeps.
    constexpr int kAsks = 16;
    std::vector<std::future<bool>> asks;
    for (int i = 0; i < kAsks; ++i)
        asks.push_back(std::async(std::launch::async, [&] { return askRunningInstanceToShow(dir.path(), 3000); }));
    // Each ask ends by its own 3 s; asked all at once, far within this, however busy the machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    int returned = 0;
    for (auto& ask : asks) {
        if (ask.wait_until(deadline) != std::future_status::ready) break;
        EXPECT_FALSE(ask.get()) << "a stopped holder answered";
        ++returned;
    }
    EXPECT_EQ(returned, kAsks) << "an ask of a stopped holder waits without a bound";
    // Killed, the holder's socket goes and any ask still waiting is refused and returns.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}
