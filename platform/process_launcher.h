#pragma once
// Starts child processes and resolves the paths they are started from.
#include "core/error.h"
#include "platform/process.h"

#include <filesystem>
#include <memory>

namespace zg::platform {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts the process; on success it already runs in a job of its own.
    virtual Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec) = 0;

    // Starts the launcher's own program (a restart, its watcher, a hand-over): outside any job,
    // so nothing of this process's build stays running for the new one's sake once this one
    // and the new one's watcher have ended. The handle waits for and ends that one process.
    // The default is `launch`, for launchers that have no jobs.
    virtual Result<std::unique_ptr<Process>> launchOutsideJob(const LaunchSpec& spec) { return launch(spec); }

    // The absolute path of an existing file or folder with links, "." and ".." resolved.
    // The default is the standard library's canonical form; every failure gives
    // {NotFound, "not_found", "path does not exist"}.
    virtual Result<std::filesystem::path> canonicalPath(const std::filesystem::path& path);
};

} // namespace zg::platform
