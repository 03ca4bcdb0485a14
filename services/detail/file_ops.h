#pragma once
// The file-system calls that decide what survives a crash or a power cut in the install
// pipeline: the swap's renames and every fsync of a file or folder. The real calls are the
// default; tests put their own in place to make a rename fail or to learn what reached the disk.
#include <filesystem>
#include <system_error>

namespace zg::services::detail {

class FileOps {
public:
    virtual ~FileOps() = default;
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // fsync of an open file; `path` names it. False when the data may not be on disk.
    virtual bool syncFile(int fd, const std::filesystem::path& path);
    // fsync of a folder, so entries created, renamed or removed in it survive a power cut.
    virtual void syncFolder(const std::filesystem::path& folder);
};

// The calls in use (the real ones unless a test installed others).
FileOps& fileOps();
// Installs `ops` (not owned; it must outlive its use), or with nullptr the real calls again.
void setFileOps(FileOps* ops);

} // namespace zg::services::detail
