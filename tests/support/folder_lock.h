#pragma once
// Whether the exclusive lock (flock) another process holds on a folder is free again: the last
// process holding it (a holder's shell may hand its descriptor on to what it runs) let go.
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zg::test {

// Waits until an exclusive lock on `folder` can be taken (and lets it go at once); false when
// it was still held at the bound.
inline bool folderLockFreeWithin(const std::filesystem::path& folder, std::chrono::milliseconds bound) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool free = false;
    // A lock's release comes with no event to wait on: it is asked again in short steps.
    while (!(free = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fd);
    return free;
}

} // namespace zg::test
