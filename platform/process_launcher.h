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

    // The absolute path of an existing file or folder with links, "." and ".." resolved.
    // The default is the standard library's canonical form; every failure gives
    // {NotFound, "not_found", "path does not exist"}.
    virtual Result<std::filesystem::path> canonicalPath(const std::filesystem::path& path);
};

} // namespace zg::platform
