/*
 * Mounts a small tmpfs inside the game folder, puts a file with known bytes on it, and later
 * reports whether that file is still there unchanged. The check and the unmount both look the
 * mount up afresh in the kernel's table instead of remembering where it was made, so it is still
 * found after the game folder is renamed, as long as it stays under the base folder.
 */
#include "tests/library-explorer/players_mount.h"

#include "tests/services/download_fixture.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/mount.h>

namespace zg::test::library {
namespace fs = std::filesystem;

namespace {
const char* kPlayersFile = "the-players-own.txt";
const char* kPlayersBytes = "a file on a file system the player mounted here";
} // namespace

std::vector<fs::path> mountsUnder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::ifstream table("/proc/self/mounts");
    // The closing slash keeps siblings out: for /tmp/a the prefix is "/tmp/a/", which /tmp/ab/mods
    // doesn't start with.
    const std::string prefix = folder.lexically_normal().string() + "/";
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string device, point;
        fields >> device >> point;
        if (point.starts_with(prefix)) out.emplace_back(point);
    }
    return out;
}

PlayersMount::~PlayersMount() {
    // Innermost first, detached: a process of the run that just ended may still hold it a moment.
    auto points = mountsUnder(base_);
    for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

bool PlayersMount::mountIn(const fs::path& gameDir, std::string& why) {
    const fs::path point = gameDir / "mods";
    std::error_code ec;
    fs::create_directories(point, ec);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0) {
        why = std::string("mount: ") + std::strerror(errno);
        // Plain remove takes only an empty folder, so a "mods" that already held files stays. The
        // reason is stored first because this call may change errno.
        fs::remove(point, ec);
        return false;
    }
    mounted_ = true;
    std::ofstream(point / kPlayersFile, std::ios::binary) << kPlayersBytes;
    return true;
}

std::optional<std::string> PlayersMount::touched() const {
    // Where the mount was refused there is no file to lose, so nothing is reported.
    if (!mounted_) return std::nullopt;
    const auto points = mountsUnder(base_);
    if (points.empty()) return "the file system the player mounted in the game folder is gone";
    for (const auto& point : points) {
        std::error_code ec;
        // The link itself is examined, not its target, so a symlink left in the file's place
        // counts as removed.
        if (!fs::is_regular_file(fs::symlink_status(point / kPlayersFile, ec)))
            return "the player's file on the file system they mounted in the game folder was removed";
        if (readAll(point / kPlayersFile) != kPlayersBytes)
            return "the player's file on the file system they mounted in the game folder was written";
    }
    return std::nullopt;
}

} // namespace zg::test::library
