#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"
#include "platform/desktop/process_launcher.h"
#include "tests/platform/process_test_support.h"
#include "tests/support/proc_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zg::platform::LaunchSpec;
using zg::test::awaitFile;
using zg::test::processHelper;

LaunchSpec helper(std::vector<std::string> args) {
    LaunchSpec spec;
    spec.executable = processHelper();
    spec.args = std::move(args);
    return spec;
}

std::uint32_t pidFrom(const std::filesystem::path& file) {
    auto text = awaitFile(file);
    return text ? static_cast<std::uint32_t>(std::stoul(*text)) : 0;
}

// Watches a process that is not our child; reports whether it ended within the time.
class Watch {
public:
    explicit Watch(std::uint32_t pid) : fd_(zg::platform::desktop::pidfdOpen(static_cast<pid_t>(pid))) {}
    ~Watch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool endsWithin(int ms) const {
        pollfd p{fd_, POLLIN, 0};
        return fd_ < 0 || ::poll(&p, 1, ms) > 0;
    }

private:
    int fd_;
};

// The process's state letter from /proc, or 0 once it is gone (reaped).
char stateOf(std::uint32_t pid) {
    std::string text = zg::test::procText("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool awaitState(std::uint32_t pid, char state, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (stateOf(pid) == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True once no child of this test process is left unreaped.
bool awaitNoZombieChildren(int ms = 20000) {
    const std::string self = std::to_string(::getpid());
    for (int waited = 0; waited < ms; waited += 10) {
        bool zombie = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string text = zg::test::procText(entry.path() / "stat");
            auto close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size()) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state, parent;
            fields >> state >> parent;
            zombie = zombie || (state == "Z" && parent == self);
        }
        if (!zombie) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessJob, ContainsTheGameAndEverythingItStartedButNothingElse) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"child", (dir / "child").string(), "60000", "detached",
                                            (dir / "detached").string(), "60000", "sleep", "60000"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto child = pidFrom(dir / "child");
    auto detached = pidFrom(dir / "detached");
    ASSERT_NE(child, 0u);
    ASSERT_NE(detached, 0u);

    EXPECT_TRUE(p.contains(p.pid()));
    EXPECT_TRUE(p.contains(child));
    EXPECT_TRUE(p.contains(detached)) << "a child in a session of its own is still found by its parent";
    EXPECT_FALSE(p.contains(0));
    EXPECT_FALSE(p.contains(1));
    EXPECT_FALSE(p.contains(static_cast<std::uint32_t>(::getpid())));
    EXPECT_FALSE(p.contains(static_cast<std::uint32_t>(::getppid())));
    EXPECT_FALSE(p.contains(0x7fffffffu));

    // A second game is another job.
    auto other = launcher->launch(helper({"sleep", "60000"}));
    ASSERT_TRUE(other);
    EXPECT_FALSE(p.contains((*other)->pid()));
    EXPECT_FALSE((*other)->contains(child));

    Watch watchChild(child), watchDetached(detached);
    p.terminate();
    (*other)->terminate();
    EXPECT_EQ(p.wait(20000), 128 + SIGKILL);
    EXPECT_TRUE(watchChild.endsWithin(20000));
    EXPECT_TRUE(watchDetached.endsWithin(20000)) << "terminate left a process in its own session running";
    EXPECT_FALSE(p.contains(p.pid()));
}

// Runs the helper outside any job, as an unrelated program of the same user would, to its end.
int runOutsider(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = processHelper().string();
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessJob, AHelperThatDaemonisesStaysInTheJobAndEndsWithIt) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    // The way a game's helper escapes: started through a parent that exits at once, then a
    // session of its own. The game itself exits too.
    auto process = launcher->launch(helper({"daemon", (dir / "daemon").string(), "60000", "exit", "0"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto daemon = pidFrom(dir / "daemon");
    ASSERT_NE(daemon, 0u);
    EXPECT_EQ(p.wait(20000), 0);
    Watch watch(daemon);
    EXPECT_FALSE(watch.endsWithin(0));
    EXPECT_TRUE(p.contains(daemon)) << "the daemonised helper left the job";
    p.terminate();
    EXPECT_TRUE(watch.endsWithin(20000)) << "terminate left the daemonised helper running";
    // An ended helper stays a child of the job's supervisor until the supervisor reaps it.
    bool released = false;
    for (int i = 0; i < 400 && !(released = !p.contains(daemon)); ++i) ::usleep(50 * 1000);
    EXPECT_TRUE(released) << "the ended helper is still counted in the job";
}

TEST(ProcessJob, AGameThatKillsItsSupervisorIsStillHeldAndStopped) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    // The game starts a helper in a session of its own (still its child) and one that leaves
    // its tree but stays in its session, then ends the supervisor around it.
    auto process = launcher->launch(helper({"detached", (dir / "detached").string(), "60000", "killparent",
                                            (dir / "killed").string(), "orphan", (dir / "orphan").string(), "60000",
                                            "sleep", "60000"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto detached = pidFrom(dir / "detached");
    ASSERT_TRUE(awaitFile(dir / "killed"));
    auto orphan = pidFrom(dir / "orphan");
    ASSERT_NE(detached, 0u);
    ASSERT_NE(orphan, 0u);
    EXPECT_TRUE(p.running()) << "the game runs on without its supervisor";
    EXPECT_FALSE(p.wait(0));
    EXPECT_TRUE(p.contains(p.pid()));
    EXPECT_TRUE(p.contains(detached));
    EXPECT_TRUE(p.contains(orphan));

    Watch game(p.pid()), watchDetached(detached), watchOrphan(orphan);
    p.terminate();
    EXPECT_TRUE(game.endsWithin(20000)) << "stop left the game running";
    EXPECT_TRUE(watchDetached.endsWithin(20000)) << "stop left the game's detached helper running";
    EXPECT_TRUE(watchOrphan.endsWithin(20000)) << "stop left a helper of the game's session running";
    EXPECT_TRUE(p.wait(20000).has_value());
    EXPECT_FALSE(p.running());
}

TEST(ProcessJob, AGameThatStopsItsSupervisorIsStillEndedByStop) {
    zg::test::TempDir dir;
    std::uint32_t supervisor = 0;
    {
        auto launcher = zg::platform::desktop::makeProcessLauncher();
        auto process = launcher->launch(helper({"child", (dir / "child").string(), "60000", "stopparent",
                                                (dir / "stopped").string(), "sleep", "60000"}));
        ASSERT_TRUE(process);
        auto& p = **process;
        auto child = pidFrom(dir / "child");
        supervisor = pidFrom(dir / "stopped");
        ASSERT_NE(child, 0u);
        ASSERT_NE(supervisor, 0u);
        ASSERT_EQ(stateOf(supervisor), 'T');
        EXPECT_TRUE(p.running());

        Watch game(p.pid()), watchChild(child), watchSupervisor(supervisor);
        p.terminate();
        EXPECT_TRUE(game.endsWithin(20000)) << "stop left the game running";
        EXPECT_TRUE(watchChild.endsWithin(20000)) << "stop left the game's helper running";
        EXPECT_TRUE(p.wait(20000).has_value()) << "the job's end is never seen";
        EXPECT_FALSE(p.running());
        EXPECT_TRUE(watchSupervisor.endsWithin(20000)) << "the stopped supervisor outlives stop";
    }
    // Once the process object is gone nothing of the job is left, not even unreaped.
    EXPECT_TRUE(awaitNoZombieChildren());
    EXPECT_NE(stateOf(supervisor), 'T');
}

TEST(ProcessJob, AGameThatStopsItsSupervisorAndExitsReadsAsEndedWithItsCode) {
    zg::test::TempDir dir;
    std::uint32_t supervisor = 0;
    std::uint32_t child = 0;
    {
        auto launcher = zg::platform::desktop::makeProcessLauncher();
        // Nobody presses stop: the game stops the job around it and ends by itself, leaving a
        // helper behind. (The pause lets the supervisor report the start first, which only
        // spares the launch its bound on a busy machine.)
        auto process = launcher->launch(helper({"child", (dir / "child").string(), "60000", "sleep", "300", "stopparent",
                                                (dir / "stopped").string(), "exit", "7"}));
        ASSERT_TRUE(process);
        auto& p = **process;
        child = pidFrom(dir / "child");
        supervisor = pidFrom(dir / "stopped");
        ASSERT_NE(child, 0u);
        ASSERT_NE(supervisor, 0u);
        Watch game(p.pid()), watchChild(child), watchSupervisor(supervisor);
        ASSERT_TRUE(game.endsWithin(20000));

        EXPECT_EQ(p.wait(20000), 7) << "the ended game is never seen ending, or its code is lost";
        EXPECT_FALSE(p.running());
        EXPECT_TRUE(watchSupervisor.endsWithin(20000)) << "the stopped supervisor is left behind";
        EXPECT_FALSE(watchChild.endsWithin(0)) << "the game's helper runs on until it ends";
    }
    EXPECT_TRUE(awaitNoZombieChildren());
    if (child != 0) ::kill(static_cast<pid_t>(child), SIGKILL);
}

// The same game, seen through running() alone, as the game runner's session loop polls it.
TEST(ProcessJob, AGameThatStopsItsSupervisorAndExitsStopsReadingAsRunning) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process =
        launcher->launch(helper({"sleep", "300", "stopparent", (dir / "stopped").string(), "signal", std::to_string(SIGTERM)}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto supervisor = pidFrom(dir / "stopped");
    ASSERT_NE(supervisor, 0u);
    Watch game(p.pid()), watchSupervisor(supervisor);
    ASSERT_TRUE(game.endsWithin(20000));
    EXPECT_FALSE(p.running()) << "a game that ended reads as running";
    EXPECT_TRUE(watchSupervisor.endsWithin(20000)) << "the stopped supervisor is left behind";
    EXPECT_EQ(p.wait(0), 128 + SIGTERM);
}

// While it lives, what loses its parent below this test process is handed to the test, not to
// init: a job's game outliving its supervisor can then be looked at, and collected, here.
class AdoptOrphans {
public:
    AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    AdoptOrphans(AdoptOrphans const&) = delete;
    AdoptOrphans& operator=(AdoptOrphans const&) = delete;
};

// Waits until the game, its supervisor gone, is handed to the test, and collects it.
void collectAdoptedGame(pid_t game) {
    for (int i = 0; i < 2000; ++i) {
        auto entry = zg::platform::desktop::readProcEntry(game);
        if (!entry) return;
        if (entry->parent == ::getpid()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int status = 0;
    while (::waitpid(game, &status, __WALL) < 0 && errno == EINTR) {}
}

// Ends a job's game and supervisor through their pidfds, whatever the test left them in,
// and collects the game once it is handed to the test.
struct EndsTheJob {
    EndsTheJob(pid_t game, pid_t supervisor)
        : game(game), gamePidfd(zg::platform::desktop::pidfdOpen(game)),
          supervisorPidfd(zg::platform::desktop::pidfdOpen(supervisor)) {}
    ~EndsTheJob() {
        using zg::platform::desktop::pidfdSendSignal;
        if (gamePidfd >= 0) pidfdSendSignal(gamePidfd, SIGKILL);
        if (supervisorPidfd >= 0) pidfdSendSignal(supervisorPidfd, SIGKILL);
        collectAdoptedGame(game);
        if (gamePidfd >= 0) ::close(gamePidfd);
        if (supervisorPidfd >= 0) ::close(supervisorPidfd);
    }
    EndsTheJob(EndsTheJob const&) = delete;
    EndsTheJob& operator=(EndsTheJob const&) = delete;
    const pid_t game;
    const int gamePidfd;
    const int supervisorPidfd;
};

TEST(ProcessJob, AStoppedSupervisorsGameCodeIsReadFromTheZombieOnlyWhileItIsTheGamesParent) {
    using zg::platform::desktop::readProcEntry;
    using zg::platform::desktop::zombieStatus;
    zg::test::TempDir dir;
    AdoptOrphans adopt;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"sleep", "300", "stopparent", (dir / "stopped").string(), "exit", "7"}));
    ASSERT_TRUE(process);
    const auto game = static_cast<pid_t>((*process)->pid());
    const auto supervisor = static_cast<pid_t>(pidFrom(dir / "stopped"));
    ASSERT_NE(supervisor, 0);
    EndsTheJob endsTheJob(game, supervisor);
    ASSERT_GE(endsTheJob.supervisorPidfd, 0);
    Watch ended(static_cast<std::uint32_t>(game));
    ASSERT_TRUE(ended.endsWithin(20000));

    // The stopped supervisor holds the ended game: the code is its child's, read for it alone.
    auto held = zombieStatus(game, supervisor);
    ASSERT_TRUE(held) << "the code of the game its stopped supervisor holds is not read";
    EXPECT_TRUE(WIFEXITED(*held) && WEXITSTATUS(*held) == 7) << *held;
    for (pid_t other : {::getpid(), game, pid_t{1}})
        EXPECT_FALSE(zombieStatus(game, other)) << "read for " << other << ", which is not the game's parent";

    // The supervisor ends without collecting it: the game passes to the test, and is no
    // longer the supervisor's to read.
    zg::platform::desktop::pidfdSendSignal(endsTheJob.supervisorPidfd, SIGKILL);
    bool handedOver = false;
    for (int i = 0; i < 2000 && !handedOver; ++i) {
        auto entry = readProcEntry(game);
        handedOver = entry && entry->parent == ::getpid();
        if (!handedOver) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(handedOver);
    EXPECT_FALSE(zombieStatus(game, supervisor)) << "read for a supervisor that is no longer the game's parent";
    EXPECT_TRUE(zombieStatus(game, ::getpid()));
    collectAdoptedGame(game);
    EXPECT_FALSE(zombieStatus(game, ::getpid())) << "read once it was collected";
    EXPECT_TRUE((*process)->wait(20000).has_value());
}

bool isPoll(long call) {
#ifdef SYS_poll
    if (call == SYS_poll) return true;
#endif
    return call == SYS_ppoll;
}

TEST(ProcessJob, AWaitForAnEndedGameSeesItsSupervisorStoppedBeforeItReported) {
    using zg::platform::desktop::pidfdSendSignal;
    AdoptOrphans adopt;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"sleep", "60000"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    const auto game = static_cast<pid_t>(p.pid());
    auto entry = zg::platform::desktop::readProcEntry(game);
    ASSERT_TRUE(entry);
    EndsTheJob endsTheJob(game, entry->parent);
    ASSERT_GE(endsTheJob.gamePidfd, 0);
    ASSERT_GE(endsTheJob.supervisorPidfd, 0);

    // Traced by the test, the game ends into a zombie that its supervisor cannot collect until
    // the test lets go of it: the game has ended, and its running supervisor has not said so.
    if (::ptrace(PTRACE_SEIZE, game, nullptr, nullptr) != 0) GTEST_SKIP() << "cannot trace the game: " << std::strerror(errno);
    pidfdSendSignal(endsTheJob.gamePidfd, SIGKILL);
    Watch ended(static_cast<std::uint32_t>(game));
    ASSERT_TRUE(ended.endsWithin(20000));
    EXPECT_FALSE(p.wait(0)) << "no report came, and the supervisor was not stopped";

    std::atomic<pid_t> waiter{0};
    std::promise<std::optional<int>> answer;
    auto code = answer.get_future();
    std::thread waiting([&] {
        waiter = zg::test::currentThreadId();
        answer.set_value(p.wait(60000));
    });
    // Once the wait has looked and sleeps for the report, the supervisor is stopped.
    bool asleep = false;
    for (int i = 0; i < 2000 && !asleep; ++i) {
        asleep = waiter != 0 && isPoll(zg::test::threadSleep(waiter).call);
        if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(asleep) << "the wait never slept";
    pidfdSendSignal(endsTheJob.supervisorPidfd, SIGSTOP);
    const bool answered = code.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Ended, the supervisor closes its pipe, which ends a wait that would sleep its whole time.
    if (!answered) pidfdSendSignal(endsTheJob.supervisorPidfd, SIGKILL);
    waiting.join();
    ASSERT_TRUE(answered) << "the wait sleeps on for a report that the stopped supervisor never sends";
    EXPECT_EQ(code.get(), 128 + SIGKILL);
}

TEST(ProcessJob, TheGameHasASessionOfItsOwnThatNoOtherProcessCanJoin) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"status", (dir / "status").string(), "sleep", "60000"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto status = awaitFile(dir / "status");
    ASSERT_TRUE(status);
    const std::string pid = std::to_string(p.pid());
    EXPECT_NE(status->find("pgid " + pid + "\n"), std::string::npos) << *status;
    EXPECT_NE(status->find("sid " + pid + "\n"), std::string::npos) << "the game leads a session of its own: " << *status;

    // A program of the same user in the launcher's session tries to join the game's group, to
    // pass for a part of the game.
    ASSERT_EQ(runOutsider({"join", pid, (dir / "joined").string(), "status", (dir / "outsider").string()}), 0);
    EXPECT_EQ(awaitFile(dir / "joined").value_or(""), std::to_string(EPERM));
    auto outsider = awaitFile(dir / "outsider");
    ASSERT_TRUE(outsider);
    EXPECT_EQ(outsider->find("pgid " + pid + "\n"), std::string::npos) << *outsider;
    p.terminate();
    EXPECT_EQ(p.wait(20000), 128 + SIGKILL);
}

TEST(ProcessJob, WhenTheFirstProcessExitsItsChildrenStayInTheJobUntilTerminated) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"child", (dir / "child").string(), "60000", "exit", "5"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto child = pidFrom(dir / "child");
    ASSERT_NE(child, 0u);
    EXPECT_EQ(p.wait(20000), 5);

    Watch watch(child);
    EXPECT_FALSE(watch.endsWithin(0));
    EXPECT_TRUE(p.contains(child)) << "the orphan keeps the game's process group";
    p.terminate();
    EXPECT_TRUE(watch.endsWithin(20000));
}

TEST(ProcessJob, TerminateWhileAnotherThreadPollsAndAsks) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"child", (dir / "child").string(), "60000", "sleep", "60000"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    auto child = pidFrom(dir / "child");
    ASSERT_NE(child, 0u);
    Watch watch(child);

    // The session thread's loop: poll the exit, ask about the broker's peers. The terminate
    // comes once the thread has asked, however late it gets to run, and meets its next asks.
    std::optional<int> seen;
    std::atomic<int> asked{0};
    std::thread session([&] {
        for (int i = 0; i < 200000 && !seen; ++i) {
            seen = p.wait(i % 3 == 0 ? 5 : 0);
            if (p.contains(child)) ++asked;
        }
    });
    for (int waited = 0; waited < 60000 && asked == 0; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    p.terminate();
    session.join();
    EXPECT_EQ(seen, 128 + SIGKILL);
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(watch.endsWithin(20000));
}

TEST(ProcessJob, ADroppedProcessRunsOnAndIsReapedWhenItEnds) {
    zg::test::TempDir dir;
    // The dropped game runs until the test lets it go, and however the test ends it goes.
    struct LetGo {
        fs::path file;
        void now() const { std::ofstream(file).put('x'); }
        ~LetGo() { now(); }
    } letGo{dir / "go"};
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    std::uint32_t running = 0, ended = 0;
    {
        auto process = launcher->launch(helper({"await", letGo.file.string(), "exit", "0"}));
        ASSERT_TRUE(process);
        running = (*process)->pid();
    }
    {
        auto process = launcher->launch(helper({"exit", "0"}));
        ASSERT_TRUE(process);
        ended = (*process)->pid();
        ASSERT_EQ((*process)->wait(20000), 0);
    }
    EXPECT_EQ(stateOf(ended), 0) << "an ended game is reaped";
    EXPECT_TRUE(awaitNoZombieChildren()) << "what ran the ended game was not reaped when its handle went";
    char state = stateOf(running);
    EXPECT_TRUE(state == 'S' || state == 'R') << "dropping the handle must not end the game: " << state;
    letGo.now();
    EXPECT_TRUE(awaitState(running, 0)) << "the dropped child was never reaped";
}

TEST(ProcessJob, WaitForPidSeesAnUnrelatedProcessEnd) {
    using zg::platform::desktop::waitForPid;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"sleep", "60000"}));
    ASSERT_TRUE(process);
    EXPECT_FALSE(waitForPid((*process)->pid(), 0));
    EXPECT_FALSE(waitForPid((*process)->pid(), -3));
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (*process)->terminate();
    });
    EXPECT_TRUE(waitForPid((*process)->pid(), 20000));
    killer.join();
    EXPECT_TRUE(waitForPid(0, 1000));
    EXPECT_TRUE(waitForPid(0x7ffffff0u, 1000)) << "an id that does not exist counts as ended";
}

} // namespace
