#pragma once
// A disk that forgets, at a power cut, everything not yet synced: the files and folders of a
// library through the install pipeline's file-operations seam, and SQLite's files through a
// VFS shim. Syncs are recorded by what they made durable (a file's bytes, a folder's entries,
// each file by inode, so renames carry their durability along); the cut rewrites the library
// and the database files to exactly that. Meant for a child process that is cut and then exits.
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
    // What lies under `library` now counts as on disk. Installs itself as the file operations
    // and as SQLite's default VFS, so databases opened from now on are recorded too.
    explicit PowerLossDisk(std::filesystem::path library);
    ~PowerLossDisk() override;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool syncFile(int fd, const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;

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
    static std::optional<Id> idOf(const std::filesystem::path& path);
    void recordTree(const std::filesystem::path& folder);
    void recordFolder(const std::filesystem::path& folder);
    void recordFile(const std::filesystem::path& file);
    void rebuild(const std::filesystem::path& at, const Id& folder, int depth) const;

    std::mutex mutex_; // syncs arrive from several threads
    std::filesystem::path library_;
    Id libraryId_{};
    std::map<Id, std::vector<Entry>> entries_;
    std::map<Id, std::string> bytes_;
};

} // namespace zg::test
