#pragma once
// A disk that forgets, at a power cut, everything not yet synced: the files and folders of a
// library through the install pipeline's file-operations seam, and SQLite's files through a
// VFS shim. Syncs are recorded by what they made durable (a file's bytes and mode, a folder's
// entries, each file by inode, so renames carry their durability along); the cut rewrites the
// library and the database files to exactly that. A file the cut keeps is the same file (its
// inode) as before, as on a real disk, so records that name files by their id still name them.
// Meant for a child process that is cut and then exits, or for a test whose other processes
// tell it each sync they make (`syncedElsewhere`) and which ends them all before the cut.
#include "services/detail/file_ops.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zg::test {

class PowerLossDisk final : public services::detail::FileOps {
public:
    // What lies under `library` (or each of `folders`) now counts as on disk. Installs itself
    // as the file operations and as SQLite's default VFS, so databases opened from now on are
    // recorded too.
    explicit PowerLossDisk(std::filesystem::path library);
    explicit PowerLossDisk(std::vector<std::filesystem::path> folders);
    ~PowerLossDisk() override;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool syncFile(int fd, const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;

    // A sync another process is about to make of the file or folder at `path`, while it waits
    // for this to return: what is there now is on disk. Paths outside the disk's folders are
    // none of its business.
    void syncedElsewhere(const std::filesystem::path& path);

    // Leaves the library and the database files as a power cut now would.
    void cut();

    // Called after every rename that succeeded (a test may cut there).
    std::function<void()> afterRename;

private:
    using Id = std::tuple<unsigned long long, long long, unsigned>; // inode, birth time
    struct Entry {
        std::string name;
        Id id;
        bool folder = false;
    };
    struct Contents {
        std::string bytes;
        unsigned mode = 0644;
    };
    static std::optional<Id> idOf(const std::filesystem::path& path);
    void recordTree(const std::filesystem::path& folder);
    void recordFolder(const std::filesystem::path& folder);
    void recordFile(const std::filesystem::path& file);
    bool onDisk(const std::filesystem::path& path) const;
    void park(const std::filesystem::path& folder, const std::filesystem::path& parked) const;
    void rebuild(const std::filesystem::path& at, const Id& folder, const std::filesystem::path& parked, int depth) const;

    std::mutex mutex_; // syncs arrive from several threads
    std::vector<std::pair<std::filesystem::path, Id>> folders_;
    std::map<Id, std::vector<Entry>> entries_;
    std::map<Id, Contents> contents_;
};

} // namespace zg::test
