// The helper every test that needs a process of its own goes through: the entry runs in the
// test program started again, with its arguments, and is ended at its bound.
#include "tests/support/own_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

int echoArguments(const std::vector<std::string>& args) {
    for (const auto& a : args) std::printf("[%s]", a.c_str());
    // Only a process started anew has no thread but its own: the test's watch and pools are not here.
    std::printf("%s", std::to_string(::getppid()).c_str());
    return static_cast<int>(args.size());
}
const zg::test::OwnProcessEntry echoArgumentsEntry("OwnProcess.echoArguments", echoArguments);

int waitForever(const std::vector<std::string>&) {
    for (;;) ::pause();
}
const zg::test::OwnProcessEntry waitForeverEntry("OwnProcess.waitForever", waitForever);

int dieOfASignal(const std::vector<std::string>&) {
    ::raise(SIGKILL);
    return 0;
}
const zg::test::OwnProcessEntry dieOfASignalEntry("OwnProcess.dieOfASignal", dieOfASignal);

TEST(OwnProcess, AnEntryRunsWithItsArgumentsAndAnswersWithItsCodeAndOutput) {
    const auto end = zg::test::runInOwnProcess("OwnProcess.echoArguments", {"a b", "", "c"}, std::chrono::minutes(2));
    EXPECT_EQ(end.exitCode(), std::optional<int>(3));
    EXPECT_EQ(end.output, "[a b][][c]" + std::to_string(::getpid()));

    const auto killed = zg::test::runInOwnProcess("OwnProcess.dieOfASignal", {}, std::chrono::minutes(2));
    EXPECT_EQ(killed.signal(), std::optional<int>(SIGKILL));
    EXPECT_FALSE(killed.exitCode());

    const auto unknown = zg::test::runInOwnProcess("OwnProcess.noSuchEntry", {}, std::chrono::minutes(2));
    EXPECT_EQ(unknown.exitCode(), std::optional<int>(126));
}

// An entry that never returns is ended at its bound, and one whose handle goes is ended with it:
// nothing the test started outlives it.
TEST(OwnProcess, AnEntryPastItsBoundOrItsHandleIsEnded) {
    const auto end = zg::test::runInOwnProcess("OwnProcess.waitForever", {}, std::chrono::milliseconds(200));
    EXPECT_TRUE(end.started);
    EXPECT_FALSE(end.inTime);
    EXPECT_FALSE(end.exitCode());

    pid_t pid = -1;
    {
        auto process = zg::test::startOwnProcess("OwnProcess.waitForever", {});
        ASSERT_TRUE(process.started());
        pid = process.pid();
        EXPECT_FALSE(process.endedYet());
    }
    EXPECT_NE(::kill(pid, 0), 0) << "the process outlived its handle";
}

} // namespace
