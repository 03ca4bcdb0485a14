#pragma once
// A folder made read-only where it stands, as a file system remounted read-only after an error:
// a bind mount of the folder over itself, then remounted read-only.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/mount.h>

namespace zg::test {

// False, with the reason in `why`, where this process may not mount. `mounted` is set once the
// bind mount stands, so the caller undoes it (umount2) even when the read-only remount failed.
inline bool remountReadOnly(const std::filesystem::path& folder, bool& mounted, std::string& why) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = std::string("mount --bind: ") + std::strerror(errno);
        return false;
    }
    mounted = true;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        why = std::string("remount read-only: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Undoes the mount once nothing uses it: the last references of processes that just ended are
// let go a moment after they are collected (descriptors still in flight in a socket's queue
// among them). An error other than "busy", or still busy at the bound, is returned as errno.
inline int unmountWithin(const std::filesystem::path& folder, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::umount2(folder.c_str(), 0) == 0) return 0;
        if (errno != EBUSY || std::chrono::steady_clock::now() >= deadline) return errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace zg::test
