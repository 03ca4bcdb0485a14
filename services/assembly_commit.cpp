#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/sha256.h"
#include "core/text.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/detail/folder_refusal.h"
#include "services/detail/placed_file.h"
#include "services/detail/positioned_io.h"
#include "services/detail/swap_steps.h"
#include "services/library_files.h"
#include "services/tree_removal.h"
#include "services/local_db.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::services {
namespace fs = std::filesystem;
using detail::removeTree;
using detail::renameDurable;
using detail::swapStep;
namespace {

Error io(std::string message) { return Error(Error::Kind::Io, "io_error", std::move(message)); }

bool isInside(const fs::path& file, const fs::path& folder) {
    if (folder.empty()) return false;
    auto f = file.lexically_normal();
    auto d = folder.lexically_normal();
    auto it = f.begin();
    for (auto part = d.begin(); part != d.end(); ++part, ++it) {
        if (part->empty()) continue;
        if (it == f.end() || *it != *part) return false;
    }
    return it != f.end();
}

bool syncPath(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = detail::fileOps().syncFile(fd, file);
    ::close(fd);
    return synced;
}

// Permission bits only: set-id and sticky bits of a downloaded file are never applied. A staged
// file made a link is not followed to whatever it names.
void applyMode(const fs::path& target, std::int32_t mode) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, static_cast<mode_t>(mode) & 0777);
    ::close(fd);
}

std::string installRecordText(const DownloadManager::Impl::Ctx& ctx) {
    nlohmann::json doc = {
        {"v", 1},
        {"game_id", ctx.job->gameId},
        {"build_id", ctx.manifest.build_id},
        {"version", ctx.manifest.version},
        {"channel", ctx.job->channel},
        {"manifest", ctx.envelope.manifest},
        {"signature", ctx.envelope.signature},
        {"key_id", ctx.envelope.key_id},
        {"platform", ctx.platform},
        {"installed_at", formatIsoTime(unixNow())},
    };
    // Read back only when the local database has lost the game's row (the library is found
    // again from these records), so the game keeps its title and folder.
    const std::string name = !ctx.job->name.empty() ? ctx.job->name : ctx.installed ? ctx.installed->name : "";
    if (isValidUtf8(name)) doc["name"] = name;
    doc["folder"] = pathToUtf8(ctx.gameDir.filename());
    return doc.dump();
}

// The file at `path` holds exactly `file`'s bytes, read through a descriptor that refuses a link.
Result<bool> hashesAs(const fs::path& path, const ManifestFile& file, const CancelToken& cancel) {
    detail::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const auto found = detail::placedFileOf(fd.fd);
    if (!found || found->size != file.size) return false;
    auto hash = sha256OfOpenFile(fd.fd, path, cancel);
    if (!hash && hash.error().kind == Error::Kind::Cancelled) return std::unexpected(hash.error());
    return hash && *hash == file.sha256;
}

// Every file of the new build, now in `dir`, is still the one whose bytes were checked: nothing
// took one away or made it a link since. A file assembly noted is looked at, not read: a build
// of tens of gigabytes is not read a second time to be installed. Any other is hashed.
Result<void> checkPlacedFiles(const DownloadManager::Impl::Ctx& ctx, const fs::path& dir) {
    const auto& files = ctx.manifest.files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ManifestFile& file = files[i];
        const fs::path path = dir / pathFromUtf8(file.path);
        bool whole = false;
        if (i < ctx.placed.size() && ctx.placed[i]) {
            const auto now = detail::placedFileAt(path);
            whole = now && *now == *ctx.placed[i] && now->size == file.size;
        } else {
            auto hashed = hashesAs(path, file, ctx.cancel);
            if (!hashed) return std::unexpected(hashed.error());
            whole = *hashed;
        }
        if (!whole) return std::unexpected(io(file.path + " was removed or replaced on disk before it was installed; try again"));
    }
    return {};
}

} // namespace

namespace {

std::optional<std::string> readFromSources(const DownloadManager::Impl::Ctx& ctx, const ManifestChunk& chunk) {
    const auto it = ctx.chunkSources.find(chunk.sha256);
    if (it == ctx.chunkSources.end()) return std::nullopt;
    for (const auto& source : it->second) {
        const int fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string bytes(chunk.size, '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = detail::fileOps().pread(fd, bytes.data() + done, bytes.size() - done, source.offset + done, source.file);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (done == bytes.size() && sha256Hex(bytes) == chunk.sha256) return bytes;
    }
    return std::nullopt;
}

// Runs `step` for 0..count-1 on up to `threads` threads. The error reported is that of the
// first failing index; the others stop at their next item. A raised cancel token stops all.
Result<void> sideBySide(std::size_t count, unsigned threads, const CancelToken& cancel,
                        const std::function<Result<void>(std::size_t)>& step) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorLock;
    std::optional<std::pair<std::size_t, Error>> firstError;
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || stop.load()) return;
            auto r = cancel.cancelled() ? Result<void>(std::unexpected(cancelledError())) : step(i);
            if (!r) {
                std::lock_guard lock(errorLock);
                if (!firstError || firstError->first > i) firstError.emplace(i, r.error());
                stop = true;
                return;
            }
        }
    };
    threads = std::min<unsigned>(std::max(threads, 1u), static_cast<unsigned>(std::max<std::size_t>(count, 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    if (firstError) return std::unexpected(std::move(firstError->second));
    return {};
}

} // namespace

Result<bool> DownloadManager::Impl::placeReusedFile(Ctx& ctx, std::size_t index, bool linkOwnFiles) {
    const ManifestFile& file = ctx.manifest.files[index];
    const auto it = ctx.fileSources.find(file.sha256 + ":" + std::to_string(file.size));
    if (it == ctx.fileSources.end()) return false;
    std::error_code ec;
    const fs::path ownFolder = ctx.installed ? ctx.installed->install_dir : fs::path();
    const fs::path target = ctx.staged->filesDir() / pathFromUtf8(file.path);
    fs::remove(target, ec);
    // A hard link shares the file with its source; only the game's own previous build may be
    // shared, since that folder goes away with the swap, and only while that build is not
    // running (a running game may still write to its files).
    bool placed = false;
    // An installed file made a link is copied from what it names: the new build holds files,
    // never a link to somewhere outside it.
    const bool sourceIsLink = fs::is_symlink(it->second, ec);
    if (linkOwnFiles && !sourceIsLink && isInside(it->second, ownFolder)) {
        fs::create_hard_link(it->second, target, ec);
        placed = !ec;
    }
    if (!placed) {
        fs::copy_file(it->second, target, fs::copy_options::overwrite_existing, ec);
        placed = !ec && syncPath(target);
    }
    if (placed) {
        // Hashed through a descriptor that refuses a link, and noted as the very file hashed.
        detail::Fd opened(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        auto hash = opened.fd >= 0 ? sha256OfOpenFile(opened.fd, target, ctx.cancel)
                                   : Result<std::string>(std::unexpected(io("cannot open " + file.path)));
        if (!hash && hash.error().kind == Error::Kind::Cancelled) return std::unexpected(hash.error());
        if (hash && *hash == file.sha256) {
            ctx.placed[index] = detail::placedFileOf(opened.fd);
            applyMode(target, file.mode);
            return true;
        }
    }
    // Changed since it was installed: built from chunks like any other file.
    fs::remove(target, ec);
    if (file.chunks.empty()) return false;
    if (auto r = ctx.staged->adopt(index); !r) return std::unexpected(r.error());
    return false;
}

Result<void> DownloadManager::Impl::fillPiece(Ctx& ctx, const detail::StagedBuild::Piece& piece) {
    detail::StagedBuild& staged = *ctx.staged;
    if (piece.places.empty() || staged.isDone(piece)) return {};
    if (auto bytes = readFromSources(ctx, piece.chunk)) return staged.place(piece, *bytes);
    ctx.job->bytesToFetch.fetch_add(static_cast<std::int64_t>(piece.chunk.size));
    if (auto r = downloadChunk(ctx, piece.chunk); !r) return r;
    if (!staged.isDone(piece))
        return std::unexpected(Error(Error::Kind::Integrity, "chunk_mismatch", "chunk failed verification"));
    return {};
}

Result<void> DownloadManager::Impl::assembleFiles(Ctx& ctx) {
    if (!ctx.staged)
        if (auto r = openStagedBuild(ctx); !r) return r;
    detail::StagedBuild& staged = *ctx.staged;
    if (auto r = staged.prepareFiles(); !r) return r;
    const bool linkOwnFiles = !ctx.installed || !gameIsRunning(ctx.job->gameId);
    const auto& files = ctx.manifest.files;
    const unsigned threads = verifyThreads();
    ctx.placed.assign(files.size(), std::nullopt);

    // Files taken whole from installed games; one that changed since is built from chunks.
    std::vector<char> placedWhole(files.size(), 0);
    if (auto r = sideBySide(files.size(), threads, ctx.cancel,
                            [&](std::size_t i) -> Result<void> {
                                auto placed = placeReusedFile(ctx, i, linkOwnFiles);
                                if (!placed) return std::unexpected(placed.error());
                                placedWhole[i] = *placed ? 1 : 0;
                                return {};
                            });
        !r)
        return r;
    // Chunks still missing: from installed files, else downloaded now.
    if (auto r = sideBySide(staged.pieces().size(), threads, ctx.cancel,
                            [&](std::size_t i) { return fillPiece(ctx, staged.pieces()[i]); });
        !r) {
        staged.save();
        return r;
    }
    staged.save();
    // Every chunk was checked against the signed list as it was written, and that list covers
    // every byte of each file (the manifest check makes sure), so no file is hashed again.
    if (auto r = staged.syncRemaining(threads, ctx.cancel); !r) return r;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ManifestFile& file = files[i];
        const fs::path target = staged.filesDir() / pathFromUtf8(file.path);
        // A staged file made a link (or anything but a file) meanwhile is not installed as
        // it: the next run replaces it, and fetches what it no longer holds.
        std::error_code kind;
        const auto status = fs::symlink_status(target, kind);
        const bool made = placedWhole[i] || !file.chunks.empty();
        if ((made || fs::exists(status)) && !fs::is_regular_file(status))
            return std::unexpected(io(file.path + " was replaced on disk before it was installed; try again"));
        if (placedWhole[i]) continue;
        if (file.chunks.empty()) {
            const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (out < 0) return std::unexpected(io("cannot create " + file.path));
            const bool synced = detail::fileOps().syncFile(out, target);
            ctx.placed[i] = detail::placedFileOf(out);
            if (::close(out) != 0 || !synced) return std::unexpected(io("cannot write " + file.path));
            applyMode(target, file.mode);
        } else {
            ctx.placed[i] = staged.placedFile(i);
            applyMode(target, file.mode);
        }
    }
    if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());

    // Every folder of the new build holds its entries on disk before the swap relies on them.
    std::error_code ec;
    std::vector<fs::path> folders{staged.filesDir()};
    for (fs::recursive_directory_iterator it(staged.filesDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) syncFolder(*folder);

    removeTreeOnItsFileSystem(ctx.stagingDir, ec);
    if (!createFoldersDurable(ctx.stagingDir.parent_path(), ec)) return std::unexpected(ioError("create staging", ec));
    if (auto err = detail::fileOps().rename(staged.filesDir(), ctx.stagingDir))
        return std::unexpected(ioError("create staging", err));
    syncFolder(ctx.stagingDir.parent_path());
    syncFolder(staged.filesDir().parent_path());
    return {};
}

Result<void> DownloadManager::Impl::writeJournal(Ctx& ctx, const std::string& step, bool hadOld) {
    nlohmann::json doc = {
        {"v", 1},
        {"game_id", ctx.job->gameId},
        {"build_id", ctx.manifest.build_id},
        {"step", step},
        {"had_old", hadOld},
        {"game_dir", pathToUtf8(ctx.gameDir)},
        {"staging_dir", pathToUtf8(ctx.stagingDir)},
        {"rollback_dir", pathToUtf8(ctx.rollbackDir)},
    };
    return detail::writeDurable(journalPath(ctx.root, ctx.job->gameId), doc.dump());
}

Result<void> DownloadManager::Impl::commitInstall(Ctx& ctx) {
    const std::string& gameId = ctx.job->gameId;
    const fs::path j = journalPath(ctx.root, gameId);
    std::error_code ec;

    // A swap of this game left over from an earlier run is settled before a new one starts.
    std::string unsettled;
    if (fs::exists(j, ec)) unsettled = recoverJournal(j, true);
    if (unsettled.empty() && fs::exists(fs::symlink_status(ctx.rollbackDir, ec)))
        unsettled = "a previous version is still set aside in " + pathToUtf8(ctx.rollbackDir) +
                    " (move it away or delete it, then try again)";
    // Restarting mends none of these (a read-only folder stays read-only): the player is told what does.
    if (!unsettled.empty())
        return std::unexpected(Error(Error::Kind::Io, "rollback_pending",
                                     "the previous version of this game is not settled yet: " + unsettled));
    createFoldersDurable(ctx.rollbackDir.parent_path(), ec);
    const bool hadOld = fs::exists(fs::symlink_status(ctx.gameDir, ec));
    // No game starts until the swap has ended.
    const auto swapEnds = markFolderChange(gameId, FolderChange::Swap, hadOld);
    if (!swapEnds) return std::unexpected(gameRunningError());

    // The journal must never say an earlier step than the swap has made: recovery reads the
    // folders by it, and a cut after a move it does not name leaves what it cannot read right.
    // So a write of it that fails stops the swap there and undoes it.
    auto journalFailed = [](const Error& e) {
        log(LogLevel::Error, "downloads", "journal update failed, the swap stops: %s", e.message.c_str());
        return Error(Error::Kind::Io, e.code,
                     "cannot note the install's progress on disk (" + e.message +
                         "); the disk may be full: free some space and try again (what was downloaded is kept)");
    };
    if (auto r = writeJournal(ctx, "begin", hadOld); !r) return std::unexpected(journalFailed(r.error()));
    if (hadOld) {
        if (auto err = renameDurable(ctx.gameDir, ctx.rollbackDir)) {
            detail::removeFileDurable(j);
            return std::unexpected(
                detail::gameFolderRefusal(err, "the game folder is in use (close the game and try again)"));
        }
    }
    if (auto r = writeJournal(ctx, "old_moved", hadOld); !r) {
        // A previous version that cannot be moved back now keeps the journal (still at "begin"),
        // and the next start's recovery puts it back.
        if (hadOld) {
            if (auto back = renameDurable(ctx.rollbackDir, ctx.gameDir)) {
                log(LogLevel::Error, "downloads", "rollback failed, recovery will retry: %s", back.message().c_str());
                return std::unexpected(journalFailed(r.error()));
            }
        }
        detail::removeFileDurable(j);
        return std::unexpected(journalFailed(r.error()));
    }

    if (auto err = renameDurable(ctx.stagingDir, ctx.gameDir)) {
        const std::string m = err.message();
        if (hadOld) {
            if (auto back = renameDurable(ctx.rollbackDir, ctx.gameDir)) {
                log(LogLevel::Error, "downloads", "rollback failed, recovery will retry: %s", back.message().c_str());
                return std::unexpected(Error(Error::Kind::Io, "swap_failed",
                                             "installing failed and the previous version could not be restored yet"));
            }
        }
        detail::removeFileDurable(j);
        return std::unexpected(Error(Error::Kind::Io, "swap_failed", "cannot move the new build into place: " + m));
    }
    const auto movedIn = writeJournal(ctx, "new_moved", hadOld);

    const fs::path record = installRecordPath(ctx.root, gameId);
    std::string previous;
    if (fs::is_regular_file(record, ec)) {
        if (auto text = readFile(record, kMaxManifestBytes)) previous = std::move(*text);
    }

    auto rollback = [&](Error e) -> Result<void> {
        log(LogLevel::Error, "downloads", "commit failed, rolling back: %s", e.message.c_str());
        // The new build goes back beside its progress record: the next try installs it without
        // fetching it again (a file that is no longer right fails the record's check there, and
        // only that file's chunks are fetched). One that cannot move now stays with the
        // journal, for a start that can move it; the previous version, if any, comes back even
        // so: the game keeps a version its row names.
        std::error_code err;
        const bool handedBack = detail::handBackBuild(libraryMetaDir(ctx.root), gameId, ctx.gameDir, err);
        if (hadOld) err = detail::restorePrevious(ctx.root, gameId, ctx.gameDir, ctx.rollbackDir);
        else if (!err && !handedBack) removeTree(ctx.gameDir);
        if (err) {
            log(LogLevel::Error, "downloads", "rollback failed, recovery will retry: %s", err.message().c_str());
        } else if (auto put = detail::restoreSavedRecord(ctx.root, gameId); !put) {
            log(LogLevel::Error, "downloads", "the previous install record is not back yet, recovery will retry: %s",
                put.error().message.c_str());
        } else {
            detail::removeFileDurable(j);
        }
        return std::unexpected(std::move(e));
    };

    // The journal says "old_moved": recovery reads the new build in the game folder right, as
    // the undo below leaves it at any point.
    if (!movedIn) return rollback(journalFailed(movedIn.error()));

    // Nothing the player is told is installed lacks a file or holds a link in its place.
    if (auto r = checkPlacedFiles(ctx, ctx.gameDir); !r) return rollback(r.error());

    // Kept beside the journal, so a restore after a crash puts this record back too.
    if (auto r = detail::writeDurable(savedRecordPath(ctx.root, gameId), previous); !r) return rollback(r.error());
    if (auto r = detail::writeDurable(record, installRecordText(ctx)); !r) return rollback(r.error());

    InstallRecord row;
    row.game_id = gameId;
    row.name = ctx.job->name;
    if (row.name.empty() && ctx.installed) row.name = ctx.installed->name;
    row.build_id = ctx.manifest.build_id;
    row.version = ctx.manifest.version;
    row.executable = ctx.manifest.executable;
    row.working_dir = ctx.manifest.working_dir;
    row.args = ctx.manifest.args;
    row.channel = ctx.job->channel;
    row.install_dir = ctx.gameDir;
    row.size_bytes = static_cast<std::int64_t>(ctx.manifest.total_size);
    row.installed_at = unixNow();
    row.platform = ctx.platform;
    swapStep("database");
    if (auto r = db.saveInstall(row); !r) return rollback(r.error());

    // The row is the commit: a journal still at "new_moved" beside a row naming this build is
    // read by recovery as a swap that reached its end, so a failed write here changes nothing.
    if (auto r = writeJournal(ctx, "committed", hadOld); !r)
        log(LogLevel::Warn, "downloads", "journal update failed after the commit: %s", r.error().message.c_str());
    detail::dropSavedRecord(ctx.root, gameId);
    if (!detail::removeSetAside(ctx.root, gameId, ctx.rollbackDir, ec)) {
        log(LogLevel::Warn, "downloads", "cannot delete the previous version yet (%s); recovery retries",
            ec.message().c_str());
        return {};
    }
    detail::removeFileDurable(j);
    return {};
}

} // namespace zg::services
