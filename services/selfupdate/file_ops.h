#pragma once
// The file-system steps of an update, behind one seam so tests can fail any single one.
#include <filesystem>
#include <system_error>

namespace zg::services::selfupdate {

class FileOps {
public:
    virtual ~FileOps() = default;
    // Each mirrors its std::filesystem namesake with an error-code argument.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) = 0;
    // A second name for the file at `existing`; fails when `link` is taken.
    virtual void createHardLink(const std::filesystem::path& existing, const std::filesystem::path& link,
                                std::error_code& ec) = 0;
    // Swaps what the two paths name in one step (both must exist, on one volume).
    virtual void exchange(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) = 0;
    virtual void createDirectories(const std::filesystem::path& path, std::error_code& ec) = 0;
    // The type of what lies at `path`, links not followed; not_found when nothing is there.
    virtual std::filesystem::file_status symlinkStatus(const std::filesystem::path& path, std::error_code& ec) = 0;
    virtual void remove(const std::filesystem::path& path, std::error_code& ec) = 0;
    // Never through a link nor into another file system (services/tree_removal.h).
    virtual void removeAll(const std::filesystem::path& path, std::error_code& ec) = 0;
    // Opens (creating or truncating, owner-only) a file to write; a descriptor, or -1 with ec set.
    virtual int openForWriting(const std::filesystem::path& path, std::error_code& ec) = 0;
    // Creates a file that was not there (owner-only, never through a link) and opens it to
    // write; a descriptor, or -1 with ec set (EEXIST when anything is at `path`).
    virtual int createNew(const std::filesystem::path& path, std::error_code& ec);
};

// The real file system; one object for the whole process.
FileOps& realFileOps();

} // namespace zg::services::selfupdate
