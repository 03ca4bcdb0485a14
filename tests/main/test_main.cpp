// The entry point of every test program: gtest's own, plus what a hung test needs for CI
// to show why it hung instead of a bare timeout.
// - stdout is line-buffered. ctest kills a test that runs past its limit, and whatever it
//   had printed into a pipe's buffer (the failed check that led to the hang, say) would be
//   lost with it.
// - No test autolaunches a session bus (see main).
// - Each test is watched. One that runs longer than ZG_TEST_HANG_SECONDS (240 by default,
//   under ctest's limit of 300) has every thread's stack printed, through gdb where it is
//   installed, and the program is aborted, so the test fails with its stacks in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::seconds hangLimit() {
    char const* text = std::getenv("ZG_TEST_HANG_SECONDS");
    long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 240);
}

// Prints every thread's stack of this process to stderr; false where gdb can't be run.
bool printEveryStack() {
    std::string pid = std::to_string(::getpid());
    char const* argv[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    int failed = ::posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class HangWatch final : public testing::EmptyTestEventListener {
public:
    explicit HangWatch(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}

    ~HangWatch() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void OnTestStart(testing::TestInfo const& info) override {
        {
            std::lock_guard lock(mutex_);
            running_ = std::string(info.test_suite_name()) + "." + info.name();
            started_ = Clock::now();
            ++changes_;
        }
        changed_.notify_all();
    }

    void OnTestEnd(testing::TestInfo const&) override {
        {
            std::lock_guard lock(mutex_);
            running_.clear();
            ++changes_;
        }
        changed_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (running_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto const seen = changes_;
            if (changed_.wait_until(lock, started_ + limit_, [&] { return stopping_ || changes_ != seen; })) continue;
            std::fprintf(stderr, "\nhang: %s has run for over %lld s; every thread's stack follows\n", running_.c_str(),
                         static_cast<long long>(limit_.count()));
            std::fflush(stderr);
            if (!printEveryStack()) std::fprintf(stderr, "hang: gdb could not be run, so no stacks\n");
            std::fflush(nullptr);
            std::abort();
        }
    }

    std::chrono::seconds const limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;
    Clock::time_point started_{};
    unsigned long changes_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // No test reaches the machine's session bus, and none starts one: with no address, a
    // D-Bus client (SDL's, when a subsystem starts) forks to autolaunch a bus, and a child
    // forked from a process full of threads can hang before it runs anything, holding its
    // parent with it. Tests that want a bus make a private one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    testing::InitGoogleTest(&argc, argv);
    // gtest owns the watch and ends it when the program ends, by returning or by exit() (a
    // death test's child does the latter, which would leave a watch of main's own behind).
#if !defined(__SANITIZE_THREAD__)
    // Not under ThreadSanitizer, which cannot follow a fork of a process that has threads:
    // the power-loss tests fork a child that runs an install.
    testing::UnitTest::GetInstance()->listeners().Append(new HangWatch(hangLimit()));
#endif
    return RUN_ALL_TESTS();
}
