#pragma once
// The verdict "put back" of a trial: recorded first, then the swap undone under the update
// lock with a journal of its own, and a note left of the version that failed.
#include "services/selfupdate/file_ops.h"
#include "services/selfupdate/watch_record.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zg::services::selfupdate {

// Moves the new files back into the staged root and the set-aside ones back into place, last
// moved first; a failed move is logged and the rest still go back. The first failure.
std::error_code undoSwap(const StartWatch& watch, FileOps& files);

// What became of a build on trial that is put back, as the player is told it (a note and a
// journal hold its text); Unknown where a start decides with no more than a verdict.
enum class FailedStart { Unknown, DidNotStart, DidNotAnswer, Crashed };
// "", "did not start", "did not answer", "crashed".
std::string_view failedStartText(FailedStart why);
FailedStart failedStartFromText(std::string_view text);

enum class PutBackResult {
    Done,
    Busy,        // another process held the swap lock past the wait; nothing moved
    Unwritable,  // the folder refused a step: the watch (and journal) stay for a later start
    // An older copy the put-back needs is gone (a cleaner, a player removing "backups"):
    // nothing moved, and the new build stays whole. The caller keeps it.
    CopiesGone,
};

// The verdict "put back" carried out: the verdict recorded first (a start that finds the watch
// then puts back too, whatever ends this process), then under the swap lock (waited
// for, unless the caller holds it) a journal of the put-back is written before the first
// move, the swap undone, then the watch, the journal and the work folder with the new build's
// files removed. What each file needs comes from the watch's record of what the swap did.
PutBackResult putBackTrial(const StartWatch& watch, FileOps& files, bool swapLockHeld = false,
                           FailedStart why = FailedStart::Unknown);

// The work folder of `version` removed (a finished put-back's last step, a failed or dropped
// update): never through a link at its name, nor into a file system mounted inside.
void removeFailedWorkFolder(const AppLocation& location, std::string_view version);

// The note a finished put-back leaves beside the records: `version` failed. Whichever start
// then holds the profile records it and tells the player, even when starts at the same moment
// left the build that was told on its command line without the profile.
// The note holds what became of the build (its text; empty when unknown, as an older build's).
std::filesystem::path failedNote(const AppLocation& location, std::string_view version);
void leaveFailedNote(const AppLocation& location, std::string_view version, FailedStart why = FailedStart::Unknown);
FailedStart failedNoteReason(const AppLocation& location, std::string_view version);
// The versions noted, each a name that reads as a version. A note stays until its failure is
// in the launcher's database: the start that read it may end before recording it (it lost the
// profile, or could not open the data). A note naming `runningVersion` is no failure of an
// update to it (that build runs) and is left out.
std::vector<std::string> failedNotes(const AppLocation& location, std::string_view runningVersion = {});
void forgetFailedNote(const AppLocation& location, std::string_view version);

} // namespace zg::services::selfupdate
