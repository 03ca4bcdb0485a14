#pragma once
// The verdict on a trial ("kept" or "put back"): a trial counts as decided only once its verdict
// is durably written, before any step of the keep or the put-back, and the verdict goes last.
// A watch with neither is undecided (its watcher was ended before it decided, or could write
// its decision nowhere): the next start runs the trial again. A verdict is an empty plain file
// beside the records, or, where the install's folder refuses it (read-only, an I/O error, no
// permission), in the user's state folder, named by a hash of the records' folder (any bytes)
// and the version.
#include "services/selfupdate/release.h"

#include <filesystem>
#include <string_view>

namespace zg::services::selfupdate {

enum class Verdict { Kept, PutBack };

// ".zg-kept-<version>" or ".zg-put-back-<version>" beside the records.
std::filesystem::path verdictFile(Verdict verdict, const AppLocation& location, std::string_view version);
// "$XDG_STATE_HOME/zenvar-games/{kept,put-back}/<sha256 of the records' folder>-<version>";
// empty when no state folder is known.
std::filesystem::path verdictStateNote(Verdict verdict, const AppLocation& location, std::string_view version);

// False, logged at ERROR, when it could be written nowhere.
bool recordVerdict(Verdict verdict, const AppLocation& location, std::string_view version);
// True when a plain file holds it, beside the records or in the state folder.
bool verdictNoted(Verdict verdict, const AppLocation& location, std::string_view version);
void removeVerdict(Verdict verdict, const AppLocation& location, std::string_view version);

} // namespace zg::services::selfupdate
