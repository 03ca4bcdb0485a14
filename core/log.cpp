#include "core/log.h"

#include "core/private_files.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <system_error>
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

    std::lock_guard lock(g_mutex);
    const char* name = levelName(lv);
    if (!g_stderrIsFile) {
        std::fprintf(stderr, "%s.%03dZ %-5s [%s] %s\n", stamp, millis, name, category ? category : "", message);
        // A refused line leaves the stream's error set; the next one is tried all the same.
        std::clearerr(stderr);
    }
    if (g_file) {
        std::fprintf(g_file, "%s.%03dZ %-5s [%s] %s\n", stamp, millis, name, category ? category : "", message);
        // Every line reaches the file at once: a crash must not lose the last state lines, and
        // the log is small enough that one write per line costs nothing worth saving.
        std::fflush(g_file);
    }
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
