/*
 * Builds launcher release entries from a spec, signs them, and keeps them with their archives in
 * memory for listing and download. Publishing does the hashing and signing first and takes the
 * mutex only to append, so readers see complete releases. Listing and archive lookup hand out
 * copies made under the same mutex.
 */
#include "tools/platform-server/launcher_releases.h"

#include "core/encoding.h"
#include "core/sha256.h"
#include "core/text.h"

namespace zg::tools {

// The signature covers these exact bytes, so field order, line breaks and the final newline must
// match on the checking side.
std::string launcherReleaseSigningText(const std::string& platform, const std::string& version,
                                       std::uint64_t sizeBytes, const std::string& sha256Lower) {
    return "zenvar-launcher-release-1\nplatform=" + platform + "\nversion=" + version +
           "\nsize_bytes=" + std::to_string(sizeBytes) + "\nsha256=" + sha256Lower + "\n";
}

void LauncherReleases::publish(const std::string& baseUrl, const LauncherReleaseSpec& spec) {
    PublishedLauncherRelease r;
    r.fileName = spec.fileName.empty() ? "zenvar-games-" + spec.version + "-" + spec.platform + ".zip" : spec.fileName;
    r.archive = spec.archive;
    // An announced size or hash in the spec overrides the real one, so an entry can deliberately
    // disagree with its archive; 0 or empty means measure the archive.
    const std::uint64_t size = spec.announcedSize ? spec.announcedSize : spec.archive.size();
    const std::string sha256 = spec.announcedSha256.empty() ? sha256Hex(spec.archive) : spec.announcedSha256;
    r.entry = {{"platform", spec.platform}, {"version", spec.version},
               {"url", baseUrl + "/downloads/launcher/" + r.fileName},
               {"sha256", sha256},         {"file_name", r.fileName},
               {"notes", spec.notes},      {"size_bytes", size}};
    // The signed text has the hash in lower case, while the entry keeps it as announced.
    const std::string text = launcherReleaseSigningText(spec.platform, spec.version, size, zg::toLower(sha256));
    if (spec.signing != LauncherReleaseSpec::Signing::Unsigned) {
        // The trusted case dereferences key, which must be set before such a release is published.
        const SigningKey& signer = spec.signing == LauncherReleaseSpec::Signing::Trusted ? *key : strangerKey;
        r.entry["key_id"] = signer.keyId();
        r.entry["signature"] = zg::base64Encode(signer.sign(zg::asBytes(text)));
    }
    std::lock_guard lock(mutex);
    releases.push_back(std::move(r));
}

void LauncherReleases::clear() {
    std::lock_guard lock(mutex);
    releases.clear();
}

nlohmann::json LauncherReleases::entries() const {
    std::lock_guard lock(mutex);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : releases) list.push_back(r.entry);
    return list;
}

bool LauncherReleases::archive(const std::string& fileName, std::string& bytes) const {
    std::lock_guard lock(mutex);
    // Searches from the newest, so a file name published twice serves the later archive.
    for (auto it = releases.rbegin(); it != releases.rend(); ++it) {
        if (it->fileName != fileName) continue;
        bytes = it->archive;
        return true;
    }
    return false;
}

} // namespace zg::tools
