// The entry point of every test program: gtest's own, plus what a hung test needs for CI
// to show why it hung instead of a bare timeout.
// - A program started to run one entry of a test in a process of its own
//   (tests/support/own_process.h) runs that alone.
// - stdout is line-buffered. ctest kills a test that runs past its limit, and whatever it
//   had printed into a pipe's buffer (the failed check that led to the hang, say) would be
//   lost with it.
// - No test autolaunches a session bus (see main).
// - Each test is watched by a process of its own (tests/hang-watch): one that runs longer than
//   ZG_TEST_HANG_SECONDS (240 by default, under ctest's limit of 300) has every thread's stack
//   printed, through gdb where it is installed, and the program is aborted, so the test fails
//   with its stacks in the log. The watch is not a thread of this program: a thread here may
//   hold a lock (the allocator's) at the moment a test forks, and the child would wait on it for
//   good.
#include "tests/support/own_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

long hangSeconds() {
    char const* text = std::getenv("ZG_TEST_HANG_SECONDS");
    long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return seconds > 0 ? seconds : 240;
}

// Tells the watch each test that starts and ends, through a pipe: a write to it takes no lock.
class HangWatch final : public testing::EmptyTestEventListener {
public:
    HangWatch() {
        int reports[2], alive[2];
        if (::pipe2(reports, O_CLOEXEC) != 0) return;
        if (::pipe2(alive, O_CLOEXEC) != 0) {
            ::close(reports[0]);
            ::close(reports[1]);
            return;
        }
        const std::string self = std::to_string(::getpid()), limit = std::to_string(hangSeconds());
        char const* argv[] = {ZG_HANG_WATCH, self.c_str(), limit.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, reports[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, alive[1], STDOUT_FILENO);
        pid_t starter = -1;
        const int failed = ::posix_spawn(&starter, ZG_HANG_WATCH, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(reports[0]);
        ::close(alive[1]);
        if (failed != 0) {
            std::fprintf(stderr, "hang watch: cannot start %s, so a hung test shows no stacks\n", ZG_HANG_WATCH);
            ::close(reports[1]);
            ::close(alive[0]);
            return;
        }
        // The program started hands the watch on and ends at once.
        while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
        }
        reports_ = reports[1];
        alive_ = alive[0];
        // Where the kernel lets only a process's ancestors trace it, the watch's gdb may too.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    }

    // The watch ends once its reports end; it is waited for, so no test program leaves it behind.
    ~HangWatch() override {
        if (reports_ >= 0) ::close(reports_);
        if (alive_ < 0) return;
        char c;
        while (::read(alive_, &c, 1) < 0 && errno == EINTR) {
        }
        ::close(alive_);
    }

    void OnTestStart(testing::TestInfo const& info) override {
        report("start " + std::string(info.test_suite_name()) + "." + info.name() + "\n");
    }

    void OnTestEnd(testing::TestInfo const&) override { report("end\n"); }

private:
    void report(const std::string& line) {
        if (reports_ < 0) return;
        for (std::size_t at = 0; at < line.size();) {
            const ssize_t n = ::write(reports_, line.data() + at, line.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    int reports_ = -1;
    int alive_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    zg::test::runOwnProcessEntryIfAsked(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // No test reaches the machine's session bus, and none starts one: with no address, a
    // D-Bus client (SDL's, when a subsystem starts) forks to autolaunch a bus, and a child
    // forked from a process full of threads can hang before it runs anything, holding its
    // parent with it. Tests that want a bus make a private one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    testing::InitGoogleTest(&argc, argv);
    // gtest owns the watch and ends it when the program ends, by returning or by exit() (a
    // death test's child does the latter, and its watch ends with it).
    testing::UnitTest::GetInstance()->listeners().Append(new HangWatch());
    return RUN_ALL_TESTS();
}
