#pragma once
// The verdict on a trial ("kept" or "put back"): a trial counts as decided only once its verdict
// is durably written, before any step of the keep or the put-back, and the verdict goes last.
// A watch with neither is undecided (its watcher was ended before it decided, or could write
// its decision nowhere): the next start runs the trial again. A verdict is a small plain file
// beside the records, or, where the install's folder refuses it (read-only, an I/O error, no
// permission), in the user's state folder, named by a hash of the records' folder (any bytes)
// and the version. It holds the id of the trial it was written for: one left by an earlier
// install of the same version, or by a keep ended in its last removals, is no verdict on this
// trial.
#include "services/selfupdate/release.h"

#include <filesystem>
#include <string_view>

namespace zg::services::selfupdate {

struct StartWatch;

enum class Verdict { Kept, PutBack };

// ".zg-kept-<version>" or ".zg-put-back-<version>" beside the records.
std::filesystem::path verdictFile(Verdict verdict, const AppLocation& location, std::string_view version);
// "$XDG_STATE_HOME/zenvar-games/{kept,put-back}/<sha256 of the records' folder>-<version>";
// empty when no state folder is known.
std::filesystem::path verdictStateNote(Verdict verdict, const AppLocation& location, std::string_view version);

// The verdict on the trial of `watch`, naming that trial. False, logged at ERROR, when it could
// be written nowhere.
bool recordVerdict(Verdict verdict, const StartWatch& watch);
// True when a plain file, beside the records or in the state folder, holds the verdict on this
// very trial. A watch of an older kind names no trial: any verdict of its version counts.
bool verdictNoted(Verdict verdict, const StartWatch& watch);
// True when any verdict of `version` lies in either place, whichever trial it names.
bool verdictLeft(Verdict verdict, const AppLocation& location, std::string_view version);
void removeVerdict(Verdict verdict, const AppLocation& location, std::string_view version);

} // namespace zg::services::selfupdate
