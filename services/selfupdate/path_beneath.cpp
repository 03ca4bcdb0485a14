#include "services/selfupdate/path_beneath.h"

#include "services/detail/positioned_io.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

// Only a kernel or a sandbox without the call sends the walk instead: every other failure
// is the answer.
bool openat2Missing(int error) { return error == ENOSYS || error == EPERM || error == E2BIG; }

} // namespace

int openBeneathByWalk(int baseFd, const fs::path& relative, int flags) {
    if (relative.empty() || relative.is_absolute()) {
        errno = EXDEV;
        return -1;
    }
    std::vector<fs::path> parts;
    for (const fs::path& part : relative)
        if (!part.empty() && part != ".") parts.push_back(part);
    if (std::ranges::any_of(parts, [](const fs::path& part) { return part == ".."; })) {
        errno = EXDEV;
        return -1;
    }
    // The folder reached so far; each one is closed once the next is open.
    int at = baseFd;
    auto leave = [&](int next) {
        if (at != baseFd) ::close(at);
        at = next;
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int fd = ::openat(at, parts[i].c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            // A link met with O_DIRECTORY reads as "not a folder": say what it is.
            const bool link = error == ENOTDIR && ::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(st.st_mode);
            leave(-1);
            errno = link ? ELOOP : error;
            return -1;
        }
        if (last) {
            // O_PATH | O_NOFOLLOW opens a link itself rather than failing on it.
            struct stat st {};
            leave(-1);
            if (::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
                ::close(fd);
                errno = ELOOP;
                return -1;
            }
            return fd;
        }
        leave(fd);
    }
    // Nothing but "." given: the base itself.
    return ::openat(baseFd, ".", flags | O_CLOEXEC);
}

int openBeneath(int baseFd, const fs::path& relative, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, baseFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (!openat2Missing(errno)) return -1;
    return openBeneathByWalk(baseFd, relative, flags);
}

bool folderWayBeneath(const fs::path& base, const fs::path& folder) {
    if (folder.empty() || folder == ".") return true;
    if (folder.is_absolute()) return false;
    const detail::Fd baseFd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.fd < 0) return errno == ENOENT;
    const detail::Fd fd(openBeneath(baseFd.fd, folder, O_PATH | O_DIRECTORY));
    if (fd.fd >= 0) return true;
    // Refused for what lies on the way; any other failure (a name not there, no permission)
    // leaves nothing reachable through a link.
    return errno != ELOOP && errno != ENOTDIR && errno != EXDEV;
}

} // namespace zg::services::selfupdate
