/*
 * Rebuilds install rows from the JSON records kept in each library, for a database that holds
 * none. restoreMissingInstalls asks the database first, then has rediscoverInstalls walk the roots
 * and feed record files in sorted order to one Reader, which gathers both the accepted installs
 * and a reason for each refusal. A record counts only once its manifest verifies against the given
 * keys and a folder directly in that library holds the manifest's files. The Reader lives across
 * all roots, so a folder taken by one record is not given to a second.
 */
#include "services/install_rediscovery.h"

#include "core/encoding.h"
#include "core/format.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "core/text.h"
#include "services/detail/download_impl.h"
#include "services/download_manager.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "services/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxNameBytes = 256;
constexpr std::size_t kMaxChannelBytes = 64;

// An absent key and a value that is not a string both give nullopt, so callers treat a mistyped
// field as a missing one.
std::optional<std::string> stringField(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isChannelText(const std::string& text) {
    if (text.empty() || text.size() > kMaxChannelBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// A game folder's own name: one plain component beside `.zg`, never `.zg` or a hidden entry.
bool isFolderName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name.front() != '.' && name.find('/') == std::string::npos &&
           isValidUtf8(name) && isSafeRelativePath(name);
}

// Every file of the build is there at its size: the folder holds this install, not another.
bool holdsBuild(const fs::path& folder, const Manifest& manifest) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder elsewhere fails here, as does a
    // missing folder. The per-file check below refuses a linked file in the same way.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    for (const auto& file : manifest.files) {
        const fs::path path = folder / pathFromUtf8(file.path);
        const auto status = fs::symlink_status(path, ec);
        if (ec || !fs::is_regular_file(status)) return false;
        if (fs::file_size(path, ec) != file.size || ec) return false;
    }
    return true;
}

// Sorted because directory order is unspecified: when two folders hold the same build, the same
// one is chosen on each run.
std::vector<std::string> folderNamesIn(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_directory follows links, so the is_symlink test is what keeps linked folders out. An
        // error on one entry does not end the walk, since increment overwrites ec before the loop
        // tests it.
        if (isFolderName(name) && it->is_directory(ec) && !it->is_symlink(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// State shared by the records of one rediscovery. keys is a reference, so the caller's vector must
// outlive the Reader. Paths in claimed are built as root / folder name, and lookups must build
// them the same way to match.
struct Reader {
    const std::vector<TrustedKey>& keys;
    std::set<fs::path> claimed;
    RediscoveredInstalls out;

    void skip(const fs::path& file, const std::string& why) {
        out.skipped.push_back(file.filename().string() + ": " + why);
    }

    void readRecord(const fs::path& root, const fs::path& file) {
        const std::string gameId = file.stem().string();
        if (!isSafeGameId(gameId)) return skip(file, "its name is not a game id");
        std::error_code ec;
        // Both journals are looked for before the record is read: while a swap or an uninstall is
        // pending, the game folder may not be what the record describes.
        if (fs::exists(journalPath(root, gameId), ec)) return skip(file, "its swap is still being settled");
        if (fs::exists(uninstallJournalPath(root, gameId), ec)) return skip(file, "it is being uninstalled");
        auto text = readFile(file, kMaxManifestBytes);
        if (!text) return skip(file, text.error().message);
        const nlohmann::json doc = parseJson(*text);
        if (!doc.is_object()) return skip(file, "not a JSON object");
        // A missing game_id compares as nullopt, which differs from any string, so it is refused
        // here too.
        if (stringField(doc, "game_id") != gameId) return skip(file, "its game id does not match its name");
        const auto manifestText = stringField(doc, "manifest");
        const auto signatureText = stringField(doc, "signature");
        const auto keyId = stringField(doc, "key_id");
        if (!manifestText || !signatureText || !keyId) return skip(file, "no signed manifest");
        const auto manifestBytes = base64Decode(*manifestText);
        const auto signature = base64Decode(*signatureText);
        if (!manifestBytes || !signature) return skip(file, "its manifest is not valid base64");
        auto manifest = verifyManifest(*manifestBytes, *signature, *keyId, keys);
        if (!manifest) return skip(file, manifest.error().message);
        // The signature proves the manifest, not the record around it: a validly signed manifest
        // of game A inside B.json stops here.
        if (manifest->game_id != gameId) return skip(file, "its manifest belongs to another game");

        // The folder the record names, else the one folder of the library that holds this build.
        std::optional<std::string> folder;
        // The folder name lies outside the signed manifest, so it is only a hint and must pass the
        // same tests as a scanned folder. If the record says "Foo" and the folder was renamed "Foo
        // 2", the scan below still finds it.
        if (auto named = stringField(doc, "folder"); named && isFolderName(*named) &&
                                                      !claimed.contains(root / pathFromUtf8(*named)) &&
                                                      holdsBuild(root / pathFromUtf8(*named), *manifest))
            folder = *named;
        if (!folder)
            for (const std::string& name : folderNamesIn(root))
                if (!claimed.contains(root / pathFromUtf8(name)) && holdsBuild(root / pathFromUtf8(name), *manifest)) {
                    folder = name;
                    break;
                }
        if (!folder) return skip(file, "no folder of the library holds its files");

        InstallRecord record;
        record.game_id = gameId;
        const auto name = stringField(doc, "name");
        // The fields outside the manifest fall back instead of failing the record: a name of 257
        // bytes gives way to the folder name, a bad channel to "stable", an unreadable install
        // time to now.
        record.name = name && !name->empty() && name->size() <= kMaxNameBytes && isValidUtf8(*name) ? *name : *folder;
        record.build_id = manifest->build_id;
        record.version = manifest->version;
        const auto channel = stringField(doc, "channel");
        record.channel = channel && isChannelText(*channel) ? *channel : "stable";
        record.install_dir = root / pathFromUtf8(*folder);
        record.executable = manifest->executable;
        record.working_dir = manifest->working_dir;
        record.args = manifest->args;
        record.size_bytes = static_cast<std::int64_t>(manifest->total_size);
        const auto installedAt = stringField(doc, "installed_at");
        record.installed_at = installedAt ? parseIsoTime(*installedAt).value_or(unixNow()) : unixNow();
        record.platform = manifest->platform;
        // Claimed only on success, so a refused record leaves its folder open to a later one.
        claimed.insert(record.install_dir);
        out.found.push_back(std::move(record));
    }
};

} // namespace

RediscoveredInstalls rediscoverInstalls(const std::vector<fs::path>& roots, const std::vector<TrustedKey>& trustedKeys) {
    Reader reader{trustedKeys, {}, {}};
    std::set<fs::path> seen;
    for (const fs::path& root : roots) {
        // Normalized for comparison, so "/games/./lib" and "/games/lib" count as one root.
        if (root.empty() || !seen.insert(root.lexically_normal()).second) continue;
        const fs::path records = libraryMetaDir(root) / "installs";
        std::vector<fs::path> files;
        std::error_code ec;
        // A library without a records folder sets ec at once; the loop is then skipped and the
        // root adds nothing.
        for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".json" && it->is_regular_file(ec) && !it->is_symlink(ec))
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string gameId = file.stem().string();
            // Roots are read in the caller's order, so the first library with an accepted record
            // wins. A record refused in one library does not block the same game in a later one.
            const bool known = std::any_of(reader.out.found.begin(), reader.out.found.end(),
                                           [&](const InstallRecord& r) { return r.game_id == gameId; });
            if (known) {
                reader.skip(file, "the game was found in another library already");
                continue;
            }
            reader.readRecord(root, file);
        }
    }
    // reader.out is a member, not a local variable, so without the explicit move it would be
    // copied.
    return std::move(reader.out);
}

std::expected<std::vector<InstallRecord>, Error> restoreMissingInstalls(LocalDb& db, const std::vector<fs::path>& roots,
                                                                        const std::vector<TrustedKey>& trustedKeys) {
    auto rows = db.loadInstalls();
    if (!rows) return std::unexpected(rows.error());
    // A single existing row is enough to stop: with one row and three games on disk, nothing is
    // restored.
    if (!rows->empty()) return std::vector<InstallRecord>{};
    RediscoveredInstalls found = rediscoverInstalls(roots, trustedKeys);
    for (const std::string& line : found.skipped)
        log(LogLevel::Warn, "downloads", "install record not restored: %s", line.c_str());
    for (const InstallRecord& record : found.found) {
        if (auto saved = db.saveInstall(record); !saved) return std::unexpected(saved.error());
        log(LogLevel::Info, "downloads", "restored the install of %s from its library record", record.game_id.c_str());
    }
    return std::move(found.found);
}

} // namespace zg::services
