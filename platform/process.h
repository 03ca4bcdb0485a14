#pragma once
// One started child process and the record that describes what to start.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zg::platform {

struct LaunchSpec {
    // Full path, or relative to the launcher's current folder; never searched for on PATH.
    std::filesystem::path executable;
    // Arguments after the program name, passed as they are (an empty string stays an argument).
    std::vector<std::string> args;
    // Empty means the launcher's own current folder.
    std::filesystem::path workingDir;
    // Set on top of the launcher's environment; a later pair with the same name wins and an
    // empty value defines the variable as empty. Names are non-empty and hold no "=" or NUL.
    std::vector<std::pair<std::string, std::string>> environment;
};

// The handle of one started process and everything it starts (its "job"). Every operation may
// be called from several threads at once while the owner keeps the object alive.
class Process {
public:
    virtual ~Process() = default;

    // The id given at start; unchanged after the process ended.
    virtual std::uint32_t pid() const = 0;
    // True while the started process has not ended.
    virtual bool running() const = 0;
    // Waits up to timeoutMs (negative counts as 0) for the started process to end; its exit
    // code when it ended (a death by signal N reads as 128 + N), empty while it still runs.
    virtual std::optional<int> wait(std::int64_t timeoutMs) const = 0;
    // Ends the started process and every process it started.
    virtual void terminate() = 0;
    // True when the process with that id belongs to this process's job; 0 is never contained.
    virtual bool contains(std::uint32_t pid) const = 0;
};

} // namespace zg::platform
