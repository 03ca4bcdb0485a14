#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/system.h"
#include "services/detail/download_impl.h"
#include "services/detail/swap_steps.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "services/progress_roots.h"
#include "services/tree_removal.h"
#include "services/write_probe.h"

#include <unordered_set>

#include <sys/stat.h>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

bool keptNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '(' ||
           c == ')' || c == '-' || c == '.' || c == '_';
}

// A folder an install row names stays that game's, even when it is missing from the disk.
bool claimedByRow(const fs::path& dir, const std::vector<InstallRecord>& rows) {
    const fs::path wanted = dir.lexically_normal();
    for (const auto& row : rows)
        if (row.install_dir.lexically_normal() == wanted) return true;
    return false;
}

bool usableFolder(const fs::path& dir, const std::vector<InstallRecord>& rows) {
    if (claimedByRow(dir, rows)) return false;
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (ec || !fs::exists(status)) return true;
    if (!fs::is_directory(status)) return false;
    return fs::is_empty(dir, ec) && !ec;
}


} // namespace

// The folder name of a new install: the display title reduced to plain characters, else
// the game id's letters and digits.
std::string installFolderName(const std::string& name, const std::string& gameId) {
    std::string kept;
    for (char c : name)
        if (keptNameByte(c)) kept.push_back(c);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.')) kept.pop_back();
    if (!kept.empty()) {
        std::size_t start = 0;
        while (start < kept.size() && (kept[start] == ' ' || kept[start] == '.')) ++start;
        kept = kept.substr(start, 64);
        if (!isSafeRelativePath(kept)) kept.clear();
    }
    if (kept.empty()) {
        for (char c : gameId)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept.push_back(c);
    }
    return kept.empty() ? "game" : kept;
}

// What the install still has to take on disk: chunks are written in place into the staged
// files, so the peak is the new build's files, less what they already hold from an earlier
// try and less the unchanged files that will be hard links to the game's own previous build.
std::uint64_t DownloadManager::Impl::peakSpaceNeeded(const Ctx& ctx, bool linkOwnFiles) {
    const fs::path ownFolder = ctx.installed ? ctx.installed->install_dir.lexically_normal() : fs::path();
    std::uint64_t needed = 0;
    for (const auto& file : ctx.manifest.files) {
        if (auto source = ctx.fileSources.find(file.sha256 + ":" + std::to_string(file.size));
            source != ctx.fileSources.end() && linkOwnFiles && !ownFolder.empty()) {
            const fs::path relative = source->second.lexically_normal().lexically_relative(ownFolder);
            if (!relative.empty() && *relative.begin() != "..") continue;
        }
        struct stat st{};
        const fs::path staged = ctx.staged->filesDir() / pathFromUtf8(file.path);
        const std::uint64_t held =
            ::stat(staged.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512ULL : 0;
        needed += file.size - std::min(file.size, held);
    }
    return needed;
}

Result<void> DownloadManager::Impl::openStagedBuild(Ctx& ctx) {
    std::vector<bool> reused(ctx.manifest.files.size(), false);
    for (std::size_t i = 0; i < reused.size(); ++i) {
        const auto& file = ctx.manifest.files[i];
        reused[i] = ctx.fileSources.contains(file.sha256 + ":" + std::to_string(file.size));
    }
    auto staged = detail::StagedBuild::open(ctx.buildDir, ctx.manifest, reused, ctx.cancel);
    if (!staged) return std::unexpected(staged.error());
    ctx.staged = std::move(*staged);
    return {};
}

Result<void> DownloadManager::Impl::runInstall(const std::shared_ptr<Job>& job) {
    Ctx ctx;
    ctx.job = job;
    {
        std::lock_guard lock(mutex);
        ctx.cancel = job->cancel;
        ctx.parallel = settings.parallelConnections;
    }
    setState(job, JobState::Preparing);
    if (!isSafeGameId(job->gameId)) return std::unexpected(unsafeGameIdError());

    auto resolved = resolveRelease(job->gameId, job->channel);
    if (!resolved) return std::unexpected(resolved.error());
    ctx.release = std::move(resolved->release);
    ctx.platform = std::move(resolved->platform);
    if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());

    auto envelope = fetchManifestEnvelope(api, job->gameId, ctx.release.build_id);
    if (!envelope) return std::unexpected(envelope.error());
    ctx.envelope = std::move(*envelope);

    const auto manifestBytes = base64Decode(ctx.envelope.manifest);
    const auto signature = base64Decode(ctx.envelope.signature);
    if (!manifestBytes || !signature)
        return std::unexpected(Error(Error::Kind::Integrity, "bad_signature", "manifest envelope is not valid base64"));
    std::vector<TrustedKey> keys;
    {
        std::lock_guard lock(mutex);
        keys = trustedKeys;
    }
    auto manifest = verifyManifest(*manifestBytes, *signature, ctx.envelope.key_id, keys);
    if (!manifest) return std::unexpected(manifest.error());
    ctx.manifest = std::move(*manifest);
    if (ctx.manifest.game_id != job->gameId || ctx.manifest.build_id != ctx.release.build_id)
        return std::unexpected(
            Error(Error::Kind::Integrity, "manifest_mismatch", "manifest does not belong to the requested release"));
    if (ctx.manifest.platform != ctx.platform)
        return std::unexpected(Error(Error::Kind::Integrity, "manifest_mismatch", "manifest is for another platform"));

    ctx.chunkBaseUrl = makeChunkBaseUrl(ctx.envelope);
    ctx.chunkToken = ctx.envelope.chunk_token;

    auto installed = db.findInstall(job->gameId);
    if (!installed) return std::unexpected(installed.error());
    ctx.installed = std::move(*installed);
    if (ctx.installed && gameIsRunning(job->gameId)) return std::unexpected(gameRunningError());

    ctx.root = ctx.installed ? ctx.installed->install_dir.parent_path() : libraryRoot();
    if (!ctx.installed) {
        // A first install goes on in the library folder it began in, where its progress is,
        // though the player chose another folder since.
        std::error_code ec;
        for (const auto& root : loadProgressRoots(db))
            if (root != ctx.root.lexically_normal() &&
                fs::is_regular_file(libraryMetaDir(root) / "chunks" / job->gameId / "state", ec)) {
                log(LogLevel::Info, "downloads", "%s goes on in the library folder it began in", job->gameId.c_str());
                ctx.root = root;
                break;
            }
    }
    {
        // A swap of this game interrupted earlier is settled before this run looks at its folders.
        std::error_code ec;
        const fs::path pending = journalPath(ctx.root, job->gameId);
        if (fs::exists(pending, ec)) {
            // An unsettled one keeps this install out: a second folder beside its leftover
            // would leave that one for good.
            if (const std::string why = recoverJournal(pending); !why.empty())
                return std::unexpected(Error(Error::Kind::Io, "recovery_pending",
                                             "An earlier install of this game was cut off and is not settled yet: " +
                                                 why));
        }
    }
    if (ctx.installed) {
        ctx.gameDir = ctx.installed->install_dir;
    } else {
        auto rows = db.loadInstalls();
        if (!rows) return std::unexpected(rows.error());
        const std::string folder = installFolderName(job->name, job->gameId);
        ctx.gameDir = ctx.root / pathFromUtf8(folder);
        if (!usableFolder(ctx.gameDir, *rows)) {
            ctx.gameDir = ctx.root / pathFromUtf8(folder + " (" + job->gameId.substr(0, 8) + ")");
            if (!usableFolder(ctx.gameDir, *rows))
                return std::unexpected(Error(Error::Kind::Io, "target_exists",
                                             "the install folder already exists and is not managed by the launcher"));
        }
    }
    // The journal and records keep these paths as UTF-8 text.
    if (!isUtf8Path(ctx.gameDir))
        return std::unexpected(Error(Error::Kind::Io, "invalid_library_path",
                                     "The library folder's path is not valid UTF-8; choose another library folder"));

    const fs::path meta = libraryMetaDir(ctx.root);
    ctx.chunkDir = meta / "chunks";
    ctx.stagingDir = meta / "staging" / job->gameId;
    ctx.rollbackDir = meta / "rollback" / job->gameId;
    {
        std::error_code ec;
        if (!createFoldersDurable(ctx.chunkDir, ec)) return std::unexpected(ioError("create chunk cache", ec));
    }
    // Every place the commit writes is tried before a byte is fetched: a download never runs
    // to its end only to fail there.
    if (auto writable = checkInstallWritable(db, ctx.root); !writable) return std::unexpected(writable.error());
    {
        std::lock_guard lock(mutex);
        job->snapshot.version = ctx.manifest.version;
        job->snapshot.isUpdate = ctx.installed.has_value();
        job->snapshot.installSize = static_cast<std::int64_t>(ctx.manifest.total_size);
        job->chunkDir = ctx.chunkDir;
        job->stagingDir = ctx.stagingDir;
        job->chunkHashes.clear();
        for (const auto& file : ctx.manifest.files)
            for (const auto& chunk : file.chunks) job->chunkHashes.push_back(chunk.sha256);
    }

    collectLocalSources(db, ctx);
    ctx.buildDir = ctx.chunkDir / job->gameId;
    rememberProgressRoot(db, ctx.root);
    // A whole build an earlier start could not move back beside its progress record goes back
    // before the record is read, so none of its chunks is fetched again.
    if (std::string why = detail::keepStagedBuild(meta, job->gameId, ctx.stagingDir); !why.empty())
        return std::unexpected(Error(Error::Kind::Io, "recovery_pending",
                                     "An earlier install of this game was cut off and is not settled yet: " + why));
    if (auto opened = openStagedBuild(ctx); !opened) return opened;

    std::vector<ManifestChunk> plan;
    {
        std::unordered_set<std::string> seen;
        for (const auto& file : ctx.manifest.files) {
            if (ctx.fileSources.contains(file.sha256 + ":" + std::to_string(file.size))) continue;
            for (const auto& chunk : file.chunks) {
                if (!seen.insert(chunk.sha256).second) continue;
                if (ctx.staged->isDone(*ctx.staged->find(chunk.sha256))) continue;
                if (ctx.chunkSources.contains(chunk.sha256)) continue;
                plan.push_back(chunk);
            }
        }
    }

    std::int64_t toFetch = 0, received = 0;
    for (const auto& chunk : plan) {
        toFetch += static_cast<std::int64_t>(chunk.size);
        received += static_cast<std::int64_t>(ctx.staged->partialBytes(*ctx.staged->find(chunk.sha256)));
    }
    job->bytesToFetch.store(toFetch);
    job->bytesReceived.store(received);
    {
        std::lock_guard lock(mutex);
        job->snapshot.bytesTotal = toFetch;
        job->snapshot.bytesDone = received;
    }

    auto freeSpace = system.freeDiskSpace(ctx.root);
    if (!freeSpace) return std::unexpected(freeSpace.error());
    const std::uint64_t needed = peakSpaceNeeded(ctx, !ctx.installed || !gameIsRunning(job->gameId)) + 67108864ULL;
    if (*freeSpace < needed)
        return std::unexpected(Error(Error::Kind::NoSpace, "no_space",
                                     "Not enough disk space: " + formatBytes(needed) + " needed, " +
                                         formatBytes(*freeSpace) + " free"));

    if (auto r = ctx.staged->prepareFiles(); !r) return r;
    setState(job, JobState::Downloading);
    if (auto r = downloadAll(ctx, plan); !r) return r;
    setState(job, JobState::Verifying);
    auto finished = assembleFiles(ctx);
    if (finished && ctx.cancel.cancelled()) finished = std::unexpected(cancelledError());
    if (finished) {
        setState(job, JobState::Installing);
        finished = commitInstall(ctx);
    }
    std::error_code ec;
    if (!finished) {
        // The whole build was in place; a later run starts from it rather than from nothing.
        if (fs::exists(ctx.stagingDir, ec) && !fs::exists(ctx.staged->filesDir(), ec)) {
            fs::rename(ctx.stagingDir, ctx.staged->filesDir(), ec);
            if (!ec) syncFolder(ctx.buildDir);
        }
        return finished;
    }
    removeTreeOnItsFileSystem(ctx.buildDir, ec);
    return {};
}

} // namespace zg::services
