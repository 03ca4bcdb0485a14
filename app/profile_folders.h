#pragma once
// Where a run keeps its data, cache, library and log: the user's usual folders, or those of
// the folder given with --profile. Every process of one profile (the launcher, the watcher of
// its update, the build on trial) finds the same ones from its own options.
#include "app/launch_options.h"
#include "platform/system.h"

#include <filesystem>
#include <memory>

namespace zg::app {

// The system of a run with `options`; a --profile folder that cannot be made absolute falls
// back to the usual folders (logged).
std::unique_ptr<platform::System> makeSystemFor(const LaunchOptions& options);

// The launcher's log in a profile.
std::filesystem::path launcherLogFile(const platform::Paths& paths);

} // namespace zg::app
