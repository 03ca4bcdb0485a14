#include "services/detail/file_ops.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace zg::services::detail {
namespace fs = std::filesystem;
namespace {

FileOps realOps;
std::atomic<FileOps*> current{&realOps};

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

FileOps& fileOps() { return *current.load(); }

void setFileOps(FileOps* ops) { current.store(ops ? ops : &realOps); }

} // namespace zg::services::detail
