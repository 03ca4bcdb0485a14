/*
 * Keeps a small JSON record in the settings table that carries an update from one run to the next,
 * and acts on it at start-up. Each function loads the record, edits it in memory and saves it
 * whole, so a change counts only once it is saved. Installing charges an attempt and clears the
 * staged entry before any file moves; a failed start and a finished update then adjust the
 * per-version counts and failure notes. The staged entry names one build, while counts and notes
 * are kept by version.
 */
#include "services/selfupdate/staged_update.h"
#include "core/json_reader.h"

#include "core/format.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/text.h"
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/record_path.h"

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

// The version becomes part of a folder name that may later be deleted, so an empty one or one with
// a slash is refused: "1.2/x" fails even though it could be a harmless relative path.
bool usableVersion(const std::string& version) {
    return !version.empty() && version.find('/') == std::string::npos && isSafeRelativePath(version);
}

// The staged root must be the prepared folder of that version's own work folder, never a
// path the record could point anywhere else.
bool insideWorkFolder(const fs::path& stagedRoot, const fs::path& workFolder) {
    // Both paths are resolved before they are compared, so links and ".." cannot disguise the
    // location. With work folder /a/w, /a/w/new gives "new" and passes, /a/w itself gives "." and
    // /a/b gives "../b", which both fail. A path that cannot be resolved counts as outside.
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(stagedRoot, ec);
    if (ec) return false;
    const fs::path work = fs::weakly_canonical(workFolder, ec);
    if (ec) return false;
    const fs::path relative = root.lexically_relative(work);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Attempt counts and failed-start notes stay, so forgetting a prepared build does not reset its
// version's history. Erasing a missing key does nothing, but the state must be an object.
void dropStaged(nlohmann::json& state) {
    state.erase("staged_version");
    state.erase("staged_root");
    state.erase("staged_root_bytes");
}

void removeWorkFolder(const Updater& updater, const std::string& version) {
    removeFailedWorkFolder(updater.location(), version);
}

} // namespace

nlohmann::json loadUpdateState(LocalDb& db) {
    const auto text = db.setting(kUpdateStateKey);
    if (!text) return nlohmann::json::object();
    auto parsed = parseJson(*text);
    // Callers index and erase by key straight away, which would throw on an array or a string, so
    // other content is treated as an empty record.
    if (parsed.is_discarded() || !parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

void saveUpdateState(LocalDb& db, const nlohmann::json& state) {
    if (auto saved = db.setSetting(kUpdateStateKey, compactJson(state)); !saved)
        log(LogLevel::Warn, "update", "save state: %s", saved.error().message.c_str());
}

int attemptCount(const nlohmann::json& state, const std::string& version) {
    if (!state.is_object()) return 0;
    auto attempts = state.find("attempts");
    if (attempts == state.end() || !attempts->is_object()) return 0;
    auto count = attempts->find(version);
    if (count == attempts->end() || !count->is_number_integer()) return 0;
    // Unsigned values are handled first, because one above the signed 64-bit range would turn
    // negative if read as signed. A stored 3000000000 comes back as 2147483647 instead of
    // wrapping.
    if (count->is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(count->get<std::uint64_t>(), INT32_MAX));
    return static_cast<int>(std::clamp<std::int64_t>(count->get<std::int64_t>(), INT32_MIN, INT32_MAX));
}

void setAttemptCount(nlohmann::json& state, const std::string& version, int count) {
    auto attempts = state.find("attempts");
    if (attempts == state.end() || !attempts->is_object()) state["attempts"] = nlohmann::json::object();
    state["attempts"][version] = count;
}

fs::path stagedRootOf(const nlohmann::json& state) {
    // The escaped bytes win over the plain text, which may be a damaged form of the path; if they
    // do not unescape, the plain text is used.
    if (const std::string bytes = stringMember(state, "staged_root_bytes"); !bytes.empty())
        if (auto path = unescapePath(bytes)) return *path;
    return fs::path(stringMember(state, "staged_root"));
}

void setStagedRoot(nlohmann::json& state, const fs::path& stagedRoot) {
    state["staged_root"] = stagedRoot.string();
    // Old bytes must go when the new path is valid UTF-8, since reading prefers them and would
    // return the earlier path.
    if (isValidUtf8(stagedRoot.native()))
        state.erase("staged_root_bytes");
    else
        state["staged_root_bytes"] = escapePath(stagedRoot);
}

bool applyStagedUpdate(const Updater& updater, LocalDb& db, const std::vector<std::string>& restartArgs) {
    nlohmann::json state = loadUpdateState(db);
    const std::string version = stringMember(state, "staged_version");
    if (version.empty()) return false;
    if (!usableVersion(version)) {
        // No work folder can be named after it; forget it and touch nothing on disk.
        dropStaged(state);
        saveUpdateState(db, state);
        return false;
    }
    const fs::path stagedRoot = stagedRootOf(state);
    const int count = attemptCount(state, version);
    std::error_code ec;
    // The checks run in order and stop at the first failure, so the disk is looked at only for a
    // version newer than the running one. On refusal the folder removed is derived from the
    // version, not from the recorded path, so a record pointing elsewhere deletes nothing there.
    const bool goAhead = compareVersions(version, updater.currentVersion()) > 0 &&
                         insideWorkFolder(stagedRoot, updateTempDir(updater.location(), version)) &&
                         fs::is_regular_file(fs::status(stagedRoot / updater.location().relativeExe, ec)) &&
                         count <= 3;
    if (!goAhead) {
        dropStaged(state);
        saveUpdateState(db, state);
        removeWorkFolder(updater, version);
        return false;
    }

    // Copied before the count goes up and the entry is dropped, so that restoring it undoes both.
    const nlohmann::json before = state;
    setAttemptCount(state, version, count + 1);
    dropStaged(state);
    // Saved before the install starts: if the process dies midway, the attempt is already counted
    // and the next start does not pick up the same staged entry. With a count of 1, the record now
    // says 2 and names no staged build.
    saveUpdateState(db, state);
    if (auto installed = updater.applyUpdate(stagedRoot, version);
        !installed && installed.error().code == kUpdateFinishedForward) {
        // Not undone but finished: the prepared build is the one installed, and starts.
        log(LogLevel::Warn, "update", "installing the prepared %s failed (%s) and was finished instead", version.c_str(),
            installed.error().message.c_str());
    } else if (!installed) {
        if (installed.error().code == kUpdateBusy || installed.error().code == kUpdateUnfinished) {
            // Another process is moving the launcher's files, or an earlier update is still to
            // be finished: nothing moved here, so this was no attempt, and the prepared build
            // waits for a later start.
            if (installed.error().code == kUpdateBusy)
                log(LogLevel::Info, "update", "the launcher's files are busy; %s is installed at a later start",
                    version.c_str());
            else
                log(LogLevel::Warn, "update", "%s; %s is installed once it is", installed.error().message.c_str(),
                    version.c_str());
            // Puts back the staged entry and the old count, 1 in the example of 2 above, so
            // waiting for a busy install uses up no attempts.
            saveUpdateState(db, before);
            return false;
        }
        log(LogLevel::Error, "update", "installing the prepared %s failed: %s", version.c_str(),
            installed.error().message.c_str());
        // A swap left to undo needs the new files its journal names, which lie in the work folder.
        if (installed.error().code != kUpdateLeftToUndo) removeWorkFolder(updater, version);
        return false;
    }
    std::vector<std::string> args = restartArgs;
    args.push_back("--updated-from");
    // This process is still the old build, so its own version is the one being updated from.
    args.push_back(updater.currentVersion());
    if (auto started = updater.relaunch(std::move(args)); !started) {
        log(LogLevel::Error, "update", "installed %s but could not restart: %s", version.c_str(),
            started.error().message.c_str());
        // The new build is already in place and its staged entry is gone, so this run carries on
        // and a later start does not install it again.
        return false;
    }
    log(LogLevel::Info, "update", "installed prepared %s; restarting", version.c_str());
    return true;
}

bool recordFailedStart(const Updater& updater, LocalDb& db, const std::string& version) {
    // The count is only ever raised here: 1 becomes 3, while 5 stays 5.
    nlohmann::json state = loadUpdateState(db);
    // Never offered again: a newer version has a count of its own.
    setAttemptCount(state, version, std::max(attemptCount(state, version), kAttemptLimit));
    // Indexing a missing key inserts null, so this one test covers both an absent entry and one of
    // the wrong type.
    if (!state["did_not_start"].is_object()) state["did_not_start"] = nlohmann::json::object();
    state["did_not_start"][version] = true;
    if (stringMember(state, "staged_version") == version) dropStaged(state);
    // On disk before the put-back's note, the failure's other record, may go.
    if (auto saved = db.setSettingSynced(kUpdateStateKey, compactJson(state)); !saved) {
        log(LogLevel::Warn, "update", "save state: %s", saved.error().message.c_str());
        return false;
    }
    // Reached only after the synced save succeeded. The version comes from the caller, so it is
    // checked again before a folder is named after it.
    if (usableVersion(version)) removeWorkFolder(updater, version);
    return true;
}

bool didNotStart(const nlohmann::json& state, const std::string& version) {
    const auto noted = state.find("did_not_start");
    // The state is const, so the lookup adds nothing; a missing or malformed note reads as no
    // failure.
    if (noted == state.end() || !noted->is_object()) return false;
    const auto it = noted->find(version);
    return it != noted->end() && it->is_boolean() && it->get<bool>();
}

void finishUpdate(const Updater& updater, LocalDb& db) {
    updater.cleanupUpdate();
    forgetOlderAttempts(updater, db);
}

void forgetOlderAttempts(const Updater& updater, LocalDb& db) {
    nlohmann::json state = loadUpdateState(db);
    auto attempts = state.find("attempts");
    if (attempts != state.end() && attempts->is_object()) {
        for (auto it = attempts->begin(); it != attempts->end();) {
            // The running version's own count goes too. Running 2.1.0 drops 2.0.0 and 2.1.0 but
            // keeps 2.2.0, so a newer version that failed stays remembered. Erasing returns the
            // next position, hence no increment in that branch.
            if (compareVersions(it.key(), updater.currentVersion()) <= 0)
                it = attempts->erase(it);
            else
                ++it;
        }
    }
    if (auto noted = state.find("did_not_start"); noted != state.end() && noted->is_object())
        for (auto it = noted->begin(); it != noted->end();) {
            if (compareVersions(it.key(), updater.currentVersion()) <= 0)
                it = noted->erase(it);
            else
                ++it;
        }
    saveUpdateState(db, state);
}

} // namespace zg::services::selfupdate
