#include "services/detail/placed_file.h"

#include <sys/stat.h>

namespace zg::services::detail {
namespace {

std::optional<PlacedFile> regularFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return PlacedFile{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

std::optional<PlacedFile> placedFileOf(int fd) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return regularFile(st);
}

std::optional<PlacedFile> placedFileAt(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return regularFile(st);
}

} // namespace zg::services::detail
