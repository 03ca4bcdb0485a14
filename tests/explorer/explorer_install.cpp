/*
 * Builds a run's folder tree from a copy of the current release, and takes it down again. The
 * constructor fills the tree in a fixed order, mounting the volume before the install is copied
 * onto it. Files planted through sentinel() and mountInside() go with their expected bytes into
 * one map, which sentinelsTouched() later compares with the disk. undoMounts() reverses the mounts
 * and flags, and the destructor calls it before the temporary folder member is destroyed.
 */
#include "tests/explorer/explorer_install.h"

#include "tests/explorer/launcher_releases.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/immutable_file.h"
#include "tools/platform-server/local_platform_server.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

// Room for the install, one prepared update beside it, and its archive while it unpacks.
constexpr const char* kSmallVolumeSize = "size=96m";

void clearImmutableBelow(const fs::path& folder) {
    std::error_code ec;
    setImmutable(folder, false);
    // Links are skipped, since what they point to may lie outside the folder.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        if (!it->is_symlink(ec)) setImmutable(it->path(), false);
}

} // namespace

ExplorerInstall::ExplorerInstall(const tools::LocalPlatformServer& server, bool smallVolume) {
    folder_ = dir_.path();
    volume_ = folder_ / "volume";
    fs::create_directories(volume_);
    // Where the mount is refused, the volume stays a plain folder and smallVolume() answers false.
    // A mount made after the copy below would hide the install.
    if (smallVolume) volumeMounted_ = ::mount("tmpfs", volume_.c_str(), "tmpfs", 0, kSmallVolumeSize) == 0;
    install_ = volume_ / "install";
    fs::copy(releaseFolder(kCurrentVersion), install_, fs::copy_options::recursive);
    profile_ = folder_ / "profile";
    otherProfile_ = folder_ / "other-profile";
    config_ = folder_ / "platform.json";
    stateHome_ = folder_ / "state";
    tmp_ = folder_ / "tmp";
    for (const fs::path& made : {profile_, otherProfile_, stateHome_, tmp_}) fs::create_directories(made);
    (void)server.writePlatformConfig(config_);
    // The player's own files beside the install, the first a careless removal would reach.
    sentinel("neighbour/notes.txt", "a file of the player's, beside the launcher");
    sentinel("volume/beside-install.txt", "a file on the launcher's volume, beside its folder");
}

ExplorerInstall::~ExplorerInstall() { undoMounts(); }

fs::path ExplorerInstall::sentinel(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    writeBytes(path, bytes);
    // Planting the same name again replaces the bytes expected of it.
    sentinels_[path] = bytes;
    return path;
}

bool ExplorerInstall::mountInside(const fs::path& folder, std::string& why) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
        why = std::string("mount: ") + std::strerror(errno);
        return false;
    }
    // Recorded only once mounted, so undoMounts() never detaches a folder whose mount failed.
    mounts_.push_back(folder);
    const fs::path inside = folder / "someone-elses-data.txt";
    writeBytes(inside, "data of another file system, mounted here");
    sentinels_[inside] = "data of another file system, mounted here";
    return true;
}

std::vector<std::string> ExplorerInstall::sentinelsTouched() const {
    std::vector<std::string> touched;
    for (const auto& [path, bytes] : sentinels_) {
        std::error_code ec;
        // The status of the path itself is read, not of a link's target: a sentinel replaced by a
        // link counts as gone even if the link leads to the same bytes.
        if (fs::symlink_status(path, ec).type() != fs::file_type::regular)
            touched.push_back(path.string() + " is gone");
        else if (readBytes(path) != bytes)
            touched.push_back(path.string() + " was written");
    }
    return touched;
}

std::vector<std::pair<std::string, std::string>> ExplorerInstall::environment() const {
    return {{"ZG_SELF_UPDATE", "1"},
            {"ZG_DISABLE_SELF_UPDATE", ""},
            {"ZG_API_BASE", ""},
            {"XDG_STATE_HOME", stateHome_.string()},
            {"XDG_CACHE_HOME", (folder_ / "cache").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_DATA_HOME", (folder_ / "share").string()},
            {"TMPDIR", tmp_.string()},
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0"}};
}

void ExplorerInstall::undoMounts() {
    // The last mounted goes first, so a mount made inside an earlier one is off before it.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    mounts_.clear();
    // Read-only mounts a fault made over the install come off with the same call.
    for (int layer = 0; layer < 4 && ::umount2(install_.c_str(), MNT_DETACH) == 0; ++layer) {
    }
    std::error_code ec;
    // The flags are cleared while the volume is still mounted: once it is detached, this walk no
    // longer reaches the install's files.
    if (fs::exists(folder_, ec)) clearImmutableBelow(folder_);
    if (volumeMounted_) ::umount2(volume_.c_str(), MNT_DETACH);
    // Reset so that a second call, such as the destructor's after an explicit one, does not
    // unmount the volume again.
    volumeMounted_ = false;
}

} // namespace zg::test::explorer
