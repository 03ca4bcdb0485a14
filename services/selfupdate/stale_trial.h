#pragma once
// A trial of another version than the one starting: a watch left by a trial cut off (its build
// and its watcher killed, a power cut) after which the install changed hands (a player copied
// a build over the folder, the update was undone some other way). Nothing decides it any more,
// and left there it would hold every later update back for good.
#include "services/selfupdate/release.h"

#include <string_view>

namespace zg::services::selfupdate {

// The first step of a start, under the update lock, once its own version's trial is settled:
// every watch of another version whose trial cannot still be running (no live watcher, the
// build on trial not the one at the install path, no process of the trial left) is settled:
// its update's records and leftovers go (as a keep would remove them), logged, and nothing
// is counted against that version. `runningVersion` is this start's version and
// `runningBuildOnDisk` whether its executable is the file at the install path. A watch that is
// not a plain file, does not read, or names paths outside the install is set aside.
void settleStaleTrials(const AppLocation& location, std::string_view runningVersion, bool runningBuildOnDisk);

} // namespace zg::services::selfupdate
