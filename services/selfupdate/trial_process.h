#pragma once
// The process on trial: which process the watcher started, so that a start deciding in its
// place can end exactly that one.
#include "services/selfupdate/watch_record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zg::services::selfupdate {

// Where the watcher notes the process it started (its id and the new executable's file), so
// that a start deciding in place of a watcher that is gone can end that build, which would
// otherwise keep the profile from the previous one. Not for a bundle (the opener stands between).
std::filesystem::path trialProcessFile(const AppLocation& location, std::string_view version);
void recordTrialProcess(const StartWatch& watch, std::uint32_t pid);

// The same record, written by the build on trial itself as the first thing it does, before it
// can take the profile: a watcher ended between starting it and noting it still leaves a start
// able to end it.
std::filesystem::path trialBuildFile(const AppLocation& location, std::string_view version);
// Nothing when no work folder of `version` is there (no trial is on).
void recordTrialBuild(const AppLocation& location, std::string_view version, std::uint32_t pid);
// The same for this process.
void recordOwnTrialProcess(const AppLocation& location, std::string_view version);

// How many runs of the trial of `watch` a watcher began: each notes its run durably before it
// starts the new build. 0 when none did, and when the note does not read; `trialRunsNoted`
// tells the last apart: nothing there is 0, a note that does not read as a count (or is not a
// plain file) is none.
std::filesystem::path trialRunsFile(const AppLocation& location, std::string_view version);
// False (logged) when the count could not be written.
bool noteTrialRunBegun(const StartWatch& watch, FileOps& files);
int trialRunsBegun(const StartWatch& watch);
std::optional<int> trialRunsNoted(const StartWatch& watch);
// The count `runs` written again as it is: true when the next watcher can count its run there.
bool keepTrialRuns(const StartWatch& watch, int runs, FileOps& files);

// True while a process either record names still runs as the very process noted (whatever file
// it runs now): the trial may still go on.
bool trialProcessRuns(const StartWatch& watch);

// Ends the build on trial when it still runs and is that trial's own process, as either record
// names it.
void endTrialProcess(const StartWatch& watch);

} // namespace zg::services::selfupdate
