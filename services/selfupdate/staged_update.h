#pragma once
// The staged-update record ("launcher.update" in the settings table) and the two start-up
// steps built on it: installing a build prepared by an earlier run, and finishing an update
// in the first run of the new version. Main thread, before the window exists.
#include "services/local_db.h"
#include "services/selfupdate/updater.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zg::services::selfupdate {

inline constexpr const char* kUpdateStateKey = "launcher.update";

// The record as an object; an empty object when it is missing, unreadable or not an object.
nlohmann::json loadUpdateState(LocalDb& db);
// Writes the record compactly; a failure is logged (WARN "save state: ...") and swallowed.
void saveUpdateState(LocalDb& db, const nlohmann::json& state);
// The integer under "attempts" and `version`; 0 for anything else.
int attemptCount(const nlohmann::json& state, const std::string& version);
// Sets the count, making "attempts" an object when it is missing or of another type.
void setAttemptCount(nlohmann::json& state, const std::string& version, int count);

// The staged root of the record: "staged_root", or its bytes escaped in "staged_root_bytes"
// when the path is not UTF-8 text (an install under any folder name).
std::filesystem::path stagedRootOf(const nlohmann::json& state);
void setStagedRoot(nlohmann::json& state, const std::filesystem::path& stagedRoot);

// Installs the staged build and starts it with `restartArgs` + "--updated-from" + the running
// version. True: the new version was started and this process must end now.
bool applyStagedUpdate(const Updater& updater, LocalDb& db, const std::vector<std::string>& restartArgs);

// The update flow downloads a version only while its count is below this.
inline constexpr int kAttemptLimit = 3;

// In the build that was put back: `version` did not start, so it is not offered again and
// its work folder goes. True once that record is on disk (then the put-back's note may go).
bool recordFailedStart(const Updater& updater, LocalDb& db, const std::string& version);
// True when `version` was put back because it did not start (not after failed installs).
bool didNotStart(const nlohmann::json& state, const std::string& version);

// Removes what the previous version left behind and forgets the attempt counts of this
// version and older ones.
void finishUpdate(const Updater& updater, LocalDb& db);
// The second half of finishUpdate alone, for a run whose leftovers its start watcher removes.
void forgetOlderAttempts(const Updater& updater, LocalDb& db);

} // namespace zg::services::selfupdate
