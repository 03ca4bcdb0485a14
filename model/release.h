#pragma once
// The current release of a game for one platform and channel, and the signed
// manifest envelope of its build. The envelope is only read here; decoding and
// signature checks belong to the installer.
#include "core/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace zg::model {

struct Release {
    std::string build_id;
    std::string version;
    std::string channel;
    std::string platform;
    std::string manifest_url;
    // A required update.
    bool required = false;
    std::int64_t released_at = 0;
    // Never negative.
    std::int64_t size_bytes = 0;

    friend bool operator==(const Release&, const Release&) = default;
};

struct ManifestEnvelope {
    // Base64 text of the signed manifest document.
    std::string manifest;
    // Base64 text of its Ed25519 signature.
    std::string signature;
    std::string key_id;
    // Empty when the platform names no location.
    std::string chunk_base_url;
    // Empty when no token is needed.
    std::string chunk_token;
    std::int64_t token_expires_at = 0;

    friend bool operator==(const ManifestEnvelope&, const ManifestEnvelope&) = default;
};

Result<Release> parseRelease(const nlohmann::json& json);
Result<ManifestEnvelope> parseManifestEnvelope(const nlohmann::json& json);

} // namespace zg::model
