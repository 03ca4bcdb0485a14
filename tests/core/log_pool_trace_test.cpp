#include "core/log.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>
#include <sys/socket.h>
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

// args: the log file. Logs an INFO line and dies at once.
int logThenDie(const std::vector<std::string>& args) {
    zg::openLog(args.at(0), zg::LogLevel::Info);
    zg::log(zg::LogLevel::Info, "downloads", "g1: downloading");
    ::raise(SIGKILL);
    return 0;
}
const zg::test::OwnProcessEntry logThenDieEntry("LogFile.logThenDie", logThenDie);

TEST_F(LogFile, AProcessKilledRightAfterAnInfoLineStillLeavesItInTheFile) {
    const auto path = dir / "launcher.log";
    const auto end = zg::test::runInOwnProcess("LogFile.logThenDie", {path.string()}, std::chrono::minutes(2));
    ASSERT_EQ(end.signal(), std::optional<int>(SIGKILL));
    EXPECT_NE(readFile(path).find("[downloads] g1: downloading\n"), std::string::npos);
}

// args: the log file, then the lines. Logs them; exits 0 when the logger named the file.
int logLines(const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);  // as every launcher process does
    zg::openLog(args.at(0), zg::LogLevel::Info);
    const bool named = zg::logFilePath() == args.at(0);
    for (std::size_t i = 1; i < args.size(); ++i) zg::log(zg::LogLevel::Info, "app", "%s", args[i].c_str());
    zg::closeLog();
    return named && zg::logFilePath().empty() ? 0 : 2;
}
const zg::test::OwnProcessEntry logLinesEntry("LogFile.logLines", logLines);

// Starts a process of its own, whose standard error is `stderrTo`, which logs `lines` to the
// file at `path`; it exits 0 when the logger named the file.
zg::test::OwnProcess startLoggingChild(const std::filesystem::path& path, int stderrTo, const std::vector<std::string>& lines) {
    zg::test::OwnProcessOptions options;
    options.stderrTo = stderrTo;
    std::vector<std::string> args = {path.string()};
    args.insert(args.end(), lines.begin(), lines.end());
    return zg::test::startOwnProcess("LogFile.logLines", args, options);
}

// The child's exit code; -2 when it has not ended by `deadline` (it hangs for good: it is
// killed), -1 when it could not be started.
int endOf(zg::test::OwnProcess& child, std::chrono::steady_clock::time_point deadline) {
    if (!child.started()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto end = child.waitWithin(std::max(left, std::chrono::milliseconds(0)));
    if (!end.inTime) return -2;
    if (const auto code = end.exitCode()) return *code;
    return 128 + end.signal().value_or(0);
}

int logInAChild(const std::filesystem::path& path, int stderrTo, const std::vector<std::string>& lines) {
    auto child = startLoggingChild(path, stderrTo, lines);
    return endOf(child, std::chrono::steady_clock::now() + std::chrono::seconds(30));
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

// Fills what `fd` writes into until it takes no more, and leaves `fd` blocking again: the next
// plain write to it waits for a reader that never comes.
void fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

// Standard error that takes nothing more (a pipe nobody reads, a terminal held by Ctrl-S, a
// socket whose peer stopped reading): the logger never waits on it, and the file gets every line.
TEST_F(LogFile, AStandardErrorThatTakesNothingHoldsNoLineAndTheFileGetsThemAll) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("line " + std::to_string(i));
    const struct Case {
        const char* name;
        // The descriptor the child writes into and the one the test keeps (closed after).
        std::pair<int, int> (*make)();
    } cases[] = {
        {"a full pipe",
         [] {
             int ends[2] = {-1, -1};
             if (::pipe(ends) == 0) fill(ends[1]);
             return std::pair{ends[1], ends[0]};
         }},
        {"a terminal held by Ctrl-S",
         [] {
             const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
             if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::pair{-1, master};
             const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
             if (slave >= 0) ::tcflow(slave, TCOOFF);
             return std::pair{slave, master};
         }},
        {"a full socket",
         [] {
             int ends[2] = {-1, -1};
             if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) fill(ends[0]);
             return std::pair{ends[0], ends[1]};
         }},
    };
    // All at once, under one bound: a child that waits on its standard error waits for good.
    std::vector<std::pair<zg::test::OwnProcess, std::pair<int, int>>> children;
    for (const Case& c : cases) {
        const auto ends = c.make();
        ASSERT_GE(ends.first, 0) << c.name;
        children.emplace_back(startLoggingChild(dir / (std::string(c.name) + ".log"), ends.first, lines), ends);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(endOf(children[i].first, deadline), 0) << "the logger waited on its standard error";
        ::close(children[i].second.first);
        ::close(children[i].second.second);
        const std::string text = readFile(dir / (std::string(cases[i].name) + ".log"));
        std::size_t keptOnce = 0;
        for (const std::string& line : lines) keptOnce += occurrences(text, "[app] " + line + "\n") == 1 ? 1 : 0;
        EXPECT_EQ(keptOnce, lines.size()) << "lines the file lost\n" << text;
    }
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
