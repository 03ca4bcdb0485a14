#pragma once
// The verdict "put back" kept outside the install, for when the install's folder refuses the
// removal of the new build's report (read-only, an I/O error, no permission). Without it a
// later start, with the folder writable again, would find the watch with its report and keep
// the build that failed. The note is an empty plain file in the user's state folder, named by
// a hash of the install's path (any bytes) and the version, and goes once the put-back is done.
#include "services/selfupdate/release.h"

#include <filesystem>
#include <string_view>

namespace zg::services::selfupdate {

// "$XDG_STATE_HOME/zenvar-games/put-back/<sha256 of the records' folder>-<version>"; empty when
// no state folder is known.
std::filesystem::path putBackVerdictNote(const AppLocation& location, std::string_view version);

// Written durably; false, logged, when it cannot be.
bool notePutBackVerdict(const AppLocation& location, std::string_view version);
// True when a plain note lies there.
bool putBackVerdictNoted(const AppLocation& location, std::string_view version);
void removePutBackVerdictNote(const AppLocation& location, std::string_view version);

// The verdict "kept": a trial counts as decided only once this is durably written, beside the
// records or else in the user's state folder, before any step of the keep, and it goes last.
// A watch with neither it nor a put-back verdict is undecided: the next start runs the trial again.
std::filesystem::path keptVerdictFile(const AppLocation& location, std::string_view version);
// False, logged at ERROR, when it could be written nowhere.
bool recordKeptVerdict(const AppLocation& location, std::string_view version);
bool keptVerdictNoted(const AppLocation& location, std::string_view version);
void removeKeptVerdict(const AppLocation& location, std::string_view version);

} // namespace zg::services::selfupdate
