#pragma once
// What the program needs of the machine and of the signed-in user: its folders,
// the host platform, names, opening links, disk space, start at login, memory use.
#include "core/error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zg::platform {

// The program's four folders, fixed when the System object is built.
struct Paths {
    std::filesystem::path data;      // database, logs, secure store, developer state, screenshots
    std::filesystem::path cache;     // image cache
    std::filesystem::path library;   // default folder for installed games
    std::filesystem::path resources; // read-only resources beside the executable
};

// Immutable after construction; every operation may be called from any thread.
class System {
public:
    virtual ~System() = default;

    virtual Paths paths() const = 0;
    // Host platform of downloads and builds: "linux-x64" or "linux-arm64".
    virtual std::string platformId() const = 0;
    // The computer's name; never empty.
    virtual std::string deviceName() const = 0;
    // The user's language and region as a tag such as "de-DE"; "en-US" when unknown.
    virtual std::string locale() const = 0;
    // Opens an http or https link with the user's default handler. Fails with
    // "invalid_url" (kind 7) for anything else and "open_failed" (kind 5) when
    // the handler cannot be started.
    virtual std::expected<void, zg::Error> openUrl(const std::string& url) const = 0;
    // Bytes available to the current user on the volume of the path, or of its
    // nearest existing ancestor. Fails with "io_error".
    virtual std::expected<std::uint64_t, zg::Error> freeDiskSpace(const std::filesystem::path& path) const = 0;
    // Adds or removes the per-user start-at-login entry. Fails with "registry_failed".
    virtual std::expected<void, zg::Error> setLaunchAtLogin(bool enable) const = 0;
    // Resident memory of this process in bytes; 0 when unknown.
    virtual std::uint64_t memoryUsage() const = 0;
};

} // namespace zg::platform
