#pragma once
// Signed demo builds: each catalogue game's files split into content-addressed chunks,
// described by a manifest (format 1) whose exact bytes are signed with the server's key.
#include "tools/platform-server/context.h"
#include "tools/platform-server/signing_key.h"

#include <map>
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

struct Builds {
    const SigningKey* key = nullptr;
    std::vector<DemoBuild> builds;                 // read-only once prepared
    std::map<std::string, std::string> chunks;     // SHA-256 hex → bytes, read-only once prepared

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

zg::Result<void> prepareBuilds(Context& ctx, Builds& builds);
void addBuildRoutes(Router& router, Context& ctx);
void addChunkRoutes(Router& router, Context& ctx);
void addPlayRoutes(Router& router, Context& ctx);
void addSiteRoutes(Router& router, Context& ctx);

} // namespace zg::tools
