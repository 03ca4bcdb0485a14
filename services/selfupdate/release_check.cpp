/*
 * Asks the update server for its site-state document and chooses the release this host may
 * install. checkForRelease fetches and parses it, and pickRelease walks the download entries for
 * each acceptable platform id. An entry becomes a Release only after its fields pass the checks
 * and a trusted key's signature verifies over text rebuilt from those same fields. The constructor
 * prepares what the request relies on, the API base without trailing slashes, and works out the
 * install location from the executable's path.
 */
#include "services/selfupdate/release.h"
#include "core/json_reader.h"
#include "services/selfupdate/updater.h"

#include "core/ed25519.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/text.h"

#include <cctype>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

// The loop variable is unsigned char because std::isxdigit is undefined for negative values, which
// a plain char can hold.
bool isHex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

// Zero stands for every unusable size: missing, negative, fractional or not a number. readEntry
// refuses an entry whose size is 0.
std::uint64_t sizeMember(const nlohmann::json& entry) {
    auto it = entry.find("size_bytes");
    if (it == entry.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value > 0 ? static_cast<std::uint64_t>(value) : 0;
    }
    return 0;
}

bool signedByTrustedKey(const nlohmann::json& entry, const Release& release, const std::vector<TrustedKey>& keys) {
    const std::string keyId = stringMember(entry, "key_id");
    const auto signature = base64Decode(stringMember(entry, "signature"));
    if (keyId.empty() || !signature || signature->size() != 64) return false;
    // Built from the parsed Release rather than the raw entry, so the values that are verified are
    // the ones the caller gets.
    const std::string text = releaseSigningText(release.platform, release.version, release.size_bytes, release.sha256);
    // A key that fails does not end the search, so two trusted keys may share one id.
    for (const TrustedKey& key : keys)
        if (key.keyId == keyId && verifyEd25519(key.publicKey, *signature, asBytes(text))) return true;
    return false;
}

// Refuses one entry by returning nothing, and pickRelease goes on to the next. Cheap field checks
// come before the signature, which is verified last.
std::optional<Release> readEntry(const nlohmann::json& entry, const std::string& platform, bool allowHttp,
                                 const std::vector<TrustedKey>& keys) {
    Release r;
    r.platform = platform;
    r.version = stringMember(entry, "version");
    r.url = stringMember(entry, "url");
    r.file_name = stringMember(entry, "file_name");
    r.notes = stringMember(entry, "notes");
    // Lowered before the signature check, since the signed text carries the lower-case form; an
    // entry that lists its hash in capitals still verifies.
    r.sha256 = toLower(stringMember(entry, "sha256"));
    r.size_bytes = sizeMember(entry);
    const bool urlOk = r.url.starts_with("https://") || (allowHttp && r.url.starts_with("http://"));
    // The version must serve as a single folder name, so "1.2/3" is refused for its slash even
    // though it is a relative path.
    const bool versionOk = !r.version.empty() && r.version.find('/') == std::string::npos && isSafeRelativePath(r.version);
    if (!urlOk || !versionOk || !isHex64(r.sha256) || r.size_bytes == 0) return std::nullopt;
    if (!signedByTrustedKey(entry, r, keys)) return std::nullopt;
    return r;
}

} // namespace

std::string stringMember(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) return {};
    auto it = value.find(std::string(name));
    if (it == value.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// "/Apps/Z.app/Contents/MacOS/z" gives root "/Apps/Z.app" and relativeExe "Contents/MacOS/z";
// "/opt/z/run" gives root "/opt/z" and relativeExe "run". All three folder names must match for
// the bundle case.
AppLocation locateApp(const fs::path& appPath) {
    const fs::path dir = appPath.parent_path();
    const fs::path contents = dir.parent_path();
    const fs::path bundle = contents.parent_path();
    if (dir.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app")
        return {bundle, fs::path("Contents") / "MacOS" / appPath.filename(), true};
    return {dir, appPath.filename(), false};
}

fs::path recordsFolder(const AppLocation& location) {
    return location.bundle ? location.root.parent_path() : location.root;
}

std::vector<std::string> releasePlatforms(const std::string& hostPlatform) {
    if (hostPlatform.starts_with("macos-")) return {"macos-universal", hostPlatform};
    if (hostPlatform == "windows-arm64") return {"windows-arm64", "windows-x64"};
    return {hostPlatform};
}

// The signer has to produce the same bytes: a change in field order, spelling or line ends makes
// existing signatures fail.
std::string releaseSigningText(std::string_view platform, std::string_view version, std::uint64_t sizeBytes,
                               std::string_view sha256Lower) {
    std::string text = "zenvar-launcher-release-1\n";
    text += "platform=" + std::string(platform) + "\n";
    text += "version=" + std::string(version) + "\n";
    text += "size_bytes=" + std::to_string(sizeBytes) + "\n";
    text += "sha256=" + std::string(sha256Lower) + "\n";
    return text;
}

std::optional<Release> pickRelease(const nlohmann::json& document, const std::string& hostPlatform,
                                   const std::string& currentVersion, bool allowHttp,
                                   const std::vector<TrustedKey>& keys) {
    if (!document.is_object()) return std::nullopt;
    auto launcher = document.find("launcher");
    if (launcher == document.end() || !launcher->is_object()) return std::nullopt;
    auto downloads = launcher->find("downloads");
    if (downloads == launcher->end() || !downloads->is_array()) return std::nullopt;
    // The first id with an acceptable entry decides, even when its best version is not newer. On
    // "windows-arm64" at 1.0, a valid arm64 1.0 ends the search although an x64 2.0 is listed. An
    // id whose entries were all refused passes the choice on to the next id.
    for (const std::string& id : releasePlatforms(hostPlatform)) {
        std::optional<Release> best;
        for (const auto& entry : *downloads) {
            if (!entry.is_object() || stringMember(entry, "platform") != id) continue;
            auto candidate = readEntry(entry, id, allowHttp, keys);
            if (!candidate) continue;
            // Strictly greater, so of two entries with equal versions the earlier one in the
            // document stays.
            if (!best || compareVersions(candidate->version, best->version) > 0) best = std::move(candidate);
        }
        if (best) {
            if (compareVersions(best->version, currentVersion) > 0) return best;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Updater::Updater(platform::HttpTransport& transport, platform::ProcessLauncher& launcher, UpdaterConfig config,
                 FileOps& files)
    : transport_(transport), launcher_(launcher), apiBase_(std::move(config.apiBase)),
      currentVersion_(std::move(config.currentVersion)), platform_(std::move(config.platform)),
      appPath_(std::move(config.appPath)), trustedKeys_(std::move(config.trustedKeys)), files_(files),
      startBoundMs_(config.startBoundMs), trialMs_(config.trialMs),
      pauseAt_(std::move(config.pauseAt)) {
    while (!apiBase_.empty() && apiBase_.back() == '/') apiBase_.pop_back();
    location_ = locateApp(appPath_);
}

// A failed request, a status other than 200 and unparsable JSON are errors. Valid JSON of the
// wrong shape, or with nothing newer, is a success holding no release.
Result<std::optional<Release>> Updater::checkForRelease() const {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = apiBase_ + "/v1/site/state";
    request.headers = {{"Accept", "application/json"}};
    request.timeoutMs = 10000;
    request.maxResponseBytes = 4u * 1024 * 1024;
    auto response = transport_.send(request);
    if (!response) return fail(response.error());
    if (response->status != 200)
        return fail(Error::Kind::Server, "http_error",
                    "update check failed (HTTP " + std::to_string(response->status) + ")", response->status);
    auto document = parseJson(response->body);
    if (document.is_discarded()) return fail(Error::Kind::InvalidData, "invalid_json", "update check: invalid response");
    // Plain http download links are accepted only when the API itself is reached over plain http;
    // with an https base they are refused.
    const bool allowHttp = apiBase_.starts_with("http://");
    return pickRelease(document, platform_, currentVersion_, allowHttp, trustedKeys_);
}

} // namespace zg::services::selfupdate
