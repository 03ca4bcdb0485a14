// The launcher's own starts run outside any job: the process started is a direct child in a
// session of its own, with no supervisor forked from the starter between them, and its handle
// still tells how it ended and ends it.
#include "platform/desktop/outside_job_start.h"
#include "core/log.h"
#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"
#include "platform/desktop/process_launcher.h"
#include "tests/platform/process_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::platform::LaunchSpec;

LaunchSpec shell(const std::string& script) {
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.args = {"-c", script};
    return spec;
}

TEST(OutsideJobStart, TheProcessIsADirectChildLeadingASessionOfItsOwn) {
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto started = launcher->launchOutsideJob(shell("exec sleep 600"));
    ASSERT_TRUE(started) << started.error().message;
    const auto pid = static_cast<pid_t>((*started)->pid());
    const auto entry = zg::platform::desktop::readProcEntry(pid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->parent, ::getpid()) << "something stands between the starter and its start";
    EXPECT_EQ(entry->session, pid);
    EXPECT_TRUE((*started)->running());
    EXPECT_TRUE((*started)->contains(static_cast<std::uint32_t>(pid)));
    (*started)->terminate();
    const auto ended = (*started)->wait(10000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, 128 + SIGKILL);
    EXPECT_FALSE((*started)->running());
}

TEST(OutsideJobStart, HowItEndedIsTold) {
    const struct {
        const char* script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -SEGV $$", 128 + SIGSEGV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto started = zg::platform::desktop::startOutsideJob(shell(c.script));
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ((*started)->wait(10000), c.code);
    }
    auto missing = zg::platform::desktop::startOutsideJob(LaunchSpec{"/nonexistent/zenvar-games", {}, {}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "executable_missing");
}

} // namespace

namespace {

// This process's standard output and error sent to `fd` while it lives, as when the launcher
// was started with its output into a pipe or on a terminal.
class OutputSentTo {
public:
    explicit OutputSentTo(int fd) : savedOut_(::dup(STDOUT_FILENO)), savedErr_(::dup(STDERR_FILENO)) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
    }
    ~OutputSentTo() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
    }
    OutputSentTo(const OutputSentTo&) = delete;
    OutputSentTo& operator=(const OutputSentTo&) = delete;

private:
    int savedOut_, savedErr_;
};

// Ends the process it is given when the test leaves its scope, however it leaves.
struct EndedOnLeaving {
    zg::platform::Process& process;
    ~EndedOnLeaving() {
        process.terminate();
        process.wait(20000);
    }
};

// What descriptor `fd` of the helper pointed at, from its "fds" list.
std::string targetOf(const std::vector<std::string>& fds, int fd) {
    const std::string prefix = std::to_string(fd) + " ";
    for (const std::string& line : fds)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return "(closed)";
}

} // namespace

// Started from a launcher whose output is a pipe (`zenvar-games 2>&1 | cat`), the launcher's own
// starts outlive the pipe's reader: they never hold the pipe, and write to the launcher's log
// (or, with none open, nowhere) instead. An output that stays (a file) is theirs as before.
TEST(OutsideJobStart, AStartNeverHoldsAnOutputThatMayGoAway) {
    zg::test::TempDir dir;
    const fs::path logFile = dir / "logs" / "launcher.log";
    const fs::path outputFile = dir / "output.txt";
    const struct {
        const char* name;
        bool pipe;
        bool logOpen;
        std::string expected;  // where its output and error go
    } cases[] = {
        {"a pipe, with the log open", true, true, fs::canonical(dir.path()).string() + "/logs/launcher.log"},
        {"a pipe, with no log open", true, false, "/dev/null"},
        {"a file", false, true, fs::canonical(dir.path()).string() + "/output.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fdsFile = dir / ("fds-" + std::to_string(++n));
        if (c.logOpen) zg::openLog(logFile.string(), zg::LogLevel::Info);
        int ends[2] = {-1, -1};
        int output = -1;
        if (c.pipe) {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            output = ends[1];
        } else {
            output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(output, 0);
        }
        LaunchSpec spec;
        spec.executable = zg::test::processHelper();
        spec.args = {"fds", fdsFile.string(), "sleep", "600000"};
        std::optional<zg::Result<std::unique_ptr<zg::platform::Process>>> starting;
        {
            const OutputSentTo sent(output);
            starting.emplace(zg::platform::desktop::startOutsideJob(spec));
        }
        ::close(output);
        zg::closeLog();
        auto& started = *starting;
        ASSERT_TRUE(started) << started.error().message;
        const EndedOnLeaving ender{**started};
        const auto fds = zg::test::linesOf(zg::test::awaitFile(fdsFile).value_or(""));
        EXPECT_EQ(targetOf(fds, STDOUT_FILENO), c.expected);
        EXPECT_EQ(targetOf(fds, STDERR_FILENO), c.expected);
        if (c.pipe) {
            // The start runs on; the pipe's reader still sees its end, as nobody else writes it.
            pollfd p{ends[0], POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 0), 1);
            EXPECT_TRUE(p.revents & POLLHUP) << "the start holds the pipe";
            ::close(ends[0]);
        }
        EXPECT_TRUE((*started)->running());
    }
}

// Ending a start ends what it started: its whole process group, not the one process.
TEST(OutsideJobStart, EndingAStartEndsItsChildrenToo) {
    zg::test::TempDir dir;
    const fs::path childFile = dir / "child";
    LaunchSpec spec;
    spec.executable = zg::test::processHelper();
    spec.args = {"child", childFile.string(), "600000", "sleep", "600000"};
    auto started = zg::platform::desktop::startOutsideJob(spec);
    ASSERT_TRUE(started) << started.error().message;
    const EndedOnLeaving ender{**started};
    const auto childText = zg::test::awaitFile(childFile);
    ASSERT_TRUE(childText) << "the start never started its child";
    const pid_t child = static_cast<pid_t>(std::stol(*childText));
    const int childFd = zg::platform::desktop::pidfdOpen(child);
    ASSERT_GE(childFd, 0) << "the child ended before it was ended";
    (*started)->terminate();
    EXPECT_EQ((*started)->wait(20000), 128 + SIGKILL);
    // Readable once the child has ended; the bound only keeps a child left running from
    // holding the test.
    pollfd p{childFd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 20000) == 1;
    EXPECT_TRUE(ended) << "the start's child runs on after the start was ended";
    if (!ended) zg::platform::desktop::pidfdSendSignal(childFd, SIGKILL);
    ::close(childFd);
}
