#pragma once
// Signed demo builds: each catalogue game's files split into content-addressed chunks,
// described by a manifest (format 1) whose exact bytes are signed with the server's key.
#include "tools/platform-server/context.h"
#include "tools/platform-server/signing_key.h"

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zg::tools {

struct DemoBuild {
    std::string gameId;
    std::string buildId;
    std::string version;
    std::string platform;
    std::string channel;
    std::string manifest;   // the exact signed bytes
    std::string signature;  // Base64 of the Ed25519 signature
    std::vector<std::string> chunkHashes;
    long long totalSize = 0;
    std::string releasedAt;
};

// Builds and chunks only grow (uploads add to them under store.mutex); a deque and a map keep
// the addresses of what is already there, so a build or chunk found under the lock stays valid.
struct Builds {
    const SigningKey* key = nullptr;
    std::deque<DemoBuild> builds;
    std::map<std::string, std::string> chunks;     // SHA-256 hex → bytes
    // The chunks each game's publishers sent or its builds hold: a build may name only these,
    // so no studio can assemble a build from another studio's content.
    std::map<std::string, std::set<std::string>> gameChunks;
    // What was uploaded since each game's last build, and who sent it: it counts toward the
    // sender's quota until a build of the game names it or drops it.
    struct PendingChunk {
        std::string account;
        std::size_t size = 0;
    };
    std::map<std::string, std::map<std::string, PendingChunk>> pendingUploads;  // game → hash
    struct PendingTotal {
        std::uint64_t bytes = 0;
        std::size_t chunks = 0;
    };
    std::map<std::string, PendingTotal> pendingByAccount;  // running sums of pendingUploads
    std::filesystem::path chunkDir;                // uploaded chunks on disk; empty = memory only
    std::string demoProgram;                       // the executable of the demo builds

    const DemoBuild* find(const std::string& gameId, const std::string& buildId) const;
    const DemoBuild* current(const std::string& gameId, const std::string& platform, const std::string& channel) const;
};

struct BuildFile {
    std::string path;
    std::string bytes;
    int mode = 420;
};

// Splits the files into chunks of `chunkSize`, adds them to `builds.chunks` and signs the manifest.
DemoBuild makeBuild(Builds& builds, const std::string& gameId, const std::string& version, const std::string& channel,
                    const std::string& executable, const std::vector<BuildFile>& files, std::size_t chunkSize);

// Signs an uploaded build's manifest and keeps the build (under store.mutex).
const DemoBuild& addUploadedBuild(Builds& builds, const nlohmann::json& manifest, const std::vector<std::string>& chunkHashes,
                                  long long totalSize);

zg::Result<void> prepareBuilds(Context& ctx, Builds& builds);
// The builds uploaded in earlier runs, with their chunks from the data folder.
void restoreUploadedBuilds(Context& ctx, Builds& builds);

void addBuildRoutes(Router& router, Context& ctx);
void addChunkRoutes(Router& router, Context& ctx);
void addPlayRoutes(Router& router, Context& ctx);
void addSiteRoutes(Router& router, Context& ctx);

} // namespace zg::tools
