#pragma once
// The file-system calls that decide what survives a crash or a power cut in the install
// pipeline (the swap's renames and every fsync of a file or folder), and the reads of a game's
// files (staged chunks, installed files read by verify and by an update). The real calls are
// the default; tests put their own in place to make a rename or a read fail, or to learn what
// reached the disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <sys/types.h>

namespace zg::services::detail {

class FileOps {
public:
    virtual ~FileOps() = default;
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // fsync of an open file; `path` names it. False when the data may not be on disk.
    virtual bool syncFile(int fd, const std::filesystem::path& path);
    // fsync of a folder, so entries created, renamed or removed in it survive a power cut.
    virtual void syncFolder(const std::filesystem::path& folder);
    // pread(2) of an open file of a game; `path` names it. As pread: -1 with errno on an error.
    virtual ssize_t pread(int fd, void* data, std::size_t size, std::uint64_t offset, const std::filesystem::path& path);
};

struct FileOpsInstallation;

// The calls installed when it was made, kept in use while it lives: a setFileOps that replaces
// them waits until it ends. Made for one call, as `fileOps().rename(from, to)`.
class FileOpsInUse {
public:
    FileOpsInUse();
    ~FileOpsInUse();
    FileOpsInUse(const FileOpsInUse&) = delete;
    FileOpsInUse& operator=(const FileOpsInUse&) = delete;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
    bool syncFile(int fd, const std::filesystem::path& path) const;
    void syncFolder(const std::filesystem::path& folder) const;
    ssize_t pread(int fd, void* data, std::size_t size, std::uint64_t offset, const std::filesystem::path& path) const;

private:
    FileOpsInstallation* installation_;
};

// The calls in use (the real ones unless a test installed others).
FileOpsInUse fileOps();
// Installs `ops` (not owned), or with nullptr the real calls again, and returns once every call
// begun through the calls it replaces has returned: an object that uninstalls itself in its
// destructor is no longer in use by any thread after that. Never called from inside a call of
// the calls it replaces, which would wait for itself.
void setFileOps(FileOps* ops);

} // namespace zg::services::detail
