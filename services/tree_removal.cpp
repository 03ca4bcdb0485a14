#include "services/tree_removal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services {
namespace {

// Which mount an entry lies on: the kernel's mount id where it tells one (so a bind mount of a
// folder of the same file system counts as another), else the device.
struct Mount {
    bool hasId = false;
    std::uint64_t id = 0;
    dev_t device = 0;
    bool operator==(const Mount& other) const {
        return hasId && other.hasId ? id == other.id : device == other.device;
    }
};

// The entry `name` in the folder `at` as it is, links not followed.
bool look(int at, const char* name, int flags, Mount& mount, bool& folder) {
    struct statx sx {};
    if (::statx(at, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return false;
    mount.hasId = (sx.stx_mask & STATX_MNT_ID) != 0;
    mount.id = sx.stx_mnt_id;
    mount.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    folder = S_ISDIR(sx.stx_mode);
    return true;
}

void keepFirst(std::error_code& first, int error) {
    if (!first) first = std::error_code(error, std::generic_category());
}

// Everything in the folder open as `fd`, which lies on `mount`.
void removeInside(int fd, const Mount& mount, std::uintmax_t& removed, std::error_code& first) {
    std::vector<std::string> names;
    {
        const int listed = ::dup(fd);
        DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0) ::close(listed);
            keepFirst(first, errno);
            return;
        }
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        Mount on;
        bool folder = false;
        if (!look(fd, name.c_str(), 0, on, folder)) {
            if (errno != ENOENT) keepFirst(first, errno);
            continue;
        }
        if (folder) {
            if (!(on == mount)) {
                keepFirst(first, EBUSY);  // another file system mounted here: not the update's
                continue;
            }
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                keepFirst(first, errno);
                continue;
            }
            // Looked at again through the descriptor: what was opened is what was looked at.
            Mount opened;
            bool stillFolder = false;
            if (look(sub, "", AT_EMPTY_PATH, opened, stillFolder) && opened == mount)
                removeInside(sub, mount, removed, first);
            else
                keepFirst(first, EBUSY);
            ::close(sub);
        }
        if (::unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0)
            ++removed;
        else if (errno != ENOENT)
            keepFirst(first, errno);
    }
}

} // namespace

std::uintmax_t removeTreeOnItsFileSystem(const fs::path& path, std::error_code& ec) {
    ec.clear();
    Mount mount;
    bool folder = false;
    if (!look(AT_FDCWD, path.c_str(), 0, mount, folder)) {
        if (errno != ENOENT) ec = std::error_code(errno, std::generic_category());
        return 0;
    }
    if (!folder) {
        if (::unlink(path.c_str()) == 0) return 1;
        if (errno != ENOENT) ec = std::error_code(errno, std::generic_category());
        return 0;
    }
    Mount parent;
    bool parentFolder = false;
    const fs::path above = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (look(AT_FDCWD, above.c_str(), 0, parent, parentFolder) && !(parent == mount)) {
        ec = std::make_error_code(std::errc::device_or_resource_busy);
        return 0;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return 0;
    }
    std::uintmax_t removed = 0;
    removeInside(fd, mount, removed, ec);
    ::close(fd);
    if (::rmdir(path.c_str()) == 0)
        ++removed;
    else if (!ec && errno != ENOENT)
        ec = std::error_code(errno, std::generic_category());
    return removed;
}

} // namespace zg::services
