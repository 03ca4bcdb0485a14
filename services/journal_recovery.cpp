#include "core/log.h"
#include "core/json_reader.h"
#include "core/text.h"
#include "services/detail/download_impl.h"
#include "services/detail/swap_steps.h"
#include "services/library_files.h"
#include "services/local_db.h"

#include <nlohmann/json.hpp>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

std::string text(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The previous install record goes back with its version; one that cannot be written now keeps
// its saved copy and the journal, and why is returned, so a later start puts it back.
std::string putSavedRecordBack(const fs::path& root, const std::string& gameId) {
    if (auto put = detail::restoreSavedRecord(root, gameId); !put) {
        log(LogLevel::Warn, "downloads", "recovery: cannot put the install record of %s back yet: %s", gameId.c_str(),
            put.error().message.c_str());
        return "its previous install record cannot be put back (" + put.error().message +
               "); make the library folder writable, then try again";
    }
    return {};
}

} // namespace

std::string DownloadManager::Impl::recoverJournal(const fs::path& f, bool keepStaging) {
    const std::string fileName = pathToUtf8(f.filename());
    auto content = readFile(f, 1048576);
    if (!content) {
        log(LogLevel::Warn, "downloads", "unreadable journal %s", fileName.c_str());
        return "its journal cannot be read";
    }
    const auto doc = parseJson(*content);
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& j = doc.is_object() ? doc : empty;
    const std::string gameId = text(j, "game_id");
    const std::string buildId = text(j, "build_id");
    const std::string step = text(j, "step");
    const std::string gameDirText = text(j, "game_dir");
    const std::string rollbackText = text(j, "rollback_dir");
    const auto hadOldIt = j.find("had_old");
    const bool hadOld = hadOldIt != j.end() && hadOldIt->is_boolean() && hadOldIt->get<bool>();
    if (gameId.empty() || gameDirText.empty() || rollbackText.empty()) {
        log(LogLevel::Warn, "downloads", "malformed journal %s removed", fileName.c_str());
        detail::removeFileDurable(f);
        return {};
    }

    // Everything deleted or moved below is derived from the library the journal lies in
    // and from its game; a journal naming anything else is left for a person to look at.
    const fs::path meta = f.parent_path().parent_path();
    const fs::path root = meta.parent_path();
    auto refuse = [&](const char* why) {
        log(LogLevel::Warn, "downloads", "journal %s kept: %s", fileName.c_str(), why);
        return std::string(why);
    };
    if (f.parent_path().filename() != "journal" || meta.filename() != ".zg") return refuse("not in a library");
    if (!isSafeGameId(gameId) || f.stem().string() != gameId) return refuse("its game id does not match its name");
    if (!isValidUtf8(gameDirText)) return refuse("its game folder is not valid text");
    const fs::path gameDir = pathFromUtf8(gameDirText).lexically_normal();
    const std::string leaf = gameDir.filename().string();
    if (gameDir.parent_path() != root.lexically_normal() || leaf.empty() || leaf == ".zg" || leaf == "." || leaf == "..")
        return refuse("its game folder lies outside its library");

    auto row = db.findInstall(gameId);
    if (!row) return refuse(row.error().message.c_str());
    if (*row && (*row)->install_dir.lexically_normal() != gameDir) return refuse("its game folder is another folder");
    if (!*row) {
        for (const auto& other : db.installs())
            if (other.install_dir.lexically_normal() == gameDir) return refuse("its game folder belongs to another game");
    }

    // A game started from the folder keeps it; the journal waits for a start without it.
    const auto recovering = markFolderChange(gameId, FolderChange::Swap, true);
    if (!recovering) return refuse("the game is running");

    const fs::path rollbackDir = meta / "rollback" / gameId;
    const fs::path stagingDir = meta / "staging" / gameId;
    std::error_code ec;
    const bool gamePresent = fs::exists(fs::symlink_status(gameDir, ec));
    const bool rollbackPresent = fs::exists(fs::symlink_status(rollbackDir, ec));
    // The new build is in the game folder once its staging folder is gone: the rename between
    // them is whole or not made. While the staging folder is there, what the game folder holds
    // is not the new build (a power cut can leave the previous one in both places).
    const bool stagingPresent = fs::exists(fs::symlink_status(stagingDir, ec));
    const bool newBuildIn = gamePresent && !stagingPresent && step != "begin";
    // A write of the journal that failed leaves its step behind the swap; the row naming this
    // build says the swap reached its end.
    const bool rowIsThisBuild = *row && (*row)->build_id == buildId;

    if (step == "committed" || (rowIsThisBuild && (step == "new_moved" || (step == "old_moved" && newBuildIn)))) {
        if (!detail::removeSetAside(root, gameId, rollbackDir, ec)) {
            log(LogLevel::Warn, "downloads", "recovery: cannot delete the previous version of %s yet: %s",
                gameId.c_str(), ec.message().c_str());
            return "its previous version in " + pathToUtf8(rollbackDir) + " cannot be deleted (" + ec.message() +
                   "); make that folder writable, or delete it, then try again";
        }
        detail::dropSavedRecord(root, gameId);
        log(LogLevel::Info, "downloads", "recovery: completed interrupted install of %s", gameId.c_str());
    } else if (rollbackPresent && step == "begin" && gamePresent) {
        // Nothing was moved yet, so the rollback folder is not this swap's previous
        // version; the game folder in place stays.
        if (!detail::removeSetAside(root, gameId, rollbackDir, ec)) {
            log(LogLevel::Warn, "downloads", "recovery: cannot delete a stale previous version of %s yet: %s",
                gameId.c_str(), ec.message().c_str());
            return "an old previous version in " + pathToUtf8(rollbackDir) + " cannot be deleted (" + ec.message() +
                   "); make that folder writable, or delete it, then try again";
        }
        log(LogLevel::Warn, "downloads", "recovery: removed a stale previous version of %s", gameId.c_str());
    } else if (rollbackPresent) {
        // The new build moved in but its row was never written: whole, it goes back beside its
        // progress record before the previous version returns. One that cannot go back now
        // stays where it is with the journal, for a start that can move it: put in the trash
        // for the previous version's return, it would be deleted and fetched again.
        std::error_code notMoved;
        if (newBuildIn && !keepStaging) (void)detail::handBackBuild(meta, gameId, gameDir, notMoved);
        if (notMoved) {
            log(LogLevel::Warn, "downloads", "recovery: cannot move the downloaded build of %s back from %s yet: %s",
                gameId.c_str(), gameDir.c_str(), notMoved.message().c_str());
            return "the build it downloaded is whole in " + gameDirText + " but cannot be moved from there (" +
                   notMoved.message() + "); make the library folder writable, then try again";
        }
        if (auto err = detail::restorePrevious(root, gameId, gameDir, rollbackDir)) {
            log(LogLevel::Error, "downloads", "recovery: cannot restore %s: %s", gameId.c_str(), err.message().c_str());
            return "its previous version cannot be put back into " + gameDirText + " (" + err.message() +
                   "); make the library folder writable, then try again";
        }
        if (std::string why = putSavedRecordBack(root, gameId); !why.empty()) return why;
        log(LogLevel::Info, "downloads", "recovery: restored previous version of %s", gameId.c_str());
    } else if (!hadOld && step != "begin" && !*row) {
        // The new build moved into a folder of its own but its row was never written. Whole
        // as it was assembled, it goes back beside its progress record; without one it goes.
        // One that cannot go back now (the folder read-only or immutable) stays as it is with
        // the journal, for a start that can move it: removed instead, it would lose what the
        // removal reached before it failed, and be fetched again. A removal that fails keeps
        // the journal, so no later install makes a second folder beside what is left, and a
        // later start tries again.
        std::error_code notMoved;
        const bool handedBack = newBuildIn && !keepStaging && detail::handBackBuild(meta, gameId, gameDir, notMoved);
        if (notMoved) {
            log(LogLevel::Warn, "downloads", "recovery: cannot move the downloaded build of %s back from %s yet: %s",
                gameId.c_str(), gameDir.c_str(), notMoved.message().c_str());
            return "the build it downloaded is whole in " + gameDirText + " but cannot be moved from there (" +
                   notMoved.message() + "); the folder may be read-only or immutable: make it writable, then try again";
        }
        if (!handedBack && !detail::removeTreeChecked(gameDir, ec)) {
            log(LogLevel::Error, "downloads", "recovery: cannot remove the incomplete install of %s in %s: %s",
                gameId.c_str(), gameDir.c_str(), ec.message().c_str());
            return "what an interrupted install left in " + gameDirText + " cannot be deleted (" + ec.message() +
                   "); make that folder writable, or delete it, then try again";
        }
        if (!handedBack) log(LogLevel::Info, "downloads", "recovery: removed incomplete install of %s", gameId.c_str());
        if (std::string why = putSavedRecordBack(root, gameId); !why.empty()) return why;
    } else {
        if (std::string why = putSavedRecordBack(root, gameId); !why.empty()) return why;
    }
    if (!keepStaging)
        if (std::string why = detail::keepStagedBuild(meta, gameId, stagingDir); !why.empty()) return why;
    detail::removeFileDurable(f);
    return {};
}

} // namespace zg::services
