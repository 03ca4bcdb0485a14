#pragma once
// The process on trial: which process the watcher started, so that a start deciding in its
// place can end exactly that one.
#include "services/selfupdate/start_watch.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zg::services::selfupdate {

// Where the watcher notes the process it started (its id and the new executable's file), so
// that a start deciding in place of a watcher that is gone can end that build, which would
// otherwise keep the profile from the previous one. Not for a bundle (the opener stands between).
std::filesystem::path trialProcessFile(const AppLocation& location, std::string_view version);
void recordTrialProcess(const StartWatch& watch, std::uint32_t pid);

// Ends the build the watcher started when it still runs and is that trial's own process.
void endTrialProcess(const StartWatch& watch);

} // namespace zg::services::selfupdate
