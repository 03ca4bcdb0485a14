/*
 * Copies a database through SQLite into a temporary file, flushes it and renames it into place,
 * and later puts such a copy back over the database. Both directions end with a rename and then a
 * folder sync, so a half-written copy is not given the final name.
 */
#include "services/database_snapshot.h"

#include "services/detail/file_ops.h"
#include "services/library_files.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace zg::services {
namespace fs = std::filesystem;

namespace {

Error dbFailure(const std::string& what) { return Error(Error::Kind::Io, "db_error", what); }

fs::path withSuffix(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

bool syncPath(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = detail::fileOps().syncFile(fd, path);
    ::close(fd);
    return synced;
}

} // namespace

Result<void> snapshotDatabase(const fs::path& file, const fs::path& copy) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    const fs::path temp = withSuffix(copy, ".tmp");
    // VACUUM INTO refuses a target that already has content, so what an interrupted run left must
    // go first.
    fs::remove(temp, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails; it carries the reason and still
        // has to be closed.
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail(dbFailure("cannot open " + file.filename().string() + " to copy it: " + why));
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const std::string target = temp.string();
        sqlite3_bind_text(st, 1, target.c_str(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
    }
    // The message belongs to the connection, so it is copied before the statement and connection
    // go.
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // A failed prepare lands here too, since its code is not SQLITE_DONE either.
    if (rc != SQLITE_DONE) {
        fs::remove(temp, ec);
        return fail(dbFailure("cannot copy " + file.filename().string() + ": " + why));
    }
    if (!syncPath(temp)) {
        fs::remove(temp, ec);
        return fail(dbFailure("cannot write " + temp.filename().string()));
    }
    fs::rename(temp, copy, ec);
    if (ec) {
        // A separate code keeps the rename's error intact for the message below.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail(ioError("keep " + copy.filename().string(), ec));
    }
    syncFolder(copy.parent_path());
    return {};
}

Result<void> restoreDatabaseSnapshot(const fs::path& copy, const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::remove(withSuffix(file, suffix), ec);
        // Removing a file that does not exist sets no error, so only a real failure stops the
        // restore.
        if (ec) return fail(ioError("remove " + withSuffix(file, suffix).filename().string(), ec));
    }
    syncFolder(file.parent_path());
    if (auto err = detail::fileOps().rename(copy, file)) return fail(ioError("put back " + file.filename().string(), err));
    syncFolder(file.parent_path());
    return {};
}

} // namespace zg::services
