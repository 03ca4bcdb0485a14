#pragma once
// Signed build manifests, format 1: the signature check, the reader and the value checks.
#include "core/bytes.h"
#include "core/error.h"
#include "services/trusted_key.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services {

inline constexpr std::size_t kMaxManifestBytes = 67108864;
inline constexpr std::uint64_t kMaxChunkSize = 4194304;
inline constexpr std::size_t kMaxManifestFiles = 100000;
inline constexpr std::uint64_t kMaxTotalSize = 274877906944ULL;
inline constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct ManifestChunk {
    std::string sha256;
    std::uint64_t size = 0;
};

struct ManifestFile {
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;
    std::int32_t mode = 420;
    std::vector<ManifestChunk> chunks;
};

struct Manifest {
    std::int32_t format = 1;
    std::string game_id;
    std::string build_id;
    std::string version;
    std::string platform;
    std::string created_at;
    std::string executable;
    std::string working_dir;
    std::vector<std::string> args;
    std::uint64_t total_size = 0;
    std::uint64_t chunk_size = kMaxChunkSize;
    std::vector<ManifestFile> files;
};

Error invalidManifest(std::string message);

// Checks the Ed25519 signature over exactly `manifest` with the trusted key named `keyId`
// (the last one of that id), then reads and validates it.
std::expected<Manifest, Error> verifyManifest(ByteSpan manifest, const Bytes& signature, const std::string& keyId,
                                              const std::vector<TrustedKey>& trustedKeys);
// Reads a manifest document (no signature check: for manifests stored after a checked install).
std::expected<Manifest, Error> parseManifest(std::string_view document);
std::expected<void, Error> validateManifest(const Manifest& manifest);

} // namespace zg::services
