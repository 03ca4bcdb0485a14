/*
 * Writes a trial's watch as a JSON record, reads it back, and checks whether the paths it names
 * may be acted on. Paths go out relative to the folder that holds the work folders and are joined
 * to wherever the file is found, so a moved install still reads. readStartWatch judges form only:
 * code that acts on the paths needs startWatchStaysInside as well, and setAsideStartWatch takes a
 * watch that failed it out of the way. The listing functions go by names on disk and do not open
 * the watch.
 */
#include "services/selfupdate/watch_record.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/record_path.h"
#include "services/selfupdate/swap_journal.h"

#include <algorithm>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

// A missing member or one that is not an array gives an empty list, and items that are not strings
// are dropped, so a caller cannot tell these from a list written empty.
std::vector<std::string> stringList(const nlohmann::json& document, const char* name) {
    std::vector<std::string> out;
    auto found = document.find(name);
    if (found == document.end() || !found->is_array()) return out;
    for (const auto& item : *found)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// A path of an older watch (plain) or of one with escaped paths; empty when it does not read.
std::optional<fs::path> watchPath(const nlohmann::json& document, const char* name, bool escaped) {
    const std::string text = stringMember(document, name);
    // A plain path is taken as it stands, percent signs included.
    if (!escaped) return fs::path(text);
    return unescapePath(text);
}

} // namespace

// lstat looks at the entry itself, so a link gives false even when it leads to a folder. A failing
// lstat, as on a folder that is gone, gives true.
bool workFolderIsAFolder(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.parent_path().c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

fs::path startWatchFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "start-watch.json";
}

fs::path startedMarker(const AppLocation& location, std::string_view version) {
    return recordsFolder(location) / (".zg-started-" + std::string(version));
}

Result<void> writeStartWatch(const fs::path& file, const StartWatch& watch, FileOps& ops) {
    // Paths are named from the folder the records lie in, so the watch says nothing of where
    // the install is: a reader finds that from where the watch lies.
    const fs::path base = fs::absolute(file).lexically_normal().parent_path().parent_path();
    nlohmann::json files = nlohmann::json::array();
    for (const SwappedFile& f : watch.files) {
        // Written once the swap is done: a file whose id the caller did not know is the one
        // the swap left at its install path.
        const FileId id = f.id.inode != 0 ? f.id : fileIdAt(watch.location.root / f.relative);
        files.push_back({{"relative", escapePath(f.relative)},
                         {"moved_aside", f.movedAside},
                         {"installed", f.installed},
                         {"device", id.device},
                         {"inode", id.inode}});
    }
    const nlohmann::json document = {
        {"path_encoding", kPercentPaths},
        {"version", watch.version},
        {"previous_version", watch.previousVersion},
        {"root", escapePath(watch.location.root.lexically_relative(base))},
        {"relative_exe", escapePath(watch.location.relativeExe)},
        {"bundle", watch.location.bundle},
        {"staged_root", escapePath(watch.stagedRoot.lexically_relative(base))},
        {"files", files},
        {"new_args", watch.newArgs},
        {"previous_args", watch.previousArgs},
        {"installer_pid", watch.installerPid},
        {"bound_ms", watch.boundMs},
        {"trial_ms", watch.trialMs},
        {"trial", watch.trial},
    };
    return writeRecord(ops, file, compactJson(document));
}

std::optional<StartWatch> readStartWatch(const fs::path& file) {
    const RecordText text = readRecord(file, kMaxWatchBytes);
    if (text.state != RecordText::State::Read) return std::nullopt;
    const nlohmann::json document = parseJson(text.text);
    if (!document.is_object()) return std::nullopt;
    // Settled before any path is read, since it decides how each is decoded and whether it is
    // joined to the base. It stays in the watch because startWatchStaysInside asks for file ids
    // only of this kind.
    const bool escaped = stringMember(document, "path_encoding") == kPercentPaths;
    const fs::path base = fs::absolute(file).lexically_normal().parent_path().parent_path();
    StartWatch watch;
    watch.pathsEscaped = escaped;
    watch.version = stringMember(document, "version");
    watch.previousVersion = stringMember(document, "previous_version");
    const auto root = watchPath(document, "root", escaped);
    const auto relativeExe = watchPath(document, "relative_exe", escaped);
    const auto stagedRoot = watchPath(document, "staged_root", escaped);
    if (!root || !relativeExe || !stagedRoot) return std::nullopt;
    // A root equal to the base was written as "." and becomes the base itself: base / "." is not
    // in normal form, and startWatchStaysInside would refuse it. An empty staged root stays empty,
    // so the last check here refuses it instead of taking the base for it.
    if (escaped) {
        // The install root is where the watch lies (a bundle: its name beside the records).
        watch.location.root = root->empty() || *root == "." ? base : base / *root;
        watch.stagedRoot = stagedRoot->empty() ? fs::path() : base / *stagedRoot;
    } else {
        watch.location.root = *root;
        watch.stagedRoot = *stagedRoot;
    }
    watch.location.relativeExe = *relativeExe;
    watch.location.bundle = document.value("bundle", false);
    if (auto files = document.find("files"); files != document.end() && files->is_array())
        for (const auto& f : *files) {
            // One entry that does not read refuses the whole watch, so no caller works from a file
            // list with a gap.
            if (!f.is_object()) return std::nullopt;
            const auto relative = watchPath(f, "relative", escaped);
            if (!relative) return std::nullopt;
            watch.files.push_back({*relative, f.value("moved_aside", false), f.value("installed", false),
                                   {f.value("device", std::uint64_t{0}), f.value("inode", std::uint64_t{0})}});
        }
    watch.newArgs = stringList(document, "new_args");
    watch.previousArgs = stringList(document, "previous_args");
    watch.installerPid = document.value("installer_pid", 0u);
    watch.boundMs = document.value("bound_ms", std::int64_t{0});
    watch.trialMs = document.value("trial_ms", std::int64_t{0});
    watch.trial = stringMember(document, "trial");
    if (watch.version.empty() || watch.location.root.empty() || watch.location.relativeExe.empty() ||
        watch.stagedRoot.empty())
        return std::nullopt;
    return watch;
}

bool startWatchStaysInside(const fs::path& file, const StartWatch& watch) {
    // The order matters: the version is checked before startWatchFile builds a path from it. A
    // version "../x" ends the test at its slash, before the place of the file is compared.
    const bool inside =
        !watch.version.empty() && watch.version.find('/') == std::string::npos && safeRelative(watch.version) &&
        watch.location.root.is_absolute() && watch.location.root.lexically_normal() == watch.location.root &&
        safeRelative(watch.location.relativeExe) && fs::absolute(file).lexically_normal() ==
                                                        startWatchFile(watch.location, watch.version).lexically_normal() &&
        stagedRootInside(watch.location, watch.stagedRoot, watch.version) &&
        std::ranges::all_of(watch.files, [](const SwappedFile& f) { return safeRelative(f.relative); });
    if (!inside) return false;
    // An id missing from the file reads as device 0 and inode 0. Older watches may lack ids and
    // are let through.
    if (watch.pathsEscaped &&
        std::ranges::any_of(watch.files, [](const SwappedFile& f) { return f.id.device == 0 && f.id.inode == 0; }))
        return false;
    // Up to here only names were compared; the last tests look at the disk, where a folder on the
    // way may be a link.
    std::vector<fs::path> relatives;
    for (const SwappedFile& f : watch.files) relatives.push_back(f.relative);
    return workFolderIsAFolder(file) && filesReachedBeneath(watch.location, watch.stagedRoot, relatives);
}

void setAsideStartWatch(const fs::path& file) {
    if (!workFolderIsAFolder(file)) {
        setRecordAside(file.parent_path(), "is not a folder of the update's own");
        return;
    }
    setRecordAside(file, "names a path outside the install");
}

bool startWatched(const AppLocation& location, std::string_view version) {
    std::error_code ec;
    // Only a definite "not found" means unwatched. A dangling link, or a lookup that fails in
    // another way, still counts as a watch.
    return fs::symlink_status(startWatchFile(location, version), ec).type() != fs::file_type::not_found;
}

std::vector<std::string> watchedVersions(const AppLocation& location) {
    constexpr std::string_view kWorkPrefix = ".zg-update-";
    std::vector<std::string> versions;
    std::error_code ec;
    // A work folder ".zg-update-1.4.0" gives version "1.4.0", listed only if its watch file is
    // there. A folder that cannot be opened gives an empty list, and an error midway ends the walk
    // with the versions found so far.
    for (fs::directory_iterator it(recordsFolder(location), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kWorkPrefix) || name.size() == kWorkPrefix.size()) continue;
        const std::string version = name.substr(kWorkPrefix.size());
        if (startWatched(location, version)) versions.push_back(version);
    }
    return versions;
}

} // namespace zg::services::selfupdate
