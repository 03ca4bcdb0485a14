#include "services/detail/file_ops.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zg::services::detail {
namespace fs = std::filesystem;

// One installation of a set of calls, with the number of calls through it not yet returned.
struct FileOpsInstallation {
    FileOps* ops;
    int calls = 0;
};

namespace {

FileOps realOps;

// A mutex per call costs nothing beside the fsync or rename it guards.
struct Seam {
    std::mutex mutex;
    std::condition_variable callEnded;
    std::unique_ptr<FileOpsInstallation> current = std::make_unique<FileOpsInstallation>(&realOps);
};

Seam& seam() {
    static Seam instance;
    return instance;
}

} // namespace

std::error_code FileOps::rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

bool FileOps::syncFile(int fd, const fs::path&) { return ::fsync(fd) == 0; }

void FileOps::syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

ssize_t FileOps::pread(int fd, void* data, std::size_t size, std::uint64_t offset, const fs::path&) {
    return ::pread(fd, data, size, static_cast<off_t>(offset));
}

FileOpsInUse::FileOpsInUse() {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    installation_ = s.current.get();
    ++installation_->calls;
}

FileOpsInUse::~FileOpsInUse() {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    if (--installation_->calls == 0) s.callEnded.notify_all();
}

std::error_code FileOpsInUse::rename(const fs::path& from, const fs::path& to) const {
    return installation_->ops->rename(from, to);
}

bool FileOpsInUse::syncFile(int fd, const fs::path& path) const { return installation_->ops->syncFile(fd, path); }

void FileOpsInUse::syncFolder(const fs::path& folder) const { installation_->ops->syncFolder(folder); }

ssize_t FileOpsInUse::pread(int fd, void* data, std::size_t size, std::uint64_t offset, const fs::path& path) const {
    return installation_->ops->pread(fd, data, size, offset, path);
}

FileOpsInUse fileOps() { return {}; }

void setFileOps(FileOps* ops) {
    Seam& s = seam();
    std::unique_lock lock(s.mutex);
    // The replaced installation stays until its last call has returned, for that call to count down.
    std::unique_ptr<FileOpsInstallation> replaced =
        std::exchange(s.current, std::make_unique<FileOpsInstallation>(ops ? ops : &realOps));
    s.callEnded.wait(lock, [&] { return replaced->calls == 0; });
}

} // namespace zg::services::detail
