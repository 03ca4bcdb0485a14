/*
 * Remembers the last synced state of directory trees and of SQLite's files, and on a cut rewrites
 * both to that state. The FileOps overrides feed entries_ (which names a folder held) and
 * contents_ (bytes and mode), keyed by file id, while the VFS wrapper feeds sqliteDurable, keyed
 * by path. The constructor records the starting state before it installs the two hooks, and the
 * destructor takes them out again. cut() moves everything aside, rebuilds the trees from the
 * records and writes the database files last. The SQLite side is global to the process and is
 * cleared by each new disk, so only one disk can be in use at a time.
 */
#include "tests/services/power_loss_disk.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::test {
namespace fs = std::filesystem;
namespace {

// An unreadable or absent file gives nullopt, an empty one an empty string. cut() depends on the
// difference: it unlinks the first and writes the second.
std::optional<std::string> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- SQLite: every file of a database, by name, with the bytes it had at its last sync.
std::map<std::string, std::optional<std::string>> sqliteDurable;
sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs shimVfs;
sqlite3_io_methods shimMethods;

// base must stay the first member, because SQLite hands back a sqlite3_file pointer that is cast
// to this type. real points just behind the struct, and an empty path marks a file that is not
// recorded.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
    char path[1024];
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// A null pMethods is SQLite's sign for a file that is not open, so there is nothing to close
// underneath in that case.
int shimClose(sqlite3_file* f) {
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}
int shimRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), p, n, at); }
// Written bytes go to the real file without touching the record, so a cut drops them unless
// shimSync follows.
int shimWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return real(f)->pMethods->xWrite(real(f), p, n, at);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
// Only a successful sync replaces the record, with the whole file as it reads now; after a failed
// one the earlier bytes still count.
int shimSync(sqlite3_file* f, int flags) {
    const int rc = real(f)->pMethods->xSync(real(f), flags);
    auto* shim = reinterpret_cast<ShimFile*>(f);
    if (rc == SQLITE_OK && shim->path[0] && sqliteDurable.contains(shim->path)) sqliteDurable[shim->path] = readBytes(shim->path);
    return rc;
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shimCheckReserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int shimFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    *out = nullptr; // no memory-mapped reads: every byte goes through xRead
    (void)f, (void)at, (void)n;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->path[0] = 0;
    // Temporary files may come without a name and are not recorded; neither is a path too long for
    // the buffer, which needs room for the closing zero.
    const bool recorded = name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) &&
                          std::strlen(name) < sizeof(shim->path);
    // A file met for the first time is on disk as it is now (or absent).
    if (recorded && !sqliteDurable.contains(name)) sqliteDurable[name] = readBytes(name);
    const int rc = realVfs->xOpen(realVfs, name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        file->pMethods = nullptr;
        return rc;
    }
    if (recorded) std::strcpy(shim->path, name);
    // SQLite looks at iVersion to decide which methods it may call. Capping it at the real file's
    // version keeps it from calling shared-memory or fetch methods the real file lacks; 3 is as
    // far as this table goes.
    shimMethods.iVersion = std::min(3, shim->real->pMethods->iVersion);
    file->pMethods = &shimMethods;
    return SQLITE_OK;
}

// The entry is set to nullopt, not erased, so a file created again under this name stays absent
// for the cut until its first sync.
int shimDelete(sqlite3_vfs*, const char* name, int syncDir) {
    const int rc = realVfs->xDelete(realVfs, name, syncDir);
    if (rc == SQLITE_OK && sqliteDurable.contains(name)) sqliteDurable[name] = std::nullopt;
    return rc;
}

// The real VFS is looked up once only; a later lookup could find the shim as the default and wrap
// it around itself.
void installShim() {
    if (!realVfs) {
        realVfs = sqlite3_vfs_find(nullptr);
        // The copy keeps the real VFS's other methods and its private data; only open and delete
        // are replaced.
        shimVfs = *realVfs;
        shimVfs.zName = "power-loss";
        // SQLite allocates this many bytes per file, and shimOpen places the real file object
        // right behind ShimFile in them.
        shimVfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + realVfs->szOsFile;
        shimVfs.xOpen = shimOpen;
        shimVfs.xDelete = shimDelete;
        shimMethods = {3,           shimClose,   shimRead,      shimWrite,      shimTruncate,
                       shimSync,    shimFileSize, shimLock,     shimUnlock,     shimCheckReserved,
                       shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
                       shimShmBarrier, shimShmUnmap, shimFetch, shimUnfetch};
    }
    sqliteDurable.clear();
    sqlite3_vfs_register(&shimVfs, 1);
}

} // namespace

PowerLossDisk::PowerLossDisk(fs::path library) : PowerLossDisk(std::vector<fs::path>{std::move(library)}) {}

PowerLossDisk::PowerLossDisk(std::vector<fs::path> folders) {
    for (const fs::path& given : folders) {
        // As the kernel names it, which is how other processes tell their syncs.
        const fs::path folder = fs::canonical(given);
        // canonical throws for a missing folder, so the id is asked of one that exists. It is kept
        // because cut() finds the top folder's entries by it.
        folders_.push_back({folder, *idOf(folder)});
        recordTree(folder);
    }
    installShim();
    services::detail::setFileOps(this);
}

PowerLossDisk::~PowerLossDisk() {
    services::detail::setFileOps(nullptr);
    // Makes the real VFS the default again. The shim stays registered, so a database opened
    // through it can still be used and closed.
    sqlite3_vfs_register(realVfs, 1);
}

// Inode numbers are reused after a delete; the birth time tells a new file from the old one. A
// symlink is identified itself, not its target.
std::optional<PowerLossDisk::Id> PowerLossDisk::idOf(const fs::path& path) {
    struct statx st{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    return Id{st.stx_ino, st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
}

void PowerLossDisk::recordTree(const fs::path& folder) {
    recordFolder(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_symlink()) continue;
        if (entry.is_directory()) recordTree(entry.path());
        else recordFile(entry.path());
    }
}

// Stores names and ids, not bytes. If a.tmp is in the recorded list and is renamed to a, a cut
// brings back a.tmp until this folder is synced again.
void PowerLossDisk::recordFolder(const fs::path& folder) {
    const auto id = idOf(folder);
    if (!id) return;
    std::vector<Entry> list;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) continue;
        if (const auto child = idOf(it->path())) list.push_back({it->path().filename().string(), *child, it->is_directory(ec)});
    }
    std::lock_guard lock(mutex_);
    entries_[*id] = std::move(list);
}

void PowerLossDisk::recordFile(const fs::path& file) {
    const auto id = idOf(file);
    auto bytes = readBytes(file);
    struct stat st {};
    const unsigned mode = ::stat(file.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0644u;
    std::lock_guard lock(mutex_);
    // If the file vanished or could not be read, the earlier record stays.
    if (id && bytes) contents_[*id] = {std::move(*bytes), mode};
}

bool PowerLossDisk::onDisk(const fs::path& path) const {
    // Compares whole path components, so /x/lib contains /x/lib/a but not /x/library.
    for (const auto& [folder, id] : folders_)
        if (std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end()) return true;
    return false;
}

std::error_code PowerLossDisk::rename(const fs::path& from, const fs::path& to) {
    auto ec = FileOps::rename(from, to);
    // The rename itself records nothing, so a cut made in this callback still sees the old names.
    if (!ec && afterRename) afterRename();
    return ec;
}

bool PowerLossDisk::syncFile(int fd, const fs::path& path) {
    if (!FileOps::syncFile(fd, path)) return false;
    recordFile(path);
    return true;
}

void PowerLossDisk::syncFolder(const fs::path& folder) {
    FileOps::syncFolder(folder);
    recordFolder(folder);
}

void PowerLossDisk::syncedElsewhere(const fs::path& path) {
    // Normalising first resolves "..", so a path that climbs out of a folder does not count as
    // inside it.
    if (!path.is_absolute() || !onDisk(path.lexically_normal())) return;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::directory) recordFolder(path);
    else if (status.type() == fs::file_type::regular) recordFile(path);
}

namespace {

// The name a file or folder waits under during a cut: its id.
std::string parkedName(const std::tuple<unsigned long long, long long, unsigned>& id) {
    // Id (12, 5, 7) becomes "12-5-7", so files with equal names from different folders do not
    // collide while parked.
    return std::to_string(std::get<0>(id)) + "-" + std::to_string(std::get<1>(id)) + "-" + std::to_string(std::get<2>(id));
}

} // namespace

void PowerLossDisk::park(const fs::path& folder, const fs::path& parked) const {
    // Names are collected first because the loop below moves and removes entries, which could
    // disturb a running directory iteration.
    std::vector<fs::path> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path() != parked) names.push_back(it->path());
    for (const fs::path& path : names) {
        const fs::file_status status = fs::symlink_status(path, ec);
        const auto id = idOf(path);
        if (status.type() == fs::file_type::directory && id) {
            // Children go first, so the folder itself is empty when it is moved.
            park(path, parked);
            fs::rename(path, parked / parkedName(*id), ec);
            if (ec) fs::remove_all(path, ec);
        } else if (status.type() == fs::file_type::regular && id) {
            // A second name of a file parked already goes: the file waits under its first.
            const fs::path target = parked / parkedName(*id);
            if (!fs::exists(fs::symlink_status(target, ec))) fs::create_hard_link(path, target, ec);
            fs::remove(path, ec);
        } else {
            fs::remove(path, ec); // links, sockets: nothing the disk keeps
        }
    }
}

void PowerLossDisk::rebuild(const fs::path& at, const Id& folder, const fs::path& parked, int depth) const {
    const auto it = entries_.find(folder);
    // The depth limit ends recursion when recorded lists contain each other, which can happen when
    // folders are moved and synced at different times.
    if (it == entries_.end() || depth > 32) return; // never synced: an empty folder
    std::error_code ec;
    for (const auto& entry : it->second) {
        const fs::path path = at / entry.name;
        const fs::path waiting = parked / parkedName(entry.id);
        if (entry.folder) {
            // The first entry with this id takes the original folder, inode included. A second
            // one, such as a moved folder listed under both its old and new parent, finds it gone
            // and gets a fresh folder.
            if (fs::is_directory(fs::symlink_status(waiting, ec))) fs::rename(waiting, path, ec);
            else fs::create_directory(path, ec);
            rebuild(path, entry.id, parked, depth + 1);
            continue;
        }
        // The same file where it still is, or a new one where it is gone for good.
        if (fs::exists(fs::symlink_status(waiting, ec))) fs::create_hard_link(waiting, path, ec);
        // A file whose bytes were never synced comes back empty.
        const auto contents = contents_.find(entry.id);
        const std::string bytes = contents == contents_.end() ? std::string() : contents->second.bytes;
        // A missing file reads as nullopt, which differs from any string, so even an empty file is
        // created. An existing one is rewritten in place and keeps its inode.
        if (readBytes(path) != bytes) writeBytes(path, bytes);
        if (contents != contents_.end()) ::chmod(path.c_str(), contents->second.mode);
    }
}

void PowerLossDisk::cut() {
    for (const auto& [folder, id] : folders_) {
        // Every file and folder below waits under its id, then what the disk kept takes it back.
        const fs::path parked = folder / ".power-loss-cut";
        // Lies inside the folder because renames and hard links cannot cross file systems.
        fs::create_directory(parked);
        park(folder, parked);
        rebuild(folder, id, parked, 0);
        // Whatever no synced folder list claimed is still in here and is lost with it.
        fs::remove_all(parked);
    }
    // Comes after the rebuild, so for a database inside a library folder the bytes SQLite last
    // synced win over what the folder records restored.
    for (const auto& [name, bytes] : sqliteDurable) {
        if (bytes) writeBytes(name, *bytes);
        else ::unlink(name.c_str());
    }
}

} // namespace zg::test
