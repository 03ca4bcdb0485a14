/*
 * Makes, restores, signs and finds the builds the server offers. prepareBuilds generates demo
 * games and cuts them up through makeBuild, addUploadedBuild takes a manifest whose files were
 * already checked, and restoreUploadedBuilds brings uploaded builds back from the store and the
 * chunk folder. They all fill the same Builds object, which holds chunk bytes by hash, the chunk
 * names of each game and the signed builds. Its key must be set before a build is added, because
 * each manifest is signed as it is made.
 */
#include "tools/platform-server/builds.h"

#include "core/encoding.h"
#include "core/log.h"
#include "core/sha256.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#ifndef ZG_DEMO_GAME_EXECUTABLE
#define ZG_DEMO_GAME_EXECUTABLE ""
#endif

namespace zg::tools {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// A file that cannot be opened and an empty one both give an empty string; the callers treat
// either as missing.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes that look like game data and stay the same from run to run.
std::string worldData(const std::string& seed, std::size_t size) {
    // The C++ standard fixes what seed_seq and mt19937 produce, so the same seed gives the same
    // bytes, and with them the same chunk hashes and build id.
    std::seed_seq seq(seed.begin(), seed.end());
    std::mt19937 random(seq);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
}

// Large stand-in data, made 8 bytes at a time (a byte at a time takes seconds per GiB).
std::string largeData(const std::string& seed, std::size_t size) {
    std::seed_seq seq(seed.begin(), seed.end());
    std::mt19937_64 random(seq);
    std::string out(size, '\0');
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        const std::uint64_t v = random();
        std::memcpy(out.data() + at, &v, 8);
    }
    // Fills the tail the loop above leaves. For size 20 that loop writes bytes 0-15 and this one
    // writes 16-19.
    for (; at < size; ++at) out[at] = static_cast<char>(random() & 0xff);
    return out;
}

constexpr std::size_t kLargeFileBytes = 64u << 20;

std::vector<BuildFile> largeBuildFiles(const std::string& gameId, const std::string& exe, const std::string& program,
                                       std::uint64_t bytes) {
    std::vector<BuildFile> files = {{exe, program, 493}};
    std::uint64_t left = bytes;
    // 150 MiB becomes packs of 64, 64 and 22 MiB, named pack000 to pack002. The program comes on
    // top of the requested bytes.
    for (int i = 0; left > 0; ++i) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kLargeFileBytes));
        char name[32];
        std::snprintf(name, sizeof name, "data/pack%03d.bin", i);
        // The file name is part of the seed, so packs of one game differ and do not collapse into
        // the same chunks.
        files.push_back({name, largeData(gameId + name, size), 420});
        left -= size;
    }
    return files;
}

} // namespace

const DemoBuild* Builds::find(const std::string& gameId, const std::string& buildId) const {
    for (const DemoBuild& b : builds)
        if (b.gameId == gameId && b.buildId == buildId) return &b;
    return nullptr;
}

// The first match in list order wins. Uploaded builds get no channel of their own, so asking for
// stable or beta here does not find them.
const DemoBuild* Builds::current(const std::string& gameId, const std::string& platform, const std::string& channel) const {
    for (const DemoBuild& b : builds)
        if (b.gameId == gameId && b.platform == platform && b.channel == channel) return &b;
    return nullptr;
}

// Chunks and their names go into builds right away, but the build itself is only returned; the
// caller has to add it to the list.
DemoBuild makeBuild(Builds& builds, const std::string& gameId, const std::string& version, const std::string& channel,
                    const std::string& executable, const std::vector<BuildFile>& files, std::size_t chunkSize) {
    DemoBuild build;
    build.gameId = gameId;
    build.version = version;
    build.channel = channel;
    build.platform = LocalPlatformServer::kHostPlatform;
    nlohmann::json fileList = nlohmann::json::array();
    zg::Sha256 identity;
    for (const BuildFile& file : files) {
        nlohmann::json chunks = nlohmann::json::array();
        for (std::size_t at = 0; at < file.bytes.size(); at += chunkSize) {
            std::string piece = file.bytes.substr(at, chunkSize);
            std::string hash = zg::sha256Hex(std::string_view(piece));
            // The size is read before the next line moves the piece away.
            chunks.push_back({{"sha256", hash}, {"size", piece.size()}});
            if (!builds.chunks.count(hash)) builds.chunks.emplace(hash, std::move(piece));
            builds.gameChunks[gameId].insert(hash);
            build.chunkHashes.push_back(hash);
        }
        std::string fileHash = zg::sha256Hex(std::string_view(file.bytes));
        // Path and hash both enter the identity, so renaming a file changes the build id just as
        // changing its bytes does.
        identity.update(zg::asBytes(file.path + "\n" + fileHash + "\n"));
        fileList.push_back({{"path", file.path}, {"sha256", fileHash}, {"size", file.bytes.size()}, {"mode", file.mode},
                            {"chunks", chunks}});
        build.totalSize += static_cast<long long>(file.bytes.size());
    }
    identity.update(zg::asBytes(gameId + "\n" + version + "\n" + channel));
    zg::Sha256Digest digest = identity.final();
    // The id follows the content, so a restart with the same files offers the same build.
    build.buildId = "b_" + zg::toHex(zg::ByteSpan(digest.data(), 8));
    // A fixed date keeps the manifest text the same from run to run; the current time would change
    // it at every start while the id stayed the same.
    build.releasedAt = "2026-12-01T12:00:00Z";
    nlohmann::json manifest = {
        {"format", 1},
        {"game_id", gameId},
        {"build_id", build.buildId},
        {"version", version},
        {"platform", build.platform},
        {"created_at", build.releasedAt},
        {"executable", executable},
        {"working_dir", ""},
        {"args", nlohmann::json::array()},
        {"total_size", build.totalSize},
        {"chunk_size", chunkSize},
        {"files", fileList},
    };
    build.manifest = manifest.dump();
    // The signature covers this exact text, so build.manifest must not be changed or written out
    // anew afterwards.
    build.signature = zg::base64Encode(builds.key->sign(zg::asBytes(build.manifest)));
    return build;
}

// Checks neither the manifest nor the chunks: createBuildLocked has done that before. It returns
// the element in the list, not a copy.
const DemoBuild& addUploadedBuild(Builds& builds, const nlohmann::json& manifest, const std::vector<std::string>& chunkHashes,
                                  long long totalSize) {
    DemoBuild build;
    build.gameId = manifest.value("game_id", "");
    build.buildId = manifest.value("build_id", "");
    build.version = manifest.value("version", "");
    build.platform = manifest.value("platform", "");
    build.releasedAt = manifest.value("created_at", "");
    build.manifest = manifest.dump();
    build.signature = zg::base64Encode(builds.key->sign(zg::asBytes(build.manifest)));
    build.chunkHashes = chunkHashes;
    build.totalSize = totalSize;
    for (const std::string& hash : chunkHashes) builds.gameChunks[build.gameId].insert(hash);
    builds.builds.push_back(std::move(build));
    return builds.builds.back();
}

void restoreUploadedBuilds(Context& ctx, Builds& builds) {
    // Without a chunk folder the uploaded bytes lived only in memory, so there is nothing to
    // restore from.
    if (builds.chunkDir.empty()) return;
    nlohmann::json& uploaded = arrayAt(objectAt(ctx.store.doc, "dev"), "uploaded_builds");
    for (const auto& entry : uploaded) {
        // With false as the last argument, bad text gives a discarded value instead of an
        // exception, and the entry is skipped.
        nlohmann::json manifest = nlohmann::json::parse(entry.value("manifest", ""), nullptr, false);
        if (!manifest.is_object()) continue;
        std::vector<std::string> hashes;
        bool complete = true;
        for (const auto& file : field(manifest, "files"))
            for (const auto& c : field(file, "chunks")) {
                std::string hash = c.value("sha256", "");
                // A chunk shared by several builds is read and hashed only once.
                if (!builds.chunks.count(hash)) {
                    std::string bytes = readFile(builds.chunkDir / hash);
                    // The bytes must still match the name, so a damaged file counts as missing.
                    if (bytes.empty() || zg::sha256Hex(std::string_view(bytes)) != hash) {
                        complete = false;
                        // The remaining chunks are still loaded. That keeps their files from the
                        // clean-up below, even though this build is not offered.
                        continue;
                    }
                    builds.chunks.emplace(hash, std::move(bytes));
                }
                hashes.push_back(hash);
            }
        if (!complete) {
            zg::log(zg::LogLevel::Warn, "server", "build %s misses chunks in %s; not offered",
                    manifest.value("build_id", "").c_str(), builds.chunkDir.string().c_str());
            continue;
        }
        DemoBuild build;
        build.gameId = manifest.value("game_id", "");
        build.buildId = manifest.value("build_id", "");
        build.version = manifest.value("version", "");
        build.platform = manifest.value("platform", "");
        build.releasedAt = manifest.value("created_at", "");
        build.manifest = entry.value("manifest", "");
        // The store entry holds no signature, so the saved text is signed again with the key in
        // use now.
        build.signature = zg::base64Encode(builds.key->sign(zg::asBytes(build.manifest)));
        build.chunkHashes = hashes;
        build.totalSize = manifest.value("total_size", 0LL);
        for (const std::string& hash : hashes) builds.gameChunks[build.gameId].insert(hash);
        builds.builds.push_back(std::move(build));
    }
    // Chunks of uploads that never became a build (and half-written ones) end with the run
    // that received them.
    std::error_code ec;
    // Must follow the loop above, since a file is kept only if its chunk was loaded. A .part name
    // never matches a hash, so those files go as well. A missing folder sets ec and ends the loop
    // at once.
    for (auto it = std::filesystem::directory_iterator(builds.chunkDir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (!builds.chunks.count(it->path().filename().string())) {
            std::error_code removed;
            std::filesystem::remove(it->path(), removed);
        }
    }
}

zg::Result<void> prepareBuilds(Context& ctx, Builds& builds) {
    if (!ctx.options.buildDemoGames) return {};
    std::filesystem::path exePath = ctx.options.demoGameExecutable.empty() ? std::filesystem::path(ZG_DEMO_GAME_EXECUTABLE)
                                                                          : ctx.options.demoGameExecutable;
    std::string program = exePath.empty() ? std::string() : readFile(exePath);
    if (program.empty()) {
        zg::log(zg::LogLevel::Warn, "server", "demo game program %s not found; builds carry a script instead",
                exePath.string().c_str());
        program = "#!/bin/sh\necho \"demo game $ZENVAR_GAMES_GAME_ID started\"\n";
    }
    // Kept because controlPublishBuild uses the same program for the builds it makes.
    builds.demoProgram = program;
    for (const auto& game : field(ctx.catalogue, "games")) {
        std::string id = game.value("id", ""), slug = game.value("slug", id), name = game.value("name", "");
        std::string version = game.value("latest_version", "1.0.0");
        std::string exe = "bin/" + slug;
        const auto large = std::find_if(ctx.options.largeBuilds.begin(), ctx.options.largeBuilds.end(),
                                        [&](const ServerOptions::LargeBuild& b) { return b.gameId == id; });
        // The chunk size must not be zero: makeBuild steps through each file by it and would never
        // finish. Entries with no bytes get the ordinary small build instead.
        if (large != ctx.options.largeBuilds.end() && large->bytes > 0 && large->chunkSize > 0) {
            builds.builds.push_back(makeBuild(builds, id, version, "stable", exe,
                                              largeBuildFiles(id, exe, program, large->bytes), large->chunkSize));
            continue;
        }
        // world.bin has 3 * 65536 + 1234 = 197842 bytes, so it gives three full chunks and a short
        // one. settings.cfg is empty and has no chunks.
        std::vector<BuildFile> files = {
            {exe, program, 493},
            {"data/readme.txt", name + "\n\n" + game.value("description", "") + "\n", 420},
            {"data/world.bin", worldData(id, 3 * kChunkSize + 1234), 420},
            {"data/settings.cfg", "", 420},
        };
        builds.builds.push_back(makeBuild(builds, id, version, "stable", exe, files, kChunkSize));
        // The beta is the stable file list plus one file. The unchanged files cut into the same
        // chunks, which are stored only once.
        if (game.value("beta", false) || id == "g_skyforge2") {
            files.push_back({"data/beta-notes.txt", "Beta build of " + name + ".\n", 420});
            builds.builds.push_back(makeBuild(builds, id, version + "-beta.1", "beta", exe, files, kChunkSize));
        }
    }
    return {};
}

} // namespace zg::tools
