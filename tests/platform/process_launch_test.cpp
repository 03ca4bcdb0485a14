/*
 * Starts a small helper program through the process launcher and checks what the new process
 * receives, how failed launches are reported, and how exit codes come back. The helper takes its
 * steps as arguments: some write what it sees of itself to files in a temp folder, others make it
 * sleep, exit or raise a signal. A test builds a spec, launches it, waits for the end and then
 * compares those files or the code. Several tests change state of the whole test process, such as
 * environment, signal handling or current folder, so that state must be set before the launch and
 * put back after it.
 */
#include "platform/desktop/process_launcher.h"
#include "tests/platform/process_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using zg::Error;
using zg::platform::LaunchSpec;
using zg::test::awaitFile;
using zg::test::linesOf;
using zg::test::processHelper;

// Working folder and environment are left empty here, so a test that needs them sets them on the
// returned spec.
LaunchSpec helper(std::vector<std::string> args) {
    LaunchSpec spec;
    spec.executable = processHelper();
    spec.args = std::move(args);
    return spec;
}

// Matches whole lines, not prefixes: "ZG_TEST_EMPTY=" is found only if the value really is empty.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProcessLaunch, ChildGetsFolderEnvironmentAndNothingElseOfTheLauncher) {
    zg::test::TempDir dir;
    auto work = dir / "work";
    std::filesystem::create_directory(work);
    auto launcher = zg::platform::desktop::makeProcessLauncher();

    // Things the child must not inherit: a secret, a descriptor without close-on-exec, a
    // blocked signal, an ignored signal.
    setenv("ZG_SIGNIN_PASSWORD", "hunter2", 1);
    setenv("ZG_TEST_INHERITED", "yes", 1);
    setenv("ZG_TEST_Case", "launcher", 1);
    // Opened without O_CLOEXEC, so a plain exec would hand it on. It has to be 3 or higher,
    // because the check further down accepts descriptors 0 to 2 in the child.
    int leaked = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 3);
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    // An ignored signal stays ignored across exec, as a blocked one stays blocked, while a handler
    // would be reset. That is why SIG_IGN is the setting that can show a leak.
    auto oldUsr1 = std::signal(SIGUSR1, SIG_IGN);

    auto spec = helper({"env", (dir / "env").string(), "cwd", (dir / "cwd").string(), "fds", (dir / "fds").string(),
                        "status", (dir / "status").string(), "exit", "0"});
    spec.workingDir = work;
    // Covers a repeated name, where the later value has to win, and a name that differs from an
    // inherited one only in case, where both have to reach the child as separate variables.
    spec.environment = {{"ZG_TEST_OVERRIDE", "first"}, {"zg_test_case", "override"}, {"ZG_TEST_EMPTY", ""},
                        {"ZG_TEST_OVERRIDE", "second"}, {"ZG_TEST_ARG", "a b;c"}};
    auto process = launcher->launch(spec);

    // Restored before the first assertion on the launch, since a failing ASSERT leaves the test at
    // once and later tests in this process would inherit the changed state.
    std::signal(SIGUSR1, oldUsr1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(leaked);
    unsetenv("ZG_SIGNIN_PASSWORD");
    unsetenv("ZG_TEST_INHERITED");
    unsetenv("ZG_TEST_Case");

    ASSERT_TRUE(process) << process.error().message;
    // Exit code 0 also means the helper has finished its steps, so the files read below are
    // complete.
    ASSERT_EQ((*process)->wait(20000), 0);

    // The kernel reports a working folder with symbolic links resolved, so the expected path is
    // resolved too.
    EXPECT_EQ(awaitFile(dir / "cwd"), std::filesystem::canonical(work).string());

    auto env = linesOf(awaitFile(dir / "env").value_or(""));
    EXPECT_TRUE(hasLine(env, "ZG_TEST_INHERITED=yes"));
    EXPECT_TRUE(hasLine(env, "ZG_TEST_OVERRIDE=second"));
    EXPECT_FALSE(hasLine(env, "ZG_TEST_OVERRIDE=first"));
    EXPECT_TRUE(hasLine(env, "ZG_TEST_Case=launcher"));
    EXPECT_TRUE(hasLine(env, "zg_test_case=override"));
    EXPECT_TRUE(hasLine(env, "ZG_TEST_EMPTY="));
    EXPECT_TRUE(hasLine(env, "ZG_TEST_ARG=a b;c"));
    // Compares the name with its "=" only, so the variable is caught whatever value it carries.
    EXPECT_TRUE(std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("ZG_SIGNIN_PASSWORD=", 0) == 0; }));

    auto fds = linesOf(awaitFile(dir / "fds").value_or(""));
    EXPECT_TRUE(hasLine(fds, "0 /dev/null"));
    for (const auto& line : fds) {
        // Each line is a number, a space and a target; atoi stops at the space, so "0 /dev/null"
        // gives 0.
        int fd = std::atoi(line.c_str());
        EXPECT_LE(fd, 2) << "descriptor leaked into the child: " << line;
    }

    auto status = linesOf(awaitFile(dir / "status").value_or(""));
    EXPECT_TRUE(hasLine(status, "SigBlk:\t0000000000000000"));
    // Signals 32 and 33 belong to the C library's threads; its spawn leaves them ignored and
    // a program that uses them sets its own handlers. Every other signal starts at default.
    auto ignored = std::find_if(status.begin(), status.end(), [](const std::string& l) { return l.rfind("SigIgn:", 0) == 0; });
    ASSERT_NE(ignored, status.end());
    // Skips the 7 characters of "SigIgn:" and reads the rest as hex. Signal n is bit n-1, so bits
    // 31 and 32 mask out signals 32 and 33. An inherited ignore of SIGUSR1, signal 10 on x86,
    // would leave 0x200 and fail.
    auto mask = std::stoull(ignored->substr(7), nullptr, 16) & ~((1ull << 31) | (1ull << 32));
    EXPECT_EQ(mask, 0u) << *ignored;
    std::string pid = std::to_string((*process)->pid());
    EXPECT_TRUE(hasLine(status, "pid " + pid));
    EXPECT_TRUE(hasLine(status, "pgid " + pid)) << "the child leads a process group of its own";
}

TEST(ProcessLaunch, ArgumentsArePassedAsGivenAndARelativeProgramIsTheLaunchersNotTheFoldersOrPaths) {
    zg::test::TempDir dir;
    auto work = dir / "elsewhere";
    std::filesystem::create_directory(work);
    // A copy named like a system program, reached by a bare relative name from the launcher's
    // folder while the child runs in another one.
    std::filesystem::copy_file(processHelper(), dir / "true");
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto old = std::filesystem::current_path();
    // The current folder belongs to the whole process and a relative program name depends on it,
    // so it is switched just around the launch and restored before any assertion can leave the
    // test.
    std::filesystem::current_path(dir.path());
    LaunchSpec spec;
    spec.executable = "true";
    spec.workingDir = work;
    // The system's own "true" exits with 0, so 9 can only come from the copied helper.
    spec.args = {"cwd", (dir / "cwd").string(), "exit", "9"};
    auto process = launcher->launch(spec);
    std::filesystem::current_path(old);
    ASSERT_TRUE(process) << process.error().message;
    EXPECT_EQ((*process)->wait(20000), 9) << "system 'true' ran instead of the folder's own";
    EXPECT_EQ(awaitFile(dir / "cwd"), std::filesystem::canonical(work).string());

    // Arguments reach the program exactly, with no shell or quoting in between.
    const std::vector<std::string> odd = {"", "two words", "say \"hi\"", "C:\\my dir\\", "$HOME", "*", "a;b|c", "line\nbreak", "\xc3\xa9t\xc3\xa9", "-"};
    std::vector<std::string> args = {"args", (dir / "args").string(), "sleep", "0"};
    args.insert(args.end(), odd.begin(), odd.end());
    // The helper stops at the first step it does not know (the empty one) with 100.
    auto strange = launcher->launch(helper(args));
    ASSERT_TRUE(strange);
    EXPECT_EQ((*strange)->wait(20000), 100);
    auto text = awaitFile(dir / "args").value_or("");
    std::vector<std::string> seen;
    // Each argument ends in a NUL, so "a\0\0b\0" splits into "a", "" and "b": empty arguments are
    // kept, and line breaks inside one do not split it.
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        seen.push_back(text.substr(start, end - start));
    }
    // The program's own path comes first in what the helper records, as argv[0].
    args.insert(args.begin(), processHelper().string());
    EXPECT_EQ(seen, args);
}

TEST(ProcessLaunch, FailuresAreReportedAndStartNothing) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    {
        // The inner scope closes the stream, so the text is on disk and no writer holds the file
        // when it is launched.
        std::ofstream script(dir / "plain.txt");
        script << "not a program\n";
    }
    // A copy, so that the set-user-ID bit goes on a file of this test and not on the helper the
    // other tests run.
    std::filesystem::copy_file(processHelper(), dir / "setuid-game");
    ::chmod((dir / "setuid-game").c_str(), 04755);

    struct Case {
        LaunchSpec spec;
        Error::Kind kind;
        std::string code;
    };
    std::vector<Case> cases;
    cases.push_back({LaunchSpec{}, Error::Kind::InvalidData, "invalid_executable"});
    cases.push_back({helper({}), Error::Kind::InvalidData, "invalid_env"});
    // Edits the case just pushed, so it must stay directly below its push_back. The valid first
    // entry shows that one bad name refuses the whole launch.
    cases.back().spec.environment = {{"GOOD", "1"}, {"BAD=NAME", "2"}};
    cases.push_back({LaunchSpec{dir / "missing", {}, {}, {}}, Error::Kind::NotFound, "executable_missing"});
    // A bare name is never searched for on PATH.
    cases.push_back({LaunchSpec{"sh", {}, {}, {}}, Error::Kind::NotFound, "executable_missing"});
    cases.push_back({LaunchSpec{dir / "plain.txt", {}, {}, {}}, Error::Kind::Io, "launch_failed"});
    cases.push_back({LaunchSpec{dir / "setuid-game", {}, {}, {}}, Error::Kind::Unsupported, "elevation_required"});
    // The program itself is fine here; only the working folder is missing, which has to read as a
    // failed launch and not as a missing executable.
    cases.push_back({helper({}), Error::Kind::Io, "launch_failed"});
    cases.back().spec.workingDir = dir / "no-such-folder";

    for (const auto& c : cases) {
        auto process = launcher->launch(c.spec);
        ASSERT_FALSE(process) << c.code;
        EXPECT_EQ(process.error().kind, c.kind) << c.code << ": " << process.error().message;
        EXPECT_EQ(process.error().code, c.code) << process.error().message;
        EXPECT_EQ(process.error().status, 0);
    }
}

// A signal n reads as 128 + n, so SIGTERM gives 143. The empty list is a helper without steps,
// which ends with 0.
TEST(ProcessLaunch, ExitCodesOfNormalExitsAndSignals) {
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"exit", "0"}, 0},        {{"exit", "3"}, 3},     {{"exit", "255"}, 255},
        {{"signal", "15"}, 128 + 15}, {{"signal", "9"}, 128 + 9}, {{}, 0},
    };
    for (const auto& [args, code] : cases) {
        auto process = launcher->launch(helper(args));
        ASSERT_TRUE(process);
        EXPECT_EQ((*process)->wait(20000), code) << (args.empty() ? "" : args.back());
        // An ended process answers at once and the same way every time.
        EXPECT_EQ((*process)->wait(0), code);
        EXPECT_EQ((*process)->wait(-1), code);
        EXPECT_FALSE((*process)->running());
    }
}

TEST(ProcessLaunch, WaitTimesOutWhileRunningAndAnswersOnceEnded) {
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"sleep", "60000"}));
    ASSERT_TRUE(process);
    auto& p = **process;
    const auto pid = p.pid();
    EXPECT_GT(pid, 0u);
    EXPECT_TRUE(p.running());
    EXPECT_EQ(p.wait(0), std::nullopt);
    // A negative time must not mean "wait for ever": that would return the helper's code after its
    // minute of sleep instead of nothing.
    EXPECT_EQ(p.wait(-5), std::nullopt);
    EXPECT_EQ(p.wait(50), std::nullopt);
    EXPECT_TRUE(p.running());

    p.terminate();
    EXPECT_EQ(p.wait(20000), 128 + SIGKILL);
    EXPECT_FALSE(p.running());
    EXPECT_EQ(p.pid(), pid);
    p.terminate();  // ending an ended job does nothing harmful
    EXPECT_EQ(p.wait(0), 128 + SIGKILL);
}

TEST(ProcessLaunch, SeveralThreadsWaitForTheSameProcess) {
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto process = launcher->launch(helper({"sleep", "300", "exit", "7"}));
    ASSERT_TRUE(process);
    // Sized before any thread starts and not resized afterwards, so the references the threads
    // hold stay valid. Each thread writes only its own element, and the results are read after the
    // joins, so no lock is needed.
    std::vector<std::optional<int>> results(6);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&r, &p = **process] {
            // Short polls and a long wait mixed, as the session thread and a shut-down do.
            for (int i = 0; i < 1000 && !r; ++i) r = p.wait(i % 2 ? 0 : 20);
            // Reached only if the polls ran out: 500 of the 1000 rounds wait up to 20 ms, about 10
            // seconds in all.
            if (!r) r = p.wait(20000);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, 7);
}

} // namespace

// The launcher ignores SIGPIPE (its output may be a pipe whose reader is gone); what it starts
// does not inherit that: a game in its job, and a start of its own outside any job, both begin
// with SIGPIPE at its default, as a program started from a shell does.
TEST(ProcessLaunch, WhatTheLauncherStartsHasBrokenPipeAtItsDefault) {
    zg::test::TempDir dir;
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    const struct {
        const char* name;
        bool outsideJob;
    } cases[] = {{"a game", false}, {"a start of the launcher's own", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One file per case, or the second round could read the status the first one left behind.
        const std::string statusFile = (dir / (std::string(c.outsideJob ? "own" : "game") + "-status")).string();
        auto spec = helper({"status", statusFile, "exit", "0"});
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        auto process = c.outsideJob ? launcher->launchOutsideJob(spec) : launcher->launch(spec);
        std::signal(SIGPIPE, previous);
        ASSERT_TRUE(process) << process.error().message;
        EXPECT_EQ((*process)->wait(20000), 0);
        auto status = linesOf(awaitFile(statusFile).value_or(""));
        auto ignored =
            std::find_if(status.begin(), status.end(), [](const std::string& l) { return l.rfind("SigIgn:", 0) == 0; });
        ASSERT_NE(ignored, status.end());
        // SIGPIPE is signal 13, so its bit is 12, mask 0x1000. Only this bit is tested; other
        // ignored signals do not matter here.
        EXPECT_EQ(std::stoull(ignored->substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << *ignored;
    }
}
