#pragma once
// What the launcher knows of itself and of a launcher release it may install.
#include "services/trusted_key.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services::selfupdate {

struct UpdaterConfig {
    std::string apiBase;         // without "/v1"; trailing "/" are removed
    std::string currentVersion;  // the running program's version
    std::string platform;        // host platform id, "linux-x64" here
    std::filesystem::path appPath;  // the running executable
    // Keys of platform.json: a release is offered only when one of them signed it.
    std::vector<TrustedKey> trustedKeys;
    // How long a relaunched new build has to report that it started before the previous one
    // is put back (it ends itself sooner when it exits first).
    std::int64_t startBoundMs = 90000;
    // How long a new build that reported in stays on trial: a crash or an error exit within it
    // still puts the previous one back.
    std::int64_t trialMs = 60000;
    // Called at named steps of an install ("swap": the new executable is in place and the rest
    // of the swap still to come; "relaunch": the swap done, the new build not yet started).
    // Tests hold the install there; empty in a normal run.
    std::function<void(std::string_view step)> pauseAt;
};

// Where the running program lives: the folder an update replaces.
struct AppLocation {
    std::filesystem::path root;
    std::filesystem::path relativeExe;  // the executable, relative to root
    bool bundle = false;                // root is an application bundle (a folder named *.app)
};

struct Release {
    std::string version;   // never empty; one folder-name segment
    std::string platform;  // the platform id the entry matched
    std::string url;
    std::string sha256;    // 64 lower-case hex digits
    std::string file_name;
    std::string notes;
    std::uint64_t size_bytes = 0;  // never 0
};

// The member's text when `value` is an object holding that member as a JSON string, else "".
std::string stringMember(const nlohmann::json& value, std::string_view name);

// The bundle rule: ".../X.app/Contents/MacOS/exe" is a bundle rooted at X.app, anything else
// is the flat layout rooted at the executable's folder.
AppLocation locateApp(const std::filesystem::path& appPath);
// The folder that holds an update's records and work folders: the install folder, or the one
// beside a bundle.
std::filesystem::path recordsFolder(const AppLocation& location);

// Platform ids whose releases this host may install, most preferred first.
std::vector<std::string> releasePlatforms(const std::string& hostPlatform);

// The exact text a release's Ed25519 signature covers ("signature", Base64, by the key named
// in "key_id"): one "name=value" line per field after a fixed first line, each ending in "\n".
std::string releaseSigningText(std::string_view platform, std::string_view version, std::uint64_t sizeBytes,
                               std::string_view sha256Lower);

// The newest installable release of a site-state document that is newer than `currentVersion`
// and signed by one of `keys`; nothing for a document of the wrong shape.
std::optional<Release> pickRelease(const nlohmann::json& document, const std::string& hostPlatform,
                                   const std::string& currentVersion, bool allowHttp,
                                   const std::vector<TrustedKey>& keys);

} // namespace zg::services::selfupdate
