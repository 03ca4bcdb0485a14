#pragma once
// A descriptor that closes itself, and reads and writes at an offset that go on until
// every byte is through (short transfers and EINTR taken care of).
#include "services/detail/file_ops.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

namespace zg::services::detail {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// False on an error or an end of file before `size` bytes. `path` names the file, which is
// read through the file operations in use.
inline bool preadAll(int fd, void* data, std::size_t size, std::uint64_t offset, const std::filesystem::path& path) {
    auto* at = static_cast<unsigned char*>(data);
    while (size) {
        const ssize_t n = fileOps().pread(fd, at, size, offset, path);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

inline bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    auto const* at = static_cast<const unsigned char*>(data);
    while (size) {
        const ssize_t n = ::pwrite(fd, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace zg::services::detail
