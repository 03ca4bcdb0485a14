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
#include <cstring>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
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
    // `answerAfterMs`: a listening holder answers each ask that much late.
    Holder(const std::filesystem::path& folder, bool listen, int answerAfterMs = 0)
        : Holder(folder, std::string(listen ? "listen" : "hold"), answerAfterMs) {}
    // `mode` as the holder program takes it: "listen-later" (it listens only `ms` after it took
    // the lock) or "drip" (it answers each ask a byte every `ms`).
    Holder(const std::filesystem::path& folder, const std::string& mode, int ms)
        : process_({.argv = argsFor(folder, mode, ms)}), held_(process_.takeLine("held ").has_value()) {}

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
    static std::vector<std::string> argsFor(const std::filesystem::path& folder, const std::string& mode, int ms) {
        std::vector<std::string> args = {ZG_LOCK_HOLDER, folder.string(), mode, std::to_string(::getpid())};
        if (ms > 0) args.push_back(std::to_string(ms));
        return args;
    }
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
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 30000));
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 30000));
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
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 30000));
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

// A holder that answers one byte at a time, each well within the bound but the whole answer past
// it (a holder half hung, a process that only pretends to be one): the bound is the ask's as a
// whole, so it says no answer came once it passed, however the bytes drip.
TEST(InstanceLock, AnAnswerThatDripsPastTheBoundIsNoAnswer) {
    zg::test::TempDir dir;
    const std::string path = (dir.path() / "launcher.sock").string();
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    std::thread dripping([listening] {
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        char request[16];
        [[maybe_unused]] const ssize_t got = ::recv(client, request, sizeof request, 0);
        for (const char byte : std::string("ok\n")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            [[maybe_unused]] const ssize_t sent = ::send(client, &byte, 1, MSG_NOSIGNAL);
        }
        ::close(client);
    });
    EXPECT_FALSE(askRunningInstanceToShow(dir.path(), 2000)) << "an answer that came past the bound counted";
    dripping.join();
    ::close(listening);
}

// A launcher whose window has closed keeps its lock while it shuts down, but tells no later
// launcher that it shows itself: that one would leave, and no window would come up at all.
TEST(InstanceLock, AHolderThatStoppedAnsweringKeepsTheLockButShowsNothing) {
    zg::test::TempDir dir;
    auto first = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(first);
    std::atomic<int> shows{0};
    ASSERT_TRUE((*first)->listen([&] { ++shows; }));
    ASSERT_TRUE(askRunningInstanceToShow(dir.path(), 30000));
    (*first)->stopAnswering();
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher.sock"));
    EXPECT_FALSE(askRunningInstanceToShow(dir.path(), 300)) << "a holder on its way out said it shows itself";
    EXPECT_EQ(shows.load(), 1);
    auto second = InstanceLock::acquire(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, "profile_in_use");
}

// A start finds the profile held: a holder that answers shows itself, one that answers late
// too; one that answers nobody (on its way out) is waited for, and the start takes the profile once it has ended; one that
// neither answers nor goes leaves the start with "profile_in_use" at its bound.
TEST(InstanceLock, AStartShowsTheHolderOrTakesTheLockOnceTheHolderHasGone) {
    {
        zg::test::TempDir dir;
        Holder answering(dir.path(), true);
        ASSERT_TRUE(answering.held());
        zg::Result<std::unique_ptr<InstanceLock>> lock = zg::fail(zg::Error::Kind::Io, "unset", "");
        EXPECT_TRUE(zg::platform::desktop::showHolderOrTakeLock(dir.path(), 30000, lock));
    }
    {
        zg::test::TempDir dir;
        Holder leaving(dir.path(), false);
        ASSERT_TRUE(leaving.held());
        auto started = std::async(std::launch::async, [&] {
            zg::Result<std::unique_ptr<InstanceLock>> lock = zg::fail(zg::Error::Kind::Io, "unset", "");
            const bool shown = zg::platform::desktop::showHolderOrTakeLock(dir.path(), 60000, lock);
            return std::make_pair(shown, std::move(lock));
        });
        // Whenever the holder ends, before the start's first ask or after many, the start takes over.
        leaving.kill();
        auto [shown, lock] = started.get();
        EXPECT_FALSE(shown);
        ASSERT_TRUE(lock) << lock.error().message;
    }
    {
        // Busy for a while, it answers each ask late, but within the bound: it is heard.
        zg::test::TempDir dir;
        Holder late(dir.path(), true, 3000);
        ASSERT_TRUE(late.held());
        zg::Result<std::unique_ptr<InstanceLock>> lock = zg::fail(zg::Error::Kind::Io, "unset", "");
        EXPECT_TRUE(zg::platform::desktop::showHolderOrTakeLock(dir.path(), 30000, lock)) << "a late answer went unheard";
    }
    {
        zg::test::TempDir dir;
        Holder silent(dir.path(), false);
        ASSERT_TRUE(silent.held());
        zg::Result<std::unique_ptr<InstanceLock>> lock = zg::fail(zg::Error::Kind::Io, "unset", "");
        EXPECT_FALSE(zg::platform::desktop::showHolderOrTakeLock(dir.path(), 1000, lock));
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().code, "profile_in_use");
    }
}

// A start that finds the profile held by a launcher still coming up (it holds the lock, but
// listens only a moment later) asks again until its bound: that launcher's answer is heard,
// however many of its first asks found nobody listening.
TEST(InstanceLock, AStartHearsAHolderThatListensOnlyAfterItsFirstAsks) {
    zg::test::TempDir dir;
    Holder comingUp(dir.path(), std::string("listen-later"), 1500);
    ASSERT_TRUE(comingUp.held());
    zg::Result<std::unique_ptr<InstanceLock>> lock = zg::fail(zg::Error::Kind::Io, "unset", "");
    EXPECT_TRUE(zg::platform::desktop::showHolderOrTakeLock(dir.path(), 10000, lock))
        << "a holder that came to listen within the bound went unheard";
}

// A holder that answers a byte at a time, the whole answer past the bound: the start says no
// answer came once its bound passed, not after asking again and hearing the drip out. The time
// asserted is the bound a player waits at most, well above what the wait takes: a bound of
// seconds leaves a loaded machine the same seconds to schedule the start.
TEST(InstanceLock, AHolderWhoseAnswerDripsHoldsAStartNoLongerThanItsBound) {
    zg::test::TempDir dir;
    constexpr int kBoundMs = 6000;
    Holder dripping(dir.path(), std::string("drip"), kBoundMs * 3 / 5);
    ASSERT_TRUE(dripping.held());
    zg::Result<std::unique_ptr<InstanceLock>> lock = zg::fail(zg::Error::Kind::Io, "unset", "");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(zg::platform::desktop::showHolderOrTakeLock(dir.path(), kBoundMs, lock))
        << "an answer that came past the bound counted";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_LT(took.count(), 2 * kBoundMs) << "the start was held past its bound";
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, "profile_in_use");
}

// A holder on its way out, its window not closed yet (a quit signal arrived): the first ask that
// finds it leaving is answered by nobody, and so is every later one, which takes the profile
// once the holder lets it go. Before, it answered as ever.
TEST(InstanceLock, AHolderOnItsWayOutAnswersNobodyAndTheAskerTakesTheProfileAfterIt) {
    zg::test::TempDir dir;
    auto first = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(first) << first.error().message;
    std::atomic<bool> leaving{false};
    std::atomic<int> shows{0};
    ASSERT_TRUE((*first)->listen([&] { ++shows; }, [&] { return leaving.load(); }));
    EXPECT_TRUE(askRunningInstanceToShow(dir.path(), 30000));

    leaving = true;
    zg::Result<std::unique_ptr<InstanceLock>> taken = zg::fail(zg::Error::Kind::Io, "profile_in_use", "not asked yet");
    auto asked = std::async(std::launch::async, [&] {
        return zg::platform::desktop::showHolderOrTakeLock(dir.path(), 60000, taken);
    });
    // The socket goes once an ask has found the holder leaving; until then the asker waits on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::filesystem::exists(dir / "launcher.sock") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher.sock")) << "the holder on its way out still listens";
    EXPECT_EQ(asked.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the asker ended while the holder held the profile and answered nobody";
    first->reset();
    EXPECT_FALSE(asked.get()) << "the holder on its way out said it shows itself";
    EXPECT_TRUE(taken) << (taken ? "" : taken.error().message);
    EXPECT_EQ(shows.load(), 1);
}
