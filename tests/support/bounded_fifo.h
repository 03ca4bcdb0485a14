#pragma once
// Talking to a stand-in process through a named pipe without ever waiting on it for good: a
// plain open blocks until the other end opens, and a stand-in that was ended (or never started)
// never does. Each call gives up at its deadline, so a fault fails the test instead of hanging it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zg::test {

inline constexpr int kFifoWaitMs = 60000;

// Everything one writer wrote, up to its close; empty when no writer finished by the deadline.
inline std::optional<std::string> readFifo(const std::filesystem::path& fifo, int timeoutMs = kFifoWaitMs) {
    // Opening the read end without waiting always succeeds; poll then waits for the writer.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // End of file: the writer closed (a pipe that never had one keeps poll waiting).
        ::close(fd);
        if (n == 0) return text;
        return std::nullopt;
    }
    ::close(fd);
    return std::nullopt;
}

// Writes `bytes` once a reader has the pipe open; false when none opened it by the deadline.
inline bool writeFifo(const std::filesystem::path& fifo, const std::string& bytes, int timeoutMs = kFifoWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Without a reader a non-blocking open fails with ENXIO; there is no event to wait on
        // for a reader's arrival, so it is asked again in short steps until the deadline.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::close(fd);
            return written;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace zg::test
