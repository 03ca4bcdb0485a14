#include "core/log.h"

#include "core/private_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg {
namespace {

std::atomic<int> g_threshold{static_cast<int>(LogLevel::Info)};
std::mutex g_mutex;
std::FILE* g_file = nullptr;
std::string g_path;
// Standard error is the log file itself (a start of the launcher's own was given it): one copy
// of each line is enough.
bool g_stderrIsFile = false;

// Standard error as the logger writes to it: never in a way that can block. A pipe or a terminal
// that stopped reading (a pager not scrolled, a terminal held by Ctrl-S, a stuck reader) would
// otherwise hold the start, and every thread that logs, for as long as it stops; a line it has
// no room for is dropped there, and the file keeps it.
struct StandardError {
    enum class Way {
        Plain,   // a file or anything that takes a write at once
        Own,     // a pipe or a terminal, through a non-blocking description of our own
        Socket,  // sent without waiting
        Polled,  // a pipe or terminal that could not be opened anew: written only when it has room
    };
    Way way = Way::Plain;
    int fd = -1;  // Own: the description of our own
    // What descriptor 2 was when this was decided: a test, or the program, may put another there.
    dev_t device = 0;
    ino_t inode = 0;
    bool decided = false;
};
StandardError g_stderr;

// Under g_mutex. The description of descriptor 2 is shared with whoever else writes there (the
// shell, the other programs of a pipeline), so it is never made non-blocking in place: a pipe or a
// terminal is opened anew, without becoming this process's controlling terminal.
void decideStandardError(const struct stat& st) {
    if (g_stderr.fd >= 0) ::close(g_stderr.fd);
    g_stderr = StandardError{};
    g_stderr.decided = true;
    g_stderr.device = st.st_dev;
    g_stderr.inode = st.st_ino;
    if (S_ISSOCK(st.st_mode)) {
        g_stderr.way = StandardError::Way::Socket;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        g_stderr.fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        g_stderr.way = g_stderr.fd >= 0 ? StandardError::Way::Own : StandardError::Way::Polled;
    }
}

// Under g_mutex: one line to descriptor 2, whole or not at all where it has no room.
void writeStandardError(const char* line, std::size_t size) {
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) return;  // closed: nobody to tell
    if (!g_stderr.decided || st.st_dev != g_stderr.device || st.st_ino != g_stderr.inode) decideStandardError(st);
    switch (g_stderr.way) {
    case StandardError::Way::Own: {
        [[maybe_unused]] const ssize_t n = ::write(g_stderr.fd, line, size);
        return;
    }
    case StandardError::Way::Socket: {
        [[maybe_unused]] const ssize_t n = ::send(STDERR_FILENO, line, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        return;
    }
    case StandardError::Way::Polled: {
        pollfd room{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return;
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, size);
        return;
    }
    case StandardError::Way::Plain:
        // A refused line (a pipe whose reader is gone) is dropped; the next one is tried all the same.
        while (size > 0) {
            const ssize_t n = ::write(STDERR_FILENO, line, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            line += n;
            size -= static_cast<std::size_t>(n);
        }
        return;
    }
}

const char* levelName(int level) {
    switch (level) {
    case 0: return "DEBUG";
    case 1: return "INFO";
    case 2: return "WARN";
    case 3: return "ERROR";
    default: return "?";
    }
}

constexpr std::uintmax_t kRotateAbove = 4u * 1024u * 1024u;

} // namespace

void log(LogLevel level, const char* category, const char* format, ...) {
    const int lv = static_cast<int>(level);
    if (lv < g_threshold.load(std::memory_order_relaxed)) return;

    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    time_t seconds = now.tv_sec;
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    const int millis = static_cast<int>(now.tv_nsec / 1000000);

    char line[sizeof message + 64];
    const int length = std::snprintf(line, sizeof line, "%s.%03dZ %-5s [%s] %s\n", stamp, millis, levelName(lv),
                                     category ? category : "", message);
    if (length <= 0) return;
    const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    line[size - 1] = '\n';  // a line cut short still ends as one

    std::lock_guard lock(g_mutex);
    if (g_file) {
        std::fwrite(line, 1, size, g_file);
        // Every line reaches the file at once: a crash must not lose the last state lines, and
        // the log is small enough that one write per line costs nothing worth saving.
        std::fflush(g_file);
    }
    if (!g_stderrIsFile) writeStandardError(line, size);
}

void openLog(const std::string& path, LogLevel threshold) {
    std::lock_guard lock(g_mutex);
    g_threshold.store(static_cast<int>(threshold), std::memory_order_relaxed);
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_path.clear();
    g_stderrIsFile = false;
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    if (file.has_parent_path()) makePrivateFolder(file.parent_path());
    const auto size = fs::file_size(file, ec);
    if (!ec && size > kRotateAbove) {
        fs::path old = file;
        old += ".1";
        fs::rename(file, old, ec);
    }
    int fd = openPrivateFile(file, O_WRONLY | O_APPEND);
    if (fd < 0) return;
    g_file = ::fdopen(fd, "ab");
    if (!g_file) {
        ::close(fd);
        return;
    }
    g_path = path;
    struct stat logged{}, error{};
    g_stderrIsFile = ::fstat(fd, &logged) == 0 && ::fstat(STDERR_FILENO, &error) == 0 &&
                     logged.st_dev == error.st_dev && logged.st_ino == error.st_ino;
}

void closeLog() {
    std::lock_guard lock(g_mutex);
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_path.clear();
    g_stderrIsFile = false;
}

std::string logFilePath() {
    std::lock_guard lock(g_mutex);
    return g_path;
}

} // namespace zg
