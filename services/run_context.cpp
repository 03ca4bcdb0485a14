/*
 * Settles what a download needs before its data moves. resolveRelease picks the release and the
 * platform it was found for, fetchManifestEnvelope gets the manifest of a build, and
 * makeChunkBaseUrl says where its chunks are fetched from. collectLocalSources indexes the files
 * of installed games by content, so that data already on disk can be found by hash.
 */
#include "core/log.h"
#include "platform/system.h"
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/host_platform.h"
#include "services/library_files.h"
#include "services/local_db.h"

namespace zg::services {

Result<DownloadManager::Impl::ResolvedRelease> DownloadManager::Impl::resolveRelease(const std::string& gameId,
                                                                                     const std::string& channel) const {
    const std::string host = system.platformId();
    const std::string ch = channel.empty() ? "stable" : channel;
    std::optional<Error> firstNotFound;
    // Candidates are tried in order and NotFound alone moves on to the next. Another error ends
    // the search, so a failed request never leads to a fallback build.
    for (const auto& candidate : platformCandidates(host)) {
        const std::string path = "/games/" + urlEncode(gameId) + "/releases/current?platform=" + urlEncode(candidate) +
                                 "&channel=" + urlEncode(ch);
        auto answer = api.requestSync("GET", path, nullptr, RequestOptions{});
        if (!answer) {
            if (answer.error().kind == Error::Kind::NotFound) {
                // The first candidate's error is the one reported when none has a release.
                if (!firstNotFound) firstNotFound = answer.error();
                continue;
            }
            return std::unexpected(answer.error());
        }
        auto release = model::parseRelease(*answer);
        if (!release) return std::unexpected(release.error());
        // A release that names no platform is accepted; one that names another than the candidate
        // asked for is refused.
        if (!release->platform.empty() && release->platform != candidate)
            return std::unexpected(Error(Error::Kind::Integrity, "release_mismatch", "release is for another platform"));
        if (candidate != host)
            log(LogLevel::Info, "downloads", "%s: no %s build, using %s", gameId.c_str(), host.c_str(), candidate.c_str());
        return ResolvedRelease{std::move(*release), candidate};
    }
    if (firstNotFound) return std::unexpected(*firstNotFound);
    return std::unexpected(Error(Error::Kind::NotFound, "not_found", "no release for this platform"));
}

Result<model::ManifestEnvelope> DownloadManager::Impl::fetchManifestEnvelope(ApiClient& api, const std::string& gameId,
                                                                            const std::string& buildId) {
    auto answer = api.requestSync("GET", "/games/" + urlEncode(gameId) + "/builds/" + urlEncode(buildId) + "/manifest",
                                  nullptr, RequestOptions{});
    if (!answer) return std::unexpected(answer.error());
    return model::parseManifestEnvelope(*answer);
}

// An empty base means the API's own chunk path, and a leading slash a path added to the API's base
// URL. Trailing slashes go, so "/data//" becomes the base URL plus "/data".
std::string DownloadManager::Impl::makeChunkBaseUrl(const model::ManifestEnvelope& envelope) const {
    std::string url;
    if (envelope.chunk_base_url.empty()) url = api.url("/content/chunks");
    else if (envelope.chunk_base_url.front() == '/') url = api.config().baseUrl + envelope.chunk_base_url;
    else url = envelope.chunk_base_url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

void DownloadManager::Impl::collectLocalSources(LocalDb& db, Ctx& ctx) {
    for (const auto& record : db.installs()) {
        const auto manifest = readInstalledManifest(record);
        // An install without a readable manifest offers nothing and does not stop the others.
        if (!manifest) continue;
        const bool own = ctx.job && record.game_id == ctx.job->gameId;
        for (const auto& file : manifest->files) {
            const auto local = record.install_dir / pathFromUtf8(file.path);
            // The game's own previous file wins: it may be hard-linked, another game's only copied.
            const std::string key = file.sha256 + ":" + std::to_string(file.size);
            if (own) ctx.fileSources.insert_or_assign(key, local);
            else ctx.fileSources.try_emplace(key, local);
            std::uint64_t offset = 0;
            // Chunks lie back to back in their file: sizes 4, 6 and 5 give offsets 0, 4 and 10.
            for (const auto& chunk : file.chunks) {
                ctx.chunkSources[chunk.sha256].push_back(ChunkSource{local, offset});
                offset += chunk.size;
            }
        }
    }
}

} // namespace zg::services
