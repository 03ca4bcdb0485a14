#pragma once
// A file of a new build as it was when its bytes were known to be right (each chunk checked as
// it was written, or the whole file hashed): which file it is and its size. Until the build is
// installed, a look at what lies at the file's path then tells whether it is still that file,
// neither taken away, replaced nor made a link, without reading a byte of it again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zg::services::detail {

struct PlacedFile {
    dev_t device = 0;
    ino_t inode = 0;
    // The file system's handle of the file (its type and bytes), which tells a file from a new
    // one given the number of a deleted one; empty where the file system gives none.
    std::string handle;
    std::uint64_t size = 0;
    bool operator==(const PlacedFile&) const = default;
};

// The regular file open as `fd`; nothing for anything else.
std::optional<PlacedFile> placedFileOf(int fd);
// The regular file at `path` now, a link there not followed: nothing when the path is missing,
// a link or not a file. Looked at, not opened: the mode a build gives its file may forbid reading.
std::optional<PlacedFile> placedFileAt(const std::filesystem::path& path);

} // namespace zg::services::detail
