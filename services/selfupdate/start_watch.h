#pragma once
// The last half of an update: a relaunched new build reports that it started, and the previous
// build, run from its set-aside copy, watches for that report. When the new build ends or the
// bound passes without it, the previous files are put back and the previous build is started
// with "--update-failed" and the version that did not start.
#include "platform/process_launcher.h"
#include "services/selfupdate/file_ops.h"
#include "services/selfupdate/updater.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services::selfupdate {

struct StartWatch {
    std::string version;          // the new build's
    std::string previousVersion;  // the build that is put back
    AppLocation location;
    std::filesystem::path stagedRoot;
    std::vector<SwappedFile> files;
    std::vector<std::string> newArgs;       // the new build's arguments, "--wait-pid" included
    std::vector<std::string> previousArgs;  // the options of the run that installed the update
    std::uint32_t installerPid = 0;         // the process that installed the update
    std::int64_t boundMs = 0;
};

// Where the watch is written for the watcher: inside the new version's work folder.
std::filesystem::path startWatchFile(const AppLocation& location, std::string_view version);
// The file the new build creates once it is up; outside every folder the clean-up removes.
std::filesystem::path startedMarker(const AppLocation& location, std::string_view version);

Result<void> writeStartWatch(const std::filesystem::path& file, const StartWatch& watch);
std::optional<StartWatch> readStartWatch(const std::filesystem::path& file);

// How a build at `location` is started with `args` (the flat executable, or the bundle opened anew).
platform::LaunchSpec startSpec(const AppLocation& location, std::vector<std::string> args);

// Called by the new build once its window and UI are up; failures are logged.
void reportStarted(const AppLocation& location, std::string_view version);

// Moves the new files back into the staged root and the set-aside ones back into place, last
// moved first; a failed move is logged and the rest still go back.
void undoSwap(const StartWatch& watch, FileOps& files);

// The watcher: starts the new build and waits for its report. 0 when it came; otherwise the
// new build is ended, the swap undone, the previous build started, and 1 is returned.
int watchStart(const StartWatch& watch, platform::ProcessLauncher& launcher, FileOps& files = realFileOps());

} // namespace zg::services::selfupdate
