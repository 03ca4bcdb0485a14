#include "core/log.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The logger is process-wide: each test opens its own file and closes it again.
class LogFile : public ::testing::Test {
protected:
    void TearDown() override { zg::openLog("", zg::LogLevel::Info); }
    zg::test::TempDir dir;
};

TEST_F(LogFile, LineFormatThresholdAndCut) {
    const auto path = dir / "logs" / "launcher.log";
    zg::openLog(path.string(), zg::LogLevel::Info);
    zg::log(zg::LogLevel::Debug, "app", "hidden");
    zg::log(zg::LogLevel::Warn, "db", "value %d", 42);
    zg::log(static_cast<zg::LogLevel>(7), "x", "odd level");
    const std::string big(3000, 'a');
    zg::log(zg::LogLevel::Info, "app", "%s", big.c_str());
    zg::closeLog();

    const std::string text = readFile(path);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    const std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z WARN  \[db\] value 42$)");
    std::istringstream lines(text);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_TRUE(std::regex_match(first, line)) << first;
    EXPECT_NE(second.find(" ?     [x] odd level"), std::string::npos) << second;
    EXPECT_EQ(third.size() - third.find("] ") - 2, 2047u);
}

TEST_F(LogFile, RotatesOnlyAboveFourMebibytes) {
    const auto path = dir / "launcher.log";
    std::ofstream(dir / "launcher.log.1") << "older";
    std::ofstream(path, std::ios::binary) << std::string(4194305, 'x');
    zg::openLog(path.string(), zg::LogLevel::Info);
    zg::closeLog();
    EXPECT_EQ(std::filesystem::file_size(dir / "launcher.log.1"), 4194305u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    std::filesystem::remove(dir / "launcher.log.1");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4194304, 'x');
    zg::openLog(path.string(), zg::LogLevel::Info);
    zg::log(zg::LogLevel::Error, "app", "appended");
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher.log.1"));
    EXPECT_GT(std::filesystem::file_size(path), 4194304u); // flushed at once for ERROR
}

TEST_F(LogFile, AProcessKilledRightAfterAnInfoLineStillLeavesItInTheFile) {
    const auto path = dir / "launcher.log";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zg::openLog(path.string(), zg::LogLevel::Info);
        zg::log(zg::LogLevel::Info, "downloads", "g1: downloading");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(readFile(path).find("[downloads] g1: downloading\n"), std::string::npos);
}

// Run in a child of its own, whose standard error is `stderrTo` (a descriptor the child owns);
// the exit code of the child, which logs `lines` to the file at `path`.
int logInAChild(const std::filesystem::path& path, int stderrTo, const std::vector<std::string>& lines) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_IGN);  // as every launcher process does
        ::dup2(stderrTo, STDERR_FILENO);
        zg::openLog(path.string(), zg::LogLevel::Info);
        const bool named = zg::logFilePath() == path.string();
        for (const std::string& line : lines) zg::log(zg::LogLevel::Info, "app", "%s", line.c_str());
        zg::closeLog();
        ::_exit(named && zg::logFilePath().empty() ? 0 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Standard error into a pipe whose reader is gone: each line it refuses is dropped there, the
// logger goes on, and the file gets every line.
TEST_F(LogFile, LinesAStandardErrorRefusesStillReachTheFile) {
    const auto path = dir / "launcher.log";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    EXPECT_EQ(logInAChild(path, ends[1], {"first", "second"}), 0);
    ::close(ends[1]);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("[app] first\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[app] second\n"), std::string::npos) << text;
}

// A process the launcher starts of its own may get the log file as its standard error: it logs
// each line there once, not once for each.
TEST_F(LogFile, AStandardErrorThatIsTheLogFileGetsEachLineOnce) {
    const auto path = dir / "launcher.log";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(file, 0);
    EXPECT_EQ(logInAChild(path, file, {"once"}), 0);
    ::close(file);
    EXPECT_EQ(occurrences(readFile(path), "[app] once\n"), 1u) << readFile(path);
}

TEST(ThreadPool, RunsQueuedTasksBeforeShutdownAndRefusesLaterOnes) {
    zg::ThreadPool pool(0, "test");
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) pool.submit([&] { ++ran; });
    pool.submit([] { throw std::runtime_error("task failure"); });
    pool.submit({});
    pool.submit([&] { ++ran; });
    pool.shutdown();
    EXPECT_EQ(ran.load(), 11);
    try {
        pool.submit([] {});
        FAIL() << "submit after shutdown must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ThreadPool::submit after shutdown");
    }
    pool.shutdown();
}

TEST(ThreadPool, WorkersAreCreatedOnlyWhenTasksNeedThemAndNeverBeyondTheSize) {
    zg::ThreadPool pool(3, "test");
    EXPECT_EQ(pool.threadCount(), 0u);
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i) {
        pool.submit([&] {
            std::lock_guard pass(gate);
            ++ran;
        });
    }
    // Every worker is stuck at the gate, so each task found none free.
    EXPECT_EQ(pool.threadCount(), 3u);
    EXPECT_EQ(pool.active(), 8u); // the running ones count with the queued ones
    hold.unlock();
    pool.shutdown();
    EXPECT_EQ(ran.load(), 8);
    EXPECT_EQ(pool.threadCount(), 0u);
}

TEST(ThreadPool, GlobalPoolsLifecycle) {
    zg::initThreadPools(2, 1);
    ASSERT_NE(zg::ioPool(), nullptr);
    ASSERT_NE(zg::cpuPool(), nullptr);
    std::atomic<bool> done{false};
    zg::ioPool()->submit([&] { done = true; });
    zg::shutdownThreadPools();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(zg::ioPool(), nullptr);
    EXPECT_EQ(zg::cpuPool(), nullptr);
}

TEST(Trace, MarksKeepOrderAndDuplicates) {
    const auto before = zg::traceMarks().size();
    zg::traceMark("same");
    zg::traceMark("same");
    zg::traceMark(nullptr);
    const auto marks = zg::traceMarks();
    ASSERT_EQ(marks.size(), before + 2);
    EXPECT_EQ(marks[before].name, "same");
    EXPECT_LE(marks[before].ms, marks[before + 1].ms);
    EXPECT_GE(zg::traceMs(), 0.0);
}

} // namespace
