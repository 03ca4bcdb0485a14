/*
 * Carries out each file-system step of an update with the standard library or a direct Linux call.
 * Failures come back through the error code; after a direct call errno fills it, and success
 * clears what the caller's code held before.
 */
#include "services/selfupdate/file_ops.h"

#include "services/tree_removal.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {

int FileOps::createNew(const fs::path& path, std::error_code& ec) {
    // O_EXCL makes the check and the creation one step, so two processes can never both create the
    // file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ec = fd < 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
    return fd;
}

namespace {

class RealFileOps final : public FileOps {
public:
    void rename(const fs::path& from, const fs::path& to, std::error_code& ec) override { fs::rename(from, to, ec); }
    void createHardLink(const fs::path& existing, const fs::path& link, std::error_code& ec) override {
        fs::create_hard_link(existing, link, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        // Both names exist throughout, each holding the other's content afterwards; a series of
        // plain renames would leave a moment with one name missing.
        const int done = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        ec = done != 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
    }
    void createDirectories(const fs::path& path, std::error_code& ec) override { fs::create_directories(path, ec); }
    fs::file_status symlinkStatus(const fs::path& path, std::error_code& ec) override {
        return fs::symlink_status(path, ec);
    }
    void remove(const fs::path& path, std::error_code& ec) override { fs::remove(path, ec); }
    void removeAll(const fs::path& path, std::error_code& ec) override { removeTreeOnItsFileSystem(path, ec); }
    int openForWriting(const fs::path& path, std::error_code& ec) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ec = fd < 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
        return fd;
    }
};

} // namespace

FileOps& realFileOps() {
    // Built on the first call, once even when threads race for it.
    static RealFileOps ops;
    return ops;
}

} // namespace zg::services::selfupdate
