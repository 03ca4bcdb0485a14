#pragma once
// Started as `zenvar-games 2>&1 | cat`, the launcher writes its log lines into a pipe whose
// reader can go at any time. Killed by SIGPIPE at its next line, a launcher would die in the
// middle of anything (an update's watch, a trial, its shut-down), so every launcher process
// ignores the signal: a write to a closed pipe fails with EPIPE, and the logger drops the line
// there. Games get every signal back at its default from the job's start.
namespace zg::app {

// Called first thing in main, before any thread starts.
void ignoreBrokenPipe();

} // namespace zg::app
