#pragma once
// Process-wide logger: every line goes to standard error and, once opened, to the log file.
// Standard error may be a pipe whose reader is gone (the launcher ignores SIGPIPE), or a pipe,
// terminal or socket that stopped reading: a line it does not take at once is dropped there,
// never waited for, and the file still gets it.
#include <string>

namespace zg {

enum class LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// printf-style; any thread, any time; never fails towards the caller. Never pass secrets.
void log(LogLevel level, const char* category, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Opens (or reopens) the log file at `path` with `threshold`, first moving a file over
// 4 MiB aside to "<path>.1". An empty path logs to standard error only.
void openLog(const std::string& path, LogLevel threshold);
void closeLog();

// The path of the log file now open; empty when none is. A process the launcher starts of its
// own can write there in place of an output that may go away.
std::string logFilePath();

} // namespace zg
