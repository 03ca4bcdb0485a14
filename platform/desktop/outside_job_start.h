#pragma once
// A start of the launcher itself (its restart after an update, its watcher, the build on trial,
// a hand-over): not a game, so not in a job of the process that starts it. Started directly,
// in a session of its own, it keeps nothing of its starter running once the starter ends:
// no supervisor forked from the starter's build stays behind for the new build's whole run.
#include "core/error.h"
#include "platform/process.h"

#include <memory>

namespace zg::platform::desktop {

// Its standard output and error are the starter's, unless those may go away under it (a pipe,
// a socket, a terminal): then they are the starter's log file (or /dev/null, with none open).
// The process started is a direct child: `wait` gives its exit code (a death by signal N reads
// 128 + N) and `terminate` ends its process group. Once the handle is let go, the child is
// collected when it ends; once this process ends, it is its own.
Result<std::unique_ptr<Process>> startOutsideJob(const LaunchSpec& spec);

} // namespace zg::platform::desktop
