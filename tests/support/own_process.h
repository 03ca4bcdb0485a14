#pragma once
// A part of a test that needs a process of its own (one killed mid-write, a disk that loses
// power, a mount namespace, a peer of another user, a process to look at) runs in the test
// program started again, never in a fork of the test. A test program has threads (its fixture's
// servers and pools, the sanitizer runtime's own), and a child forked from it inherits every lock
// another thread held at that moment, with no thread to let it go: the first allocation can wait
// for good. A program just started holds no lock of anyone's.
//
// The part is an entry: a function registered under a name at namespace scope in the test's file,
// which receives its arguments as text and answers with an exit code.
//
//     int cutTheSwap(const std::vector<std::string>& args) { ... return 42; }
//     const zg::test::OwnProcessEntry cutTheSwapEntry("PowerLoss.cutTheSwap", cutTheSwap);
//     ...
//     auto end = zg::test::runInOwnProcess("PowerLoss.cutTheSwap", {root.string(), "3"}, 60s);
//     EXPECT_EQ(end.exitCode(), 42);
//
// The process runs the entry alone: no gtest, no fixture, no other test. It ends with the test
// process (it is killed when that one dies) and with the handle that started it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zg::test {

using OwnProcessBody = int (*)(const std::vector<std::string>& args);

// Registers `body` as the entry `name`; define one at namespace scope, before main runs.
class OwnProcessEntry {
public:
    OwnProcessEntry(const char* name, OwnProcessBody body);
};

struct OwnProcessOptions {
    // "NAME=value" entries added to (or replacing) the test's own environment.
    std::vector<std::string> env;
    // Descriptors the process gets as its standard input, output and error; -1 keeps the
    // test's output and error, and gives /dev/null as input.
    int stdinFrom = -1;
    int stdoutTo = -1;
    int stderrTo = -1;
};

// How an entry's process ended.
struct OwnProcessEnd {
    bool started = false;
    bool inTime = false;  // it ended within the bound; false: it was killed there
    int status = 0;       // as waitpid reports it
    std::string output;   // its standard output, when runInOwnProcess collected it

    // The code it exited with; none when it did not start, was killed or died of a signal.
    std::optional<int> exitCode() const;
    // The signal it died of; none when it exited or did not start.
    std::optional<int> signal() const;
};

// A running entry; killed and reaped when the handle goes, if it still runs.
class OwnProcess {
public:
    OwnProcess() = default;
    explicit OwnProcess(pid_t pid) : pid_(pid) {}
    OwnProcess(OwnProcess&& other) noexcept;
    OwnProcess& operator=(OwnProcess&& other) noexcept;
    OwnProcess(const OwnProcess&) = delete;
    OwnProcess& operator=(const OwnProcess&) = delete;
    ~OwnProcess();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits for its end at most `bound`; past it the process is killed and `inTime` is false.
    OwnProcessEnd waitWithin(std::chrono::milliseconds bound);
    // Its end when it has ended already; none while it runs.
    std::optional<OwnProcessEnd> endedYet();

private:
    pid_t pid_ = -1;
};

// Starts the entry `name` with `args`; not started() when the program could not be run.
OwnProcess startOwnProcess(const std::string& name, const std::vector<std::string>& args,
                           const OwnProcessOptions& options = {});

// Runs the entry to its end, at most `bound`, collecting its standard output.
OwnProcessEnd runInOwnProcess(const std::string& name, const std::vector<std::string>& args,
                              std::chrono::milliseconds bound, const std::vector<std::string>& env = {});

// For the test program's main, first thing: returns at once in a test program started as usual;
// in one started for an entry it runs that entry and ends the process with its code.
void runOwnProcessEntryIfAsked(int argc, char** argv);

} // namespace zg::test
