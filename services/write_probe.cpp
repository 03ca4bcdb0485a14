/*
 * Finds out whether a folder takes writes by making one small file there and removing it.
 * checkInstallWritable asks the library root, then its metadata folder, then the database, and
 * stops at the first refusal.
 */
#include "services/write_probe.h"

#include "core/random.h"
#include "services/library_files.h"
#include "services/local_db.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zg::services {
namespace fs = std::filesystem;

std::expected<void, Error> probeFolderWritable(const fs::path& folder) {
    // A path ending in a slash has no filename, so "/" is named whole.
    const std::string name = folder.filename().empty() ? folder.string() : folder.filename().string();
    const auto refused = [&](int error) {
        return std::unexpected(Error(Error::Kind::Io, "read_only", "cannot write to " + name + ": " + std::strerror(error)));
    };
    const fs::path probe = folder / (".write-probe-" + std::to_string(::getpid()) + "-" + randomHex(4));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return refused(errno);
    const char byte = 0;
    ssize_t written;
    do written = ::write(fd, &byte, 1);
    while (written < 0 && errno == EINTR);
    // Taken before close and unlink can change errno; a write of 0 bytes sets none, so it counts
    // as a full disk.
    const int writeError = written == 1 ? 0 : (written < 0 ? errno : ENOSPC);
    ::close(fd);
    ::unlink(probe.c_str());
    if (writeError != 0) return refused(writeError);
    return {};
}

std::expected<void, Error> checkInstallWritable(LocalDb& db, const fs::path& root) {
    for (const fs::path& folder : {root, libraryMetaDir(root)})
        if (auto ok = probeFolderWritable(folder); !ok) return ok;
    return db.checkWritable();
}

} // namespace zg::services
