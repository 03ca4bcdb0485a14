// Publishing builds: a build machine asks which of its chunks the platform lacks, sends those,
// then describes the build's files; the platform checks every file against the chunks it holds
// and signs the manifest with its own key, so launchers verify uploaded builds like any other.
#include "tools/platform-server/builds.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_routes.h"
#include "tools/platform-server/game_releases.h"

#include "core/encoding.h"
#include "core/random.h"
#include "core/sha256.h"
#include "core/text.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

namespace zg::tools {

namespace {

// 4194304 bytes. The limit applies to the body of one uploaded chunk and to the chunk_size a build
// may declare; the error texts repeat the number, so change them together.
constexpr std::size_t kMaxChunkSize = 4u << 20;
constexpr std::size_t kMaxFiles = 100000;
constexpr std::size_t kMaxChunksAsked = 200000;
// The LL suffix matters: 256 << 30 is 274877906944, which does not fit a 32-bit int.
constexpr long long kMaxTotalSize = 256LL << 30;

// Upper-case digits are refused so that a chunk has exactly one name. The name also becomes a file
// name in chunkDir, and with only these characters it cannot hold a separator or a dot.
bool isSha256Hex(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isVersionText(const std::string& version) {
    if (version.empty() || version.size() > 64) return false;
    for (char c : version)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+' || c == '_'))
            return false;
    return true;
}

// The first hyphen splits the word: linux-x64 becomes "linux" and "x64". Words such as "-x64" and
// "linux-" are refused because one half would be empty. Only the second half is checked with "_"
// as an extra character.
bool isPlatformWord(const std::string& id) {
    std::size_t hyphen = id.find('-');
    if (id.size() > 32 || hyphen == std::string::npos || hyphen == 0 || hyphen + 1 == id.size()) return false;
    return lowerAlnumOr(std::string_view(id).substr(0, hyphen), "") && lowerAlnumOr(std::string_view(id).substr(hyphen + 1), "_");
}

// Both tests are needed. A chunk that only another game sent counts as missing here even though
// its bytes are in memory, so each game has to send its own. The second test lets checkFiles read
// the bytes with at() without a throw.
bool holdsChunk(const Context& ctx, const std::string& gameId, const std::string& hash) {
    auto game = ctx.builds->gameChunks.find(gameId);
    return game != ctx.builds->gameChunks.end() && game->second.count(hash) && ctx.builds->chunks.count(hash);
}

// The chunks some build of `gameId` names.
std::set<std::string> chunksInBuilds(const Builds& builds, const std::string& gameId) {
    // A set, because builds often share chunks and a build can name the same chunk twice.
    std::set<std::string> named;
    for (const DemoBuild& b : builds.builds)
        if (b.gameId == gameId) named.insert(b.chunkHashes.begin(), b.chunkHashes.end());
    return named;
}

// What the game's publishers sent since its last build leaves their quota: the build names it
// now, or it is dropped.
void releasePendingUploads(Builds& builds, const std::string& gameId) {
    auto game = builds.pendingUploads.find(gameId);
    if (game == builds.pendingUploads.end()) return;
    // This covers every account that sent chunks for the game, not just the one that makes the
    // build. Each entry carries its account and size, so exactly what putChunk added is taken off
    // again.
    for (const auto& [hash, pending] : game->second) {
        Builds::PendingTotal& total = builds.pendingByAccount[pending.account];
        total.bytes -= pending.size;
        total.chunks -= 1;
        // Accounts with nothing pending leave the map. With 3 chunks pending, 2 of them for this
        // game, the count goes 3, 2, 1 and the entry stays. total must not be used after the
        // erase.
        if (total.chunks == 0) builds.pendingByAccount.erase(pending.account);
    }
    // Erased last, since the loop reads its entries.
    builds.pendingUploads.erase(game);
}

// Once a build is made, what the game's publishers sent for it and no build names is dropped:
// an upload that stopped half way, or chunks of files that left the build. A chunk goes from
// memory and disk only when no build and no other game's uploads hold it.
void dropUnreferencedChunks(Builds& builds, const std::string& gameId) {
    // Comes before the early return, so the quota is given back even if the game has no chunk set.
    releasePendingUploads(builds, gameId);
    auto game = builds.gameChunks.find(gameId);
    if (game == builds.gameChunks.end()) return;
    // The new build must already be in builds.builds at this point, otherwise its own chunks would
    // look unreferenced and be dropped.
    const std::set<std::string> named = chunksInBuilds(builds, gameId);
    std::vector<std::string> dropped;
    for (auto it = game->second.begin(); it != game->second.end();) {
        if (named.count(*it)) {
            ++it;
            continue;
        }
        // The name is copied before the erase, which destroys the set's element.
        dropped.push_back(*it);
        it = game->second.erase(it);
    }
    for (const std::string& hash : dropped) {
        // This game's set has already let go of the chunk, so a hit in gameChunks now means
        // another game. The builds are searched as well, whichever game they belong to.
        bool held = false;
        for (const auto& [other, hashes] : builds.gameChunks) held = held || hashes.count(hash);
        for (const DemoBuild& b : builds.builds)
            held = held || std::find(b.chunkHashes.begin(), b.chunkHashes.end(), hash) != b.chunkHashes.end();
        if (held) continue;
        builds.chunks.erase(hash);
        if (!builds.chunkDir.empty()) {
            // A failed delete is ignored. The file is then left without a chunk in memory, and
            // restoreUploadedBuilds removes such files when it next goes through the folder.
            std::error_code ec;
            std::filesystem::remove(builds.chunkDir / hash, ec);
        }
    }
}

HttpResponse missingChunks(Context& ctx, const HttpRequest& req) {
    // The body is parsed and its outer shape checked before the lock, so a large list does not
    // hold up other requests during parsing.
    nlohmann::json body = req.jsonBody();
    if (!body.is_object() || !body.contains("chunks") || !body["chunks"].is_array())
        return fieldError("chunks", "Send the SHA-256 names of the build's chunks as a list.");
    if (body["chunks"].size() > kMaxChunksAsked) return fieldError("chunks", "Ask about at most 200000 chunks at once.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requirePublisher(ctx, req, req.param(0));
    if (!who) return who.error();
    nlohmann::json missing = nlohmann::json::array();
    std::set<std::string> seen;
    for (const auto& c : body["chunks"]) {
        std::string hash = c.is_string() ? c.get<std::string>() : "";
        if (!isSha256Hex(hash)) return fieldError("chunks", "Each chunk is named by 64 lower-case hex digits.");
        // Each name is reported at most once, in the order asked. For the list A, A, B with B
        // already held, the answer is just A.
        if (seen.insert(hash).second && !holdsChunk(ctx, req.param(0), hash)) missing.push_back(hash);
    }
    return HttpResponse::json(200, {{"missing", missing}});
}

HttpResponse putChunk(Context& ctx, const HttpRequest& req) {
    const std::string& hash = req.param(1);
    if (!isSha256Hex(hash)) return HttpResponse::error(400, "invalid_request", "A chunk is named by 64 lower-case hex digits.");
    if (req.body.size() > kMaxChunkSize)
        return HttpResponse::error(413, "payload_too_large", "A chunk holds at most 4194304 bytes.");
    if (req.body.empty()) return HttpResponse::error(400, "invalid_request", "A chunk holds at least one byte.");
    // Hashed before the lock: chunks are large and other requests should not wait on this.
    if (zg::sha256Hex(std::string_view(req.body)) != hash)
        return HttpResponse::error(400, "chunk_mismatch", "The chunk's bytes do not have the SHA-256 it is named by.");
    // From here on the quota check, the write and the bookkeeping run under one lock, so two
    // uploads by the same account cannot both take the last free place.
    std::lock_guard lock(ctx.store.mutex);
    auto who = requirePublisher(ctx, req, req.param(0));
    if (!who) return who.error();
    Builds& builds = *ctx.builds;
    // The index operator creates an empty set for a game's first chunk.
    const auto& sent = builds.gameChunks[req.param(0)];
    // Fresh means new to this game. Sending a chunk again costs no quota, but one whose bytes
    // another game already brought in is still charged here.
    const bool fresh = !sent.count(hash);
    // One quota per account, whatever game the chunks are for: games cost nothing to make.
    const auto account = builds.pendingByAccount.find(who->account);
    // An account without an entry has nothing pending, so it starts from zero totals.
    const Builds::PendingTotal held =
        fresh && account != builds.pendingByAccount.end() ? account->second : Builds::PendingTotal{};
    // The quota may be filled exactly. With a limit of 10 chunks and 9 pending, 9 + 1 passes; with
    // 10 pending, 10 + 1 is refused. A repeated chunk skips this check, so a retry works even when
    // the quota is full.
    if (fresh && (held.bytes + req.body.size() > ctx.options.uploadQuotaBytes ||
                  held.chunks + 1 > ctx.options.uploadQuotaChunks))
        return HttpResponse::error(413, "quota_exceeded",
                                   "Your uploaded chunks that no build names yet hold " +
                                       std::to_string(ctx.options.uploadQuotaBytes) + " bytes and " +
                                       std::to_string(ctx.options.uploadQuotaChunks) +
                                       " chunks at most: make a build of what was sent first.");
    // Bytes that are already in memory are not written again, whichever game sent them.
    if (!builds.chunks.count(hash)) {
        if (!builds.chunkDir.empty()) {
            // The result of creating the folder is not looked at here: without a folder the write
            // below fails and answers 507.
            std::error_code ec;
            std::filesystem::create_directories(builds.chunkDir, ec);
            std::filesystem::permissions(builds.chunkDir, std::filesystem::perms::owner_all, ec);
            const std::filesystem::path target = builds.chunkDir / hash;
            // The bytes go to a .part file that is renamed once complete, so an interrupted write
            // never leaves a short file under a chunk's real name.
            const std::filesystem::path part = builds.chunkDir / (hash + ".part");
            {
                // The inner block closes the file before the rename.
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                out.write(req.body.data(), static_cast<std::streamsize>(req.body.size()));
                // Flushing first brings out errors such as a full disk, which buffering could
                // otherwise hide from the test on the next line.
                out.flush();
                if (!out) return HttpResponse::error(507, "insufficient_storage", "The platform could not store the chunk.");
            }
            std::filesystem::rename(part, target, ec);
            if (ec) return HttpResponse::error(507, "insufficient_storage", "The platform could not store the chunk.");
        }
        // Memory is filled only after the disk write succeeded. A failed write leaves the chunk
        // unknown, so the client can simply send it again.
        builds.chunks.emplace(hash, req.body);
    }
    builds.gameChunks[req.param(0)].insert(hash);
    if (fresh) {
        // The account and size are kept per chunk so that releasePendingUploads can undo this
        // charge later, when the request is long gone.
        builds.pendingUploads[req.param(0)][hash] = {who->account, req.body.size()};
        Builds::PendingTotal& total = builds.pendingByAccount[who->account];
        total.bytes += req.body.size();
        total.chunks += 1;
    }
    return HttpResponse::json(201, {{"sha256", hash}, {"size", req.body.size()}});
}

using Refusal = std::optional<HttpResponse>;

// The files of a new build, checked against the chunks the game holds; fills the manifest's
// file list, the chunk names in order and the total size.
Refusal checkFiles(Context& ctx, const std::string& gameId, const nlohmann::json& files, std::size_t chunkSize,
                   nlohmann::json& fileList, std::vector<std::string>& hashes, long long& totalSize) {
    if (!files.is_array() || files.empty() || files.size() > kMaxFiles)
        return fieldError("files", "A build has 1-100000 files.");
    // Both sets hold lower-case paths: paths the files themselves, folders every folder above
    // them. They are compared once all files are read.
    std::set<std::string> paths, folders;
    for (const auto& f : files) {
        const std::string path = textOf(f, "path");
        const std::string at = "\"" + path + "\": ";
        if (!f.is_object() || !zg::isSafeRelativePath(path))
            return fieldError("files", at + "each path is relative, \"/\"-separated and stays inside the build.");
        // "Data/a.bin" and "data/A.bin" count as the same path, because on a file system that
        // ignores case one would overwrite the other.
        std::string folded = zg::toLower(path);
        if (!paths.insert(folded).second) return fieldError("files", at + "two files have this path.");
        // Adds each parent folder: "data/maps/a.bin" gives "data" and "data/maps".
        for (std::size_t slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1))
            folders.insert(folded.substr(0, slash));
        auto size = integerOf(f, "size");
        const std::string sha = textOf(f, "sha256");
        auto mode = integerOf(f, "mode");
        if (!size || *size < 0) return fieldError("files", at + "the size is a whole number of bytes.");
        if (!isSha256Hex(sha)) return fieldError("files", at + "the SHA-256 is 64 lower-case hex digits.");
        // Set-uid, set-gid and sticky bits have no place in a game: a signed manifest never carries them.
        if (f.contains("mode") && (!mode || *mode < 0 || *mode > 0777))
            return fieldError("files", at + "the mode is 0-511 (0777): no set-uid, set-gid or sticky bit.");
        const nlohmann::json& chunks = field(f, "chunks");
        if (!chunks.is_array()) return fieldError("files", at + "list the file's chunks.");
        // The file's hash is built up chunk by chunk in the listed order, so the file is never
        // joined in memory, and chunks in the wrong order fail the comparison below.
        zg::Sha256 whole;
        long long sum = 0;
        nlohmann::json chunkList = nlohmann::json::array();
        for (const auto& c : chunks) {
            const std::string hash = textOf(c, "sha256");
            if (!isSha256Hex(hash) || !holdsChunk(ctx, gameId, hash))
                return fieldError("files", at + "the chunk " + hash + " has not been uploaded.");
            const std::string& bytes = ctx.builds->chunks.at(hash);
            // The declared size must match the stored bytes, and chunk_size is only an upper
            // limit: a shorter chunk may stand anywhere in a file, not just at its end.
            auto declared = integerOf(c, "size");
            if (!declared || *declared != static_cast<long long>(bytes.size()) || bytes.size() > chunkSize)
                return fieldError("files", at + "the chunk " + hash + " does not have the size given.");
            whole.update(zg::asBytes(bytes));
            sum += static_cast<long long>(bytes.size());
            // Repeats are kept. A chunk used twice appears twice here and counts twice in the
            // size, because the total is that of the unpacked files.
            hashes.push_back(hash);
            chunkList.push_back({{"sha256", hash}, {"size", bytes.size()}});
        }
        // An empty file passes with an empty chunk list and size 0, as long as its sha256 is the
        // hash of no bytes.
        if (sum != *size) return fieldError("files", at + "its chunks do not add up to its size.");
        zg::Sha256Digest digest = whole.final();
        if (zg::toHex(zg::ByteSpan(digest.data(), digest.size())) != sha)
            return fieldError("files", at + "its chunks do not have the file's SHA-256.");
        totalSize += sum;
        // Tested after each file, so an oversized list stops early instead of being hashed to its
        // end.
        if (totalSize > kMaxTotalSize) return fieldError("files", "A build holds at most 256 GiB.");
        // The entry is put together from the checked values, so other fields a client sends do not
        // reach the signed manifest. The path keeps its original case. Without a mode the file
        // gets 420, which is 0644.
        fileList.push_back({{"path", path}, {"sha256", sha}, {"size", sum}, {"mode", mode.value_or(420)}, {"chunks", chunkList}});
    }
    // This waits until all files are read, because "data" may be listed before or after
    // "data/a.bin".
    for (const std::string& folder : folders)
        if (paths.count(folder)) return fieldError("files", "\"" + folder + "\": a file cannot also be a folder.");
    return std::nullopt;
}

nlohmann::json uploadedBuildRecord(const Context& ctx, const DemoBuild& build, std::size_t files) {
    return {{"id", build.buildId},
            {"version", build.version},
            {"platform", build.platform},
            {"key_id", ctx.builds->key ? ctx.builds->key->keyId() : std::string()},
            {"created_at", build.releasedAt},
            {"total_size", build.totalSize},
            {"file_count", files}};
}

// The caller must hold ctx.store.mutex and must have settled who may publish. Every check comes
// before the first change to the builds or the store, so a refused request leaves no partial build
// behind.
HttpResponse createBuildLocked(Context& ctx, const std::string& gameId, const nlohmann::json& body, const Publisher& who) {
    const std::string version = trimmed(textOf(body, "version"));
    const std::string platform = textOf(body, "platform");
    const std::string executable = textOf(body, "executable");
    const std::string workingDir = textOf(body, "working_dir");
    if (!isVersionText(version)) return fieldError("version", "The version is 1-64 characters of letters, digits, ., -, + and _.");
    if (!isPlatformWord(platform)) return fieldError("platform", "Name a platform such as linux-x64.");
    auto chunkSize = integerOf(body, "chunk_size");
    if (!chunkSize || *chunkSize < 1 || *chunkSize > static_cast<std::int64_t>(kMaxChunkSize))
        return fieldError("chunk_size", "The chunk size is 1-4194304 bytes.");
    // An empty working folder is allowed and goes into the manifest as it is.
    if (!workingDir.empty() && !zg::isSafeRelativePath(workingDir))
        return fieldError("working_dir", "The working folder is a relative path inside the build.");
    nlohmann::json args = nlohmann::json::array();
    if (body.contains("args")) {
        if (!body["args"].is_array()) return fieldError("args", "Send the arguments as a list of texts.");
        for (const auto& a : body["args"]) {
            if (!a.is_string()) return fieldError("args", "Send the arguments as a list of texts.");
            args.push_back(a);
        }
    }
    // Version and platform together must be new within the game: 1.2.0 for linux-x64 does not
    // stand in the way of 1.2.0 for another platform.
    for (const DemoBuild* b : buildsOf(ctx, gameId))
        if (b->version == version && b->platform == platform)
            return HttpResponse::error(409, "conflict", "version: Build " + version + " for " + platform + " already exists.");
    nlohmann::json fileList = nlohmann::json::array();
    std::vector<std::string> hashes;
    long long totalSize = 0;
    if (auto refused = checkFiles(ctx, gameId, body["files"], static_cast<std::size_t>(*chunkSize), fileList, hashes, totalSize))
        return *refused;
    // The comparison is exact, including case, although duplicate paths were detected without
    // regard to case.
    bool hasExecutable = false;
    for (const auto& f : fileList) hasExecutable = hasExecutable || f["path"] == executable;
    if (!hasExecutable) return fieldError("executable", "The executable must be one of the build's files.");
    const std::string random = zg::randomHex(8);
    // 8 random bytes make 16 hex digits. Any other length means no usable random name came back,
    // and ids could then collide.
    if (random.size() != 16) return HttpResponse::error(500, "internal", "The server could not name the build.");
    // This id is random, whereas makeBuild derives its id from the content.
    nlohmann::json manifest = {{"format", 1},
                               {"game_id", gameId},
                               {"build_id", "b_" + random},
                               {"version", version},
                               {"platform", platform},
                               {"created_at", isoNow()},
                               {"executable", executable},
                               {"working_dir", workingDir},
                               {"args", args},
                               {"total_size", totalSize},
                               {"chunk_size", *chunkSize},
                               {"files", fileList}};
    // The reference points into the list of builds. It stays good below because nothing there adds
    // or removes a build.
    const DemoBuild& build = addUploadedBuild(*ctx.builds, manifest, hashes, totalSize);
    dropUnreferencedChunks(*ctx.builds, gameId);
    // The manifest is stored as the exact text that was signed, so restoreUploadedBuilds can sign
    // the same bytes after a restart.
    arrayAt(devState(ctx), "uploaded_builds").push_back({{"game_id", gameId}, {"build_id", build.buildId}, {"manifest", build.manifest}});
    recordAuditBy(ctx, who, "build.upload", "game", gameId,
                  {{"build_id", build.buildId}, {"version", version}, {"platform", platform}, {"total_size", totalSize}});
    // One save covers both the stored manifest and the audit entry.
    ctx.store.save();
    return HttpResponse::json(201, uploadedBuildRecord(ctx, build, fileList.size()));
}

HttpResponse createBuild(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::lock_guard lock(ctx.store.mutex);
    // The publisher is checked under the lock and then handed on, so the audit entry names the
    // account that passed this check.
    auto who = requirePublisher(ctx, req, req.param(0));
    if (!who) return who.error();
    return createBuildLocked(ctx, req.param(0), body, *who);
}

// A chunk of a build the server makes itself (see controlPublishBuild).
std::optional<HttpResponse> storeChunkLocked(Context& ctx, const std::string& gameId, const std::string& bytes) {
    // The caller holds the store's lock. Unlike putChunk, this charges no account and records
    // nothing as pending, so releasePendingUploads has nothing to give back for these chunks.
    const std::string hash = zg::sha256Hex(std::string_view(bytes));
    Builds& builds = *ctx.builds;
    if (!builds.chunks.count(hash)) {
        if (!builds.chunkDir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(builds.chunkDir, ec);
            std::ofstream out(builds.chunkDir / hash, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) return HttpResponse::error(507, "insufficient_storage", "The platform could not store the chunk.");
        }
        builds.chunks.emplace(hash, bytes);
    }
    builds.gameChunks[gameId].insert(hash);
    return std::nullopt;
}

} // namespace

// Makes a small build of two files from the demo program and, if a channel is named, a release of
// it. The lock is taken once here, which is why the helpers it calls are the ones that expect it
// to be held already.
HttpResponse controlPublishBuild(Context& ctx, const nlohmann::json& body) {
    std::lock_guard lock(ctx.store.mutex);
    const std::string& program = ctx.builds->demoProgram;
    const std::string gameId = textOf(body, "game_id");
    const nlohmann::json* listing = findDevGame(ctx, gameId);
    if (!listing) return HttpResponse::error(404, "not_found", "game_id: no studio runs such a game.");
    const std::string version = textOf(body, "version");
    // A listing without a slug uses the game id as the program's file name.
    const std::string exe = "bin/" + listing->value("slug", gameId);
    const std::string notes = listing->value("name", "") + " " + version + "\n";
    constexpr std::size_t kChunk = 64 * 1024;
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [path, bytes, mode] : {std::tuple<std::string, std::string, int>{exe, program, 493},
                                           std::tuple<std::string, std::string, int>{"data/version.txt", notes, 420}}) {
        nlohmann::json chunks = nlohmann::json::array();
        // A program of 150000 bytes gives pieces of 65536, 65536 and 18928 bytes. Empty contents
        // give no pieces and an empty chunk list.
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const std::string piece = bytes.substr(at, kChunk);
            // The pieces must be stored before createBuildLocked runs, since checkFiles refuses
            // chunks the game does not hold.
            if (auto failed = storeChunkLocked(ctx, gameId, piece)) return *failed;
            chunks.push_back({{"sha256", zg::sha256Hex(std::string_view(piece))}, {"size", piece.size()}});
        }
        files.push_back({{"path", path}, {"sha256", zg::sha256Hex(std::string_view(bytes))}, {"size", bytes.size()},
                         {"mode", mode}, {"chunks", chunks}});
    }
    nlohmann::json build = {{"version", version}, {"platform", textOf(body, "platform").empty() ? std::string(LocalPlatformServer::kHostPlatform)
                                                                                              : textOf(body, "platform")},
                            {"executable", exe}, {"chunk_size", kChunk}, {"files", files}};
    // Stands in for a signed-in publisher, so the audit entries show that the server made the
    // build.
    Publisher server{"system", "control", ctx.options.bind};
    // The build goes through the same checks, signing and saving as one sent by a build machine.
    HttpResponse made = createBuildLocked(ctx, gameId, build, server);
    if (made.status != 201) return made;
    // The new build's id and platform are read back from the answer, and the same record is
    // extended with the release below.
    nlohmann::json record = nlohmann::json::parse(made.body);
    const std::string channel = textOf(body, "channel");
    // Without a channel the build exists and is saved, but no release offers it.
    if (channel.empty()) return made;
    nlohmann::json release = {{"id", newId("rel_")},
                              {"build_id", record["id"]},
                              {"version", version},
                              {"channel", channel},
                              {"platform", record["platform"]},
                              {"created_at", isoNow()},
                              {"rolled_back_at", ""},
                              {"rollout_percent", integerOf(body, "rollout_percent").value_or(100)},
                              {"required", boolOf(body, "required", false)}};
    releasesOf(ctx, gameId).push_back(release);
    recordAuditBy(ctx, server, "release.create", "game", gameId, {{"release_id", release["id"]}, {"build_id", record["id"]}, {"channel", channel}});
    // A second save: the one in createBuildLocked ran before the release was added.
    ctx.store.save();
    record["release"] = release;
    return HttpResponse::json(201, record);
}

void addBuildUploadRoutes(Router& router, Context& ctx) {
    router.add("POST", "/v1/dev/games/{}/chunks/missing", [&ctx](const HttpRequest& r) { return missingChunks(ctx, r); });
    router.add("PUT", "/v1/dev/games/{}/chunks/{}", [&ctx](const HttpRequest& r) { return putChunk(ctx, r); });
    router.add("POST", "/v1/dev/games/{}/builds", [&ctx](const HttpRequest& r) { return createBuild(ctx, r); });
}

} // namespace zg::tools
