#pragma once
// The record of a trial: the watch file a relaunch writes for its watcher inside the new
// version's work folder, what it names and where it may lie. The watcher, the starts that
// decide in its place, the put-back, the verdicts and the journal read it; none of them needs
// the watcher's logic to do so.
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
    std::int64_t trialMs = 0;  // after the report
    // This trial's own id, which its verdict names; empty in watches of an older kind.
    std::string trial;
    // Read from a watch with escaped paths: one this build's own kind writes, which names the
    // id of every file.
    bool pathsEscaped = false;
};

// No watch is larger: anything past it under the name is no record of this launcher's.
inline constexpr std::int64_t kMaxWatchBytes = 1 << 20;

// Where the watch is written for the watcher: inside the new version's work folder.
std::filesystem::path startWatchFile(const AppLocation& location, std::string_view version);
// The file the new build creates once it is up; outside every folder the clean-up removes.
std::filesystem::path startedMarker(const AppLocation& location, std::string_view version);

// Its paths are written escaped and relative to the folder that holds the update's work
// folders; the install root is read from where the watch lies. Older watches, with plain
// absolute paths, read as before. The temporary is created through `files`.
Result<void> writeStartWatch(const std::filesystem::path& file, const StartWatch& watch,
                             FileOps& files = realFileOps());
// Empty when nothing plain of a watch's size lies at `file`, or it does not read as a watch.
std::optional<StartWatch> readStartWatch(const std::filesystem::path& file);

// True when the watch read from `file` lies where its own fields place it (so its install
// folder is the one holding the file), every path it names stays inside that folder and is
// reached there through real folders only, and (escaped paths) every file has its id.
bool startWatchStaysInside(const std::filesystem::path& file, const StartWatch& watch);
// A watch that failed that check: renamed aside (".rejected", numbered when taken) and logged.
// When its work folder is a link, the link itself is set aside: nothing it points to moves.
void setAsideStartWatch(const std::filesystem::path& file);
// The work folder holding the watch at `file` is a real folder (not a link to one elsewhere).
bool workFolderIsAFolder(const std::filesystem::path& file);

// True while the start of `version` is watched: its watch file is there.
bool startWatched(const AppLocation& location, std::string_view version);
// Every version whose watch lies in the install: each trial not yet decided, whoever runs.
std::vector<std::string> watchedVersions(const AppLocation& location);

} // namespace zg::services::selfupdate
