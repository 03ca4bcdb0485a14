/*
 * Modes are set explicitly after creation, because the umask can narrow a creation mode and an
 * existing file or folder keeps the mode it had.
 */
#include "core/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg {

std::error_code makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ec;
    if (::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
    return {};
}

int openPrivateFile(const std::filesystem::path& file, int flags) {
    int fd = ::open(file.c_str(), flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    // Works on the open descriptor, so it changes the very file that was opened even if the path
    // is replaced meanwhile.
    if (::fchmod(fd, 0600) != 0) {
        // close may overwrite errno, which the caller reads.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::error_code makeFilePrivate(const std::filesystem::path& file) {
    if (::chmod(file.c_str(), 0600) != 0 && errno != ENOENT) return {errno, std::generic_category()};
    return {};
}

} // namespace zg
