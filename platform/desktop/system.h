#pragma once
// The Linux System object: XDG folders, host facts, xdg-open and XDG autostart.
#include "platform/system.h"

#include <filesystem>
#include <memory>
#include <string>

namespace zg::platform::desktop {

struct SystemOptions {
    std::string appName;             // per-user folder and autostart entry; empty: "ZenvarGames"
    std::filesystem::path data;      // overrides; empty: the default location
    std::filesystem::path cache;
    std::filesystem::path library;
    std::filesystem::path resources;
};

// Default folders: $XDG_DATA_HOME (or ~/.local/share)/<appName>/{data,cache,Library},
// resources beside the executable. Building the object never fails.
std::unique_ptr<System> makeSystem(const std::string& appName);
std::unique_ptr<System> makeSystemWithOptions(const SystemOptions& options);

// Full path of the running executable; empty when it cannot be read.
std::filesystem::path executablePath();

} // namespace zg::platform::desktop
