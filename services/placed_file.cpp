/*
 * Describes a regular file by device, inode, kernel file handle and size, from either an open
 * descriptor or a path, and answers nullopt for anything else.
 */
#include "services/detail/placed_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zg::services::detail {
namespace {

// The handle of the entry `name` in `at` (of `at` itself with AT_EMPTY_PATH), a link not followed.
std::string handleOf(int at, const char* name, int flags) {
    // The struct ends in a flexible array, so the buffer adds MAX_HANDLE_SZ bytes behind it.
    // handle_bytes holds that capacity going in and the length used coming out. The result is the
    // handle type followed by those bytes, or empty when the call fails.
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* found = reinterpret_cast<file_handle*>(buffer);
    found->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(at, name, found, &mountId, flags) != 0) return {};
    std::string out(reinterpret_cast<const char*>(&found->handle_type), sizeof found->handle_type);
    out.append(reinterpret_cast<const char*>(found->f_handle), found->handle_bytes);
    return out;
}

std::optional<PlacedFile> regularFile(const struct stat& st, std::string handle) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return PlacedFile{st.st_dev, st.st_ino, std::move(handle), static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

std::optional<PlacedFile> placedFileOf(int fd) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return regularFile(st, handleOf(fd, "", AT_EMPTY_PATH));
}

// lstat does not follow a final link, so a symbolic link is seen as itself and rejected by
// regularFile.
std::optional<PlacedFile> placedFileAt(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return regularFile(st, handleOf(AT_FDCWD, path.c_str(), 0));
}

} // namespace zg::services::detail
