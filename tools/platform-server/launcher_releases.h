#pragma once
// Launcher releases the server publishes in its site state: archives held in memory, each
// announced with its size and SHA-256 and signed with the server's key.
#include "tools/platform-server/local_platform_server.h"
#include "tools/platform-server/signing_key.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace zg::tools {

struct PublishedLauncherRelease {
    nlohmann::json entry;  // as listed under "launcher" / "downloads"
    std::string fileName;
    std::string archive;
};

struct LauncherReleases {
    const SigningKey* key = nullptr;
    SigningKey strangerKey;  // signs the releases meant to be refused as signed by an unknown key
    mutable std::mutex mutex;
    std::vector<PublishedLauncherRelease> releases;

    void publish(const std::string& baseUrl, const LauncherReleaseSpec& spec);
    void clear();
    nlohmann::json entries() const;
    // The archive served under that file name; false when there is none.
    bool archive(const std::string& fileName, std::string& bytes) const;
};

// The text a release signature covers; the launcher builds the same text to check it.
std::string launcherReleaseSigningText(const std::string& platform, const std::string& version,
                                       std::uint64_t sizeBytes, const std::string& sha256Lower);

} // namespace zg::tools
