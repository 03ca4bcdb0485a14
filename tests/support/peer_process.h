#pragma once
// A server program started by a test as the user's own process, listening on
// loopback sockets the test made itself, so the ports are known and accepting
// before the program even starts. Its standard output is read line by line for
// the events it reports; it is stopped with SIGTERM when the object goes.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zg::test {

// A listening TCP socket on 127.0.0.1 with a port chosen by the system.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class PeerProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        // "NAME=value" entries added to (or replacing) the test's environment.
        std::vector<std::string> env;
        // Listening sockets handed to the program as descriptors 3, 4, ... in order.
        std::vector<int> listeners;
        // Where standard error goes (appended); empty keeps the test's own.
        std::filesystem::path stderrFile;
    };

    explicit PeerProcess(Options options);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The first line of standard output not yet taken that begins with prefix,
    // waiting for it until the program ends its output (or, as a safeguard
    // against a hung peer, for at most a minute); nothing when none came.
    std::optional<std::string> takeLine(const std::string& prefix);
    // User plus system CPU time the program has used so far, in seconds.
    double cpuSeconds() const;

    // Searches PATH, then the system folders a non-root PATH often lacks.
    static std::filesystem::path findProgram(const std::string& name);

private:
    void readOutput(int fd);

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool outputEnded_ = false;
};

} // namespace zg::test
