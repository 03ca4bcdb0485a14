#include "tests/explorer/build_ledger.h"

#include <sys/stat.h>

#include <vector>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

constexpr std::string_view kWorkFolderPrefix = ".zg-update-";

} // namespace

void BuildLedger::offered(const LauncherRelease& release) {
    std::lock_guard lock(mutex_);
    releases_[release.version] = &release;
}

const LauncherRelease* BuildLedger::release(const std::string& version) const {
    if (version == kCurrentVersion) return &currentRelease();
    std::lock_guard lock(mutex_);
    const auto found = releases_.find(version);
    return found == releases_.end() ? nullptr : found->second;
}

std::optional<BuildLedger::Key> BuildLedger::keyOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

void BuildLedger::learn(const std::string& version, const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (const auto key = keyOf(it->path())) {
            std::lock_guard lock(mutex_);
            known_[*key] = {version, it->path().lexically_relative(folder)};
        }
    }
}

void BuildLedger::learnUnpacked(const fs::path& install) {
    std::error_code ec;
    for (fs::directory_iterator it(install, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kWorkFolderPrefix) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        const fs::path files = it->path() / "files";
        if (fs::is_directory(fs::symlink_status(files, ec))) learn(name.substr(kWorkFolderPrefix.size()), files);
    }
}

bool BuildLedger::holds(const fs::path& path, const std::string& version, const fs::path& relative) {
    const std::optional<Key> key = keyOf(path);
    if (!key) return false;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = known_.find(*key); found != known_.end())
            return found->second.first == version && found->second.second == relative;
    }
    const LauncherRelease* owner = release(version);
    if (!owner) return false;
    const auto digest = owner->digests.find(relative);
    return digest != owner->digests.end() && digest->second == digestOf(path);
}

std::string BuildLedger::versionRunBy(pid_t pid) {
    // The file the process was started from, followed even when it has left its path since.
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const Key key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    std::vector<const LauncherRelease*> releases = {&currentRelease()};
    {
        std::lock_guard lock(mutex_);
        if (const auto found = known_.find(key); found != known_.end())
            return found->second.second == kExecutable ? found->second.first : std::string();
        if (const auto told = executablesByBytes_.find(key); told != executablesByBytes_.end()) return told->second;
        for (const auto& [version, release] : releases_) releases.push_back(release);
    }
    // Builds differ in their executable's bytes (each carries its version), so these tell it.
    const std::string digest = digestOf("/proc/" + std::to_string(pid) + "/exe");
    std::string version;
    for (const LauncherRelease* release : releases)
        if (const auto own = release->digests.find(kExecutable); own != release->digests.end() && own->second == digest)
            version = release->version;
    std::lock_guard lock(mutex_);
    executablesByBytes_[key] = version;
    return version;
}

std::string BuildLedger::describe(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return "nothing";
    if (status.type() == fs::file_type::symlink) return "a link to " + fs::read_symlink(path, ec).string();
    const std::optional<Key> key = keyOf(path);
    if (!key) return "not a plain file";
    std::lock_guard lock(mutex_);
    if (const auto found = known_.find(*key); found != known_.end())
        return found->second.first + "'s " + found->second.second.string();
    return "a file no build brought";
}

} // namespace zg::test::explorer
