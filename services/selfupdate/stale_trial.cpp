#include "services/selfupdate/stale_trial.h"

#include "core/log.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/verdict_note.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

// The build on trial is not at the install path: the build that starts is the file there and
// of another version (a build copied over the folder, even into the same files), or the file the
// swap put at the executable's path is there no longer (by its id; an older watch names none).
bool buildOnTrialGone(const StartWatch& watch, std::string_view runningVersion, bool runningBuildOnDisk) {
    if (runningBuildOnDisk && runningVersion != watch.version) return true;
    const auto exe = std::ranges::find_if(watch.files, [&](const SwappedFile& f) {
        return f.relative.lexically_normal() == watch.location.relativeExe.lexically_normal();
    });
    if (exe == watch.files.end() || exe->id.inode == 0) return false;
    const FileId there = fileIdAt(watch.location.root / watch.location.relativeExe);
    return there.device != exe->id.device || there.inode != exe->id.inode;
}

void settleStaleTrial(const AppLocation& location, const std::string& version, std::string_view runningVersion,
                      bool runningBuildOnDisk) {
    const fs::path file = startWatchFile(location, version);
    if (!workFolderIsAFolder(file)) {
        setAsideStartWatch(file);
        return;
    }
    if (trialOn(location, version)) return;  // its watcher decides
    const RecordText text = readRecord(file, kMaxWatchBytes);
    if (text.state == RecordText::State::NotPlain) {
        setRecordAside(file, "is not a plain file of its size");
        return;
    }
    if (text.state != RecordText::State::Read) return;
    const std::optional<StartWatch> watch = readStartWatch(file);
    if (!watch) {
        setRecordAside(file, "does not read as a watch");
        return;
    }
    if (!startWatchStaysInside(file, *watch) || watch->location.root != location.root) {
        setAsideStartWatch(file);
        return;
    }
    if (trialProcessRuns(*watch)) return;
    // Judged failed, and its watcher ended while putting it back before it could note that in a
    // journal: the previous build, whose executable moves back first, runs among files of the
    // one on trial. That trial is not over: its put-back is to finish.
    if (runningVersion == watch->previousVersion && verdictNoted(Verdict::PutBack, *watch)) {
        finishCutShortPutBack(*watch, realFileOps());
        return;
    }
    if (!buildOnTrialGone(*watch, runningVersion, runningBuildOnDisk)) return;
    log(LogLevel::Warn, "update",
        "the trial of %s is over: that build is no longer in the install and nothing of its trial runs; its records "
        "are removed",
        version.c_str());
    // The copies its swap set aside go too, unless another update is unfinished: they may be
    // at the names that update's way back needs.
    const std::vector<std::string> watched = watchedVersions(location);
    std::error_code ec;
    const bool anotherUnfinished =
        fs::symlink_status(swapJournalPath(location), ec).type() != fs::file_type::not_found ||
        std::ranges::any_of(watched, [&](const std::string& other) { return other != version; });
    removeTrialLeftovers(*watch, realFileOps(), !anotherUnfinished);
    std::error_code ignored;
    fs::remove(startedMarker(location, version), ignored);
    removeVerdict(Verdict::Kept, location, version);
    removeVerdict(Verdict::PutBack, location, version);
}

} // namespace

void settleStaleTrials(const AppLocation& location, std::string_view runningVersion, bool runningBuildOnDisk) {
    for (const std::string& version : watchedVersions(location))
        if (version != runningVersion) settleStaleTrial(location, version, runningVersion, runningBuildOnDisk);
}

} // namespace zg::services::selfupdate
