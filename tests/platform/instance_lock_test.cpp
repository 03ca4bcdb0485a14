// One launcher per profile: the lock, the hand-over and a crashed holder.
#include "platform/desktop/instance_lock.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using zg::platform::desktop::askRunningInstanceToShow;
using zg::platform::desktop::InstanceLock;

namespace {

// A launcher holding the profile in a folder, as a process of its own (a holder forked from
// this process, which has threads of its own, can hang before its listener ever answers).
// Whatever becomes of the test, the holder ends with it.
class Holder {
public:
    Holder(const std::filesystem::path& folder, bool listen)
        : process_({.argv = {ZG_LOCK_HOLDER, folder.string(), listen ? "listen" : "hold", std::to_string(::getpid())}}),
          held_(process_.takeLine("held ").has_value()) {}

    bool held() const { return held_; }
    pid_t pid() const { return process_.pid(); }

    // Ends the holder as a crash does and waits until it has, leaving it to be collected
    // when the holder goes.
    void kill() {
        ::kill(process_.pid(), SIGKILL);
        siginfo_t ended{};
        while (::waitid(P_PID, static_cast<id_t>(process_.pid()), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }

private:
    zg::test::PeerProcess process_;
    bool held_;
};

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
    Holder holder(dir.path(), false);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(InstanceLock::acquire(dir.path()));
    holder.kill();
    EXPECT_TRUE(InstanceLock::acquire(dir.path()));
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
    Holder holder(dir.path(), true);
    ASSERT_TRUE(holder.held());
    holder.kill();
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
    Holder holder(dir.path(), true);
    ASSERT_TRUE(holder.held());
    pid_t answeredBy = 0;
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 30000, {}, &answeredBy));
    EXPECT_EQ(answeredBy, holder.pid());
}

// A holder that takes no one in (stopped, or hung) fills its queue of waiting starts; later
// starts must not wait for a place in it without end. Each ask returns by its bound, told the
// holder does not answer, however many wait. The test bounds only how long it waits for that.
TEST(InstanceLock, AsksOfAStoppedHolderReturnWhateverItsQueue) {
    zg::test::TempDir dir;
    Holder holder(dir.path(), true);
    ASSERT_TRUE(holder.held());
    ASSERT_EQ(::kill(holder.pid(), SIGSTOP), 0);
    siginfo_t stopped{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(holder.pid()), &stopped, WSTOPPED | WNOWAIT), 0);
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
    holder.kill();
}
