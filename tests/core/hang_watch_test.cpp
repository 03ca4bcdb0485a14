// The test programs' own main: a test that never ends is reported with its name (and its
// threads' stacks where gdb is installed) and aborted, rather than killed in silence.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Run only by the test below, in a process of its own: it blocks for good.
TEST(HangWatchProbe, DISABLED_NeverEnds) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait(lock, [] { return false; });
}

TEST(HangWatch, ATestThatNeverEndsIsNamedAndAborted) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no hang watch under ThreadSanitizer";
#endif
    auto run = zg::test::runProcess({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=HangWatchProbe.DISABLED_NeverEnds"},
                                    {"ZG_TEST_HANG_SECONDS=1"});
    EXPECT_EQ(run.exitCode, 128 + SIGABRT) << run.stderrText;
    EXPECT_NE(run.stderrText.find("hang: HangWatchProbe.DISABLED_NeverEnds has run for over 1 s"), std::string::npos)
        << run.stderrText;
    // gtest's own line about the test's start was already out when it hung.
    EXPECT_NE(run.stdoutText.find("[ RUN      ] HangWatchProbe.DISABLED_NeverEnds"), std::string::npos) << run.stdoutText;
}

// Many tests overrun at once on a machine short of memory: their watches run gdb one at a time,
// and one whose turn does not come within its test's limit aborts the test without stacks
// rather than adding a gdb to the machine.
TEST(HangWatch, AWatchWhoseTurnForGdbDoesNotComeAbortsWithoutStacks) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no hang watch under ThreadSanitizer";
#endif
    zg::test::TempDir dir;
    const int turn = ::open((dir.path() / "zg-test-hang-watch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(turn, 0);
    ASSERT_EQ(::flock(turn, LOCK_EX), 0);  // another watch's gdb, for the whole run
    auto run = zg::test::runProcess({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=HangWatchProbe.DISABLED_NeverEnds"},
                                    {"ZG_TEST_HANG_SECONDS=1", "TMPDIR=" + dir.path().string()});
    ::close(turn);
    EXPECT_EQ(run.exitCode, 128 + SIGABRT) << run.stderrText;
    EXPECT_NE(run.stderrText.find("hang: other watches kept gdb for over 1 s, so no stacks"), std::string::npos)
        << run.stderrText;
    EXPECT_EQ(run.stderrText.find("Thread 1"), std::string::npos) << "gdb ran out of its turn:\n" << run.stderrText;
}

} // namespace
