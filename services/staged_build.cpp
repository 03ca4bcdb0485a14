/*
 * Assembles a downloaded build from chunks in a staging folder and keeps a progress record beside
 * it, so an interrupted download can go on. `open` turns the manifest into distinct pieces with
 * the places they fill, loads the record and hashes the chunks it lists as done. `prepareFiles`
 * must then make the files before bytes go in, through `place` or through `openPlace`, `write` and
 * `complete`. A file whose count of outstanding places reaches zero is synced; `syncRemaining`
 * handles those still unsynced and closes the descriptors. `mutex_` guards the piece states and
 * the dirty flag, `openLock_` the kept descriptors, and a file's `writing` its writeback range.
 */
#include "services/detail/staged_build.h"

#include "core/encoding.h"
#include "core/log.h"
#include "core/sha256.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/detail/positioned_io.h"
#include "services/library_files.h"
#include "services/tree_removal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::services::detail {
namespace fs = std::filesystem;
namespace {

// `handBackBuild` in swap_steps.cpp spells out this name and `files` itself, so a change here has
// to be made there too.
constexpr const char* kStateFile = "state";

Error io(std::string message) { return Error(Error::Kind::Io, "io_error", std::move(message)); }

// Kept open at most, unless more are in use at once: a build of thousands of files holds no
// more descriptors than a few chunk threads need.
constexpr std::size_t kKeptOpenFiles = 64;
// Bytes written into one file before its writeback is started: started per small chunk, it
// costs more than the write (a disk request and a wake-up each time).
constexpr std::uint64_t kWritebackBatch = 8u << 20;

// Writeback starts now, so the file's sync later finds little left to do.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t size) {
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

} // namespace

// The descriptor already held goes back first, or its user count would stay raised and the file
// could not be closed as idle. Emptying `other` leaves one owner for the borrow.
StagedBuild::OpenFile& StagedBuild::OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        giveBack();
        build_ = std::exchange(other.build_, nullptr);
        file_ = other.file_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// A failed borrow holds -1 and raised no user count, so there is nothing to return. Clearing both
// fields makes a second call harmless.
void StagedBuild::OpenFile::giveBack() {
    if (build_ && fd_ >= 0) build_->giveBack(file_);
    build_ = nullptr;
    fd_ = -1;
}

// `filesDir_` is built from the member `dir_`, as the parameter has been moved from by then;
// `dir_` must therefore stay declared before it.
StagedBuild::StagedBuild(fs::path dir, const Manifest& manifest)
    : dir_(std::move(dir)), filesDir_(dir_ / "files"), manifest_(manifest) {}

// Closes the kept descriptors without a lock and whether borrowed or not, so no thread and no
// `OpenFile` may still be using the build.
StagedBuild::~StagedBuild() {
    for (const std::size_t i : open_) ::close(files_[i].fd);
}

// Needs `byHash_` to hold the file's chunks already, since `at` throws otherwise. Offsets are
// running sums: chunks of 4, 4 and 2 bytes land at 0, 4 and 8, and a hash that occurs twice gets
// two places. The count `left` is up to the caller.
void StagedBuild::addFile(std::size_t index) {
    const ManifestFile& file = manifest_.files[index];
    File& slot = files_.emplace_back();
    slot.index = index;
    slot.path = filesDir_ / pathFromUtf8(file.path);
    slot.size = file.size;
    const std::size_t at = files_.size() - 1;
    // Manifest index and position in `files_` differ once a file is skipped: with files 0 and 2
    // staged, manifest index 2 sits at position 1.
    fileOfIndex_[index] = at;
    std::uint64_t offset = 0;
    for (const auto& chunk : file.chunks) {
        pieces_[byHash_.at(chunk.sha256)].places.push_back({at, offset});
        offset += chunk.size;
    }
}

// Pieces are numbered by first appearance over the whole manifest, reused files included. The
// numbers in the progress record thus mean the same chunks on the next run, even if a different
// set of files is reused then.
Result<std::unique_ptr<StagedBuild>> StagedBuild::open(const fs::path& dir, const Manifest& manifest,
                                                       const std::vector<bool>& reused, const CancelToken& cancel) {
    std::unique_ptr<StagedBuild> build(new StagedBuild(dir, manifest));
    for (const auto& file : manifest.files)
        for (const auto& chunk : file.chunks) {
            // One piece per hash: chunks a, b, a give pieces 0 and 1, and piece 0 later gets both
            // places.
            if (build->byHash_.contains(chunk.sha256)) continue;
            build->byHash_.emplace(chunk.sha256, build->pieces_.size());
            build->pieces_.push_back({chunk, {}});
        }
    // Files without chunks get no slot here, and an index past the end of `reused` counts as not
    // reused.
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
        if (!manifest.files[i].chunks.empty() && !(i < reused.size() && reused[i])) build->addFile(i);
    build->done_.assign(build->pieces_.size(), 0);
    build->partial_.assign(build->pieces_.size(), 0);
    build->loadState();
    if (auto checked = build->checkDone(cancel); !checked) return std::unexpected(checked.error());
    // Counted after `checkDone`, which may take done marks back. `left` counts places, not chunks:
    // a missing chunk that occurs twice in a file adds 2, matching the one `complete` subtracts
    // per place.
    for (std::size_t i = 0; i < build->pieces_.size(); ++i)
        if (!build->done_[i])
            for (const auto& place : build->pieces_[i].places) ++build->files_[place.file].left;
    return build;
}

void StagedBuild::loadState() {
    std::error_code ec;
    const fs::path statePath = dir_ / kStateFile;
    bool kept = false;
    if (auto text = readFile(statePath, kMaxManifestBytes)) {
        // With exceptions turned off, unparsable text yields a discarded value, which is no object
        // and so fails the test below.
        const auto doc = nlohmann::json::parse(*text, nullptr, false);
        // The lists hold bare piece numbers, which mean something only for the same build cut into
        // the same number of pieces.
        if (doc.is_object() && doc.value("v", 0) == 1 && doc.value("build_id", "") == manifest_.build_id &&
            doc.value("pieces", std::size_t(0)) == pieces_.size()) {
            kept = true;
            const auto done = doc.find("done");
            if (done != doc.end() && done->is_array())
                for (const auto& i : *done)
                    if (i.is_number_unsigned() && i.get<std::size_t>() < pieces_.size()) done_[i.get<std::size_t>()] = 1;
            const auto partial = doc.find("partial");
            if (partial != doc.end() && partial->is_array())
                for (const auto& entry : *partial) {
                    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() ||
                        !entry[1].is_number_unsigned())
                        continue;
                    const auto i = entry[0].get<std::size_t>();
                    // A done mark wins over a partial count, and the count is capped at the
                    // chunk's size: 900 recorded for a chunk of 700 bytes becomes 700.
                    if (i < pieces_.size() && !done_[i])
                        partial_[i] = std::min(entry[1].get<std::uint64_t>(), pieces_[i].chunk.size);
                }
        }
    }
    if (!kept) {
        // Nothing here belongs to this build: what an earlier build left is of no use.
        removeTreeOnItsFileSystem(filesDir_, ec);
        fs::remove(statePath, ec);
    }
}

// Hashes the done pieces again from disk, at each of their places, so the record serves as a hint
// and not as proof. Workers draw piece numbers from a shared counter; one bad place makes the
// whole piece count as missing.
Result<void> StagedBuild::checkDone(const CancelToken& cancel) {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        // A piece found only in reused files has no staged bytes to check, so its mark is dropped.
        if (done_[i] && pieces_[i].places.empty()) done_[i] = 0;
        if (done_[i]) todo.push_back(i);
    }
    if (todo.empty()) return {};
    std::atomic<std::size_t> next{0};
    std::atomic<bool> forgot{false};
    auto work = [&] {
        std::string bytes;
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= todo.size() || cancel.cancelled()) return;
            const Piece& piece = pieces_[todo[k]];
            bytes.resize(piece.chunk.size);
            bool good = true;
            for (const auto& place : piece.places) {
                // A staged file that has become a link fails to open here, and its chunks count as
                // missing.
                Fd fd(::open(files_[place.file].path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                good = fd.fd >= 0 && preadAll(fd.fd, bytes.data(), bytes.size(), place.offset, files_[place.file].path) &&
                       sha256Hex(bytes) == piece.chunk.sha256;
                if (!good) break;
            }
            if (!good) {
                std::lock_guard lock(mutex_);
                done_[todo[k]] = 0;
                partial_[todo[k]] = 0;
                forgot = true;
            }
        }
    };
    // The calling thread is one of the workers: 3 pieces with 8 threads allowed start 2 more.
    const unsigned threads = std::min<unsigned>(verifyThreads(), static_cast<unsigned>(todo.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    // After a cancel some marks are still unchecked, so the caller gets an error rather than a
    // build that relies on them.
    if (cancel.cancelled()) return std::unexpected(cancelledError());
    if (forgot) {
        log(LogLevel::Warn, "downloads", "staged chunks of %s failed their check and are fetched again",
            manifest_.build_id.c_str());
        dirty_ = true;
    }
    return {};
}

// Brings the staged file to exactly its manifest size. It is opened without O_TRUNC because the
// chunks of an earlier run must survive for the download to go on.
Result<void> StagedBuild::prepareFile(File& file) const {
    if (file.prepared) return {};
    const std::string& name = manifest_.files[file.index].path;
    // A staged file is the launcher's own: one that was made a link meanwhile is replaced, never
    // written through (the link's target may lie anywhere).
    Fd fd(::open(file.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    // O_EXCL lets the second open succeed only if it creates the file itself, not if something
    // else has taken the name since the unlink.
    if (fd.fd < 0 && errno == ELOOP && ::unlink(file.path.c_str()) == 0)
        fd.fd = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd.fd < 0) return std::unexpected(io("cannot create " + name));
    struct stat st{};
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(io("cannot create " + name));
    const auto size = static_cast<off_t>(file.size);
    if (st.st_size != size) {
        if (st.st_size > size && ::ftruncate(fd.fd, size) != 0) return std::unexpected(io("cannot create " + name));
        // The space is taken now, so a full disk shows before the download rather than in its middle.
        if (st.st_size < size && ::fallocate(fd.fd, 0, 0, size) != 0) {
            // Other failures, such as a file system that cannot preallocate, fall back to setting
            // the length alone; no space is reserved then, and a full disk shows at a later write.
            if (errno == ENOSPC) return std::unexpected(io("cannot write " + name + " (disk full?)"));
            if (::ftruncate(fd.fd, size) != 0) return std::unexpected(io("cannot create " + name));
        }
    }
    file.placed = placedFileOf(fd.fd);
    file.prepared = true;
    return {};
}

Result<void> StagedBuild::prepareFiles() {
    if (prepared_) return {};
    // The progress record relies on what these folders hold: each folder's entry, and then each
    // staged file's, is on disk before a record can list a chunk as done, so a power cut never
    // takes a file away whose chunks the record keeps.
    std::error_code ec;
    if (!createFoldersDurable(filesDir_, ec)) return std::unexpected(ioError("create staging folder", ec));
    for (const auto& file : manifest_.files)
        if (!createFoldersDurable((filesDir_ / pathFromUtf8(file.path)).parent_path(), ec))
            return std::unexpected(ioError("create staging folder", ec));
    // Collects the parent folders, so a folder of many files is synced once, after its files have
    // been made.
    std::set<fs::path> holding;
    for (auto& file : files_) {
        if (auto r = prepareFile(file); !r) return r;
        holding.insert(file.path.parent_path());
    }
    for (const auto& folder : holding) syncFolder(folder);
    // Set at the very end: a call after a failure goes through the list again and passes over
    // files already prepared.
    prepared_ = true;
    return {};
}

// Callers must pass on this very element and not a copy, because the other methods work out the
// piece's number from its address within `pieces_`.
const StagedBuild::Piece* StagedBuild::find(const std::string& sha256) const {
    const auto it = byHash_.find(sha256);
    return it == byHash_.end() ? nullptr : &pieces_[it->second];
}

bool StagedBuild::isDone(const Piece& piece) const {
    std::lock_guard lock(mutex_);
    return done_[static_cast<std::size_t>(&piece - pieces_.data())] != 0;
}

std::uint64_t StagedBuild::partialBytes(const Piece& piece) const {
    std::lock_guard lock(mutex_);
    return partial_[static_cast<std::size_t>(&piece - pieces_.data())];
}

// An unchanged count leaves the dirty flag alone, so `save` does not rewrite the record for
// nothing.
void StagedBuild::setPartial(const Piece& piece, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    auto& value = partial_[static_cast<std::size_t>(&piece - pieces_.data())];
    if (value != bytes) dirty_ = true;
    value = bytes;
}

// Lends the file's shared descriptor and counts the user; several threads may hold the same one,
// so reads and writes name their offset. The limit is soft: if all 64 kept files are in use, a
// 65th is opened as well.
int StagedBuild::borrow(std::size_t index) const {
    std::lock_guard lock(openLock_);
    const File& file = files_[index];
    if (file.fd < 0) {
        if (open_.size() >= kKeptOpenFiles) {
            // Looks for the idle file that was given back longest ago; one in use must not be
            // closed under its user.
            auto oldest = open_.end();
            for (auto it = open_.begin(); it != open_.end(); ++it)
                if (files_[*it].users == 0 && (oldest == open_.end() || files_[*it].lastUse < files_[*oldest].lastUse))
                    oldest = it;
            if (oldest != open_.end()) {
                ::close(files_[*oldest].fd);
                // The last entry fills the gap, as the order of `open_` means nothing: dropping 5
                // from {5, 9, 2} leaves {2, 9}.
                files_[*oldest].fd = -1;
                *oldest = open_.back();
                open_.pop_back();
            }
        }
        // Without O_CREAT the file must have been prepared before. Reading is needed too, as
        // `complete` reads the chunk back through this descriptor. On failure no user is counted.
        file.fd = ::open(file.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (file.fd < 0) return -1;
        open_.push_back(index);
    }
    ++file.users;
    return file.fd;
}

void StagedBuild::giveBack(std::size_t index) const {
    std::lock_guard lock(openLock_);
    const File& file = files_[index];
    --file.users;
    // A counter serves as the clock: a higher value means given back later, which `borrow`
    // compares.
    file.lastUse = ++useClock_;
    // A file synced whole takes no more writes.
    if (file.users == 0 && file.synced && file.left == 0) {
        ::close(file.fd);
        file.fd = -1;
        std::erase(open_, index);
    }
}

void StagedBuild::closeIdleFiles() const {
    std::lock_guard lock(openLock_);
    // The predicate also does the closing; files still borrowed keep their descriptor and their
    // entry.
    std::erase_if(open_, [&](std::size_t i) {
        if (files_[i].users > 0) return false;
        ::close(files_[i].fd);
        files_[i].fd = -1;
        return true;
    });
}

std::size_t StagedBuild::openFiles() const {
    std::lock_guard lock(openLock_);
    return open_.size();
}

// The result may hold a negative descriptor, which callers have to test before use.
StagedBuild::OpenFile StagedBuild::openPlace(const Place& place) const {
    return OpenFile(this, place.file, borrow(place.file));
}

// The per-file lock keeps the range fields consistent between threads, while different files are
// written in parallel. Writeback merely starts the disk's work; durability comes from `syncFile`.
bool StagedBuild::write(const Place& place, int fd, const void* data, std::size_t size, std::uint64_t offset) const {
    const File& file = files_[place.file];
    std::lock_guard turn(file.writing);
    if (!pwriteAll(fd, data, size, offset)) return false;
    if (file.unflushedBytes == 0) {
        file.unflushedFrom = offset;
        file.unflushedTo = offset + size;
    } else {
        // The range spans the writes, gaps included, while the threshold counts bytes written: 1
        // MiB at 0 and 1 MiB at 10 MiB give a span of 11 MiB but a count of 2 MiB.
        file.unflushedFrom = std::min(file.unflushedFrom, offset);
        file.unflushedTo = std::max(file.unflushedTo, offset + size);
    }
    file.unflushedBytes += size;
    if (file.unflushedBytes >= kWritebackBatch) {
        startWriteback(fd, file.unflushedFrom, file.unflushedTo - file.unflushedFrom);
        file.unflushedBytes = 0;
    }
    return true;
}

Result<void> StagedBuild::syncFile(std::size_t at) {
    File& file = files_[at];
    const OpenFile fd = openPlace({at, 0});
    if (fd.fd() < 0 || !fileOps().syncFile(fd.fd(), file.path))
        return std::unexpected(io("cannot write " + manifest_.files[file.index].path));
    // Reached only when the sync succeeded; `placedFile` and `syncRemaining` rely on that.
    file.synced = true;
    return {};
}

// Expects the chunk's bytes at the first place already, and reads them back from there to fill the
// other places. The piece is marked done only after those writes have succeeded.
Result<void> StagedBuild::complete(const Piece& piece, int firstFd) {
    if (piece.places.size() > 1) {
        std::string bytes(piece.chunk.size, '\0');
        if (!preadAll(firstFd, bytes.data(), bytes.size(), piece.places[0].offset, files_[piece.places[0].file].path))
            return std::unexpected(io("cannot read " + manifest_.files[files_[piece.places[0].file].index].path));
        for (std::size_t i = 1; i < piece.places.size(); ++i) {
            const Place& place = piece.places[i];
            const OpenFile other = openPlace(place);
            if (other.fd() < 0 || !write(place, other.fd(), bytes.data(), bytes.size(), place.offset))
                return std::unexpected(
                    io("cannot write " + manifest_.files[files_[place.file].index].path + " (disk full?)"));
        }
    }
    {
        std::lock_guard lock(mutex_);
        const auto i = static_cast<std::size_t>(&piece - pieces_.data());
        done_[i] = 1;
        partial_[i] = 0;
        dirty_ = true;
    }
    // `fetch_sub` returns the old value, so exactly one thread sees the 1 and syncs the file. With
    // 3 places left, a piece that fills two of them brings it to 1, and the piece filling the last
    // one does the sync.
    for (const auto& place : piece.places)
        if (files_[place.file].left.fetch_sub(1) == 1)
            if (auto r = syncFile(place.file); !r) return r;
    return {};
}

Result<void> StagedBuild::place(const Piece& piece, const std::string& bytes) {
    if (piece.places.empty()) return {};
    // Stays borrowed until `complete` returns, so the descriptor cannot be closed as idle while
    // the chunk is read back.
    const OpenFile first = openPlace(piece.places[0]);
    const std::string& name = manifest_.files[files_[piece.places[0].file].index].path;
    if (first.fd() < 0 || !write(piece.places[0], first.fd(), bytes.data(), bytes.size(), piece.places[0].offset))
        return std::unexpected(io("cannot write " + name + " (disk full?)"));
    return complete(piece, first.fd());
}

// Stages one more manifest file after `open`. It must not be staged already, as `addFile` would
// append a second slot for it.
Result<void> StagedBuild::adopt(std::size_t index) {
    std::lock_guard lock(mutex_);
    const std::size_t before = files_.size();
    addFile(index);
    File& file = files_.back();
    // If file A has a finished chunk that the new file B shares, the mark is cleared, A's `left`
    // goes from 0 to 1 and B's to 1; `complete` later lowers both. The new file's places are
    // counted once per occurrence below, hence the `before` test.
    for (const auto& chunk : manifest_.files[index].chunks) {
        const std::size_t i = byHash_.at(chunk.sha256);
        if (done_[i]) {
            // Filled again with the new place; its earlier places are rewritten with it.
            done_[i] = 0;
            dirty_ = true;
            for (const auto& place : pieces_[i].places)
                if (place.file < before) ++files_[place.file].left;
        }
        ++file.left;
    }
    std::error_code ec;
    // Otherwise `prepareFile` would keep the bytes of whatever already lies at this path.
    fs::remove(file.path, ec);
    if (auto r = prepareFile(file); !r) return r;
    // Made anew: its entry is on disk before the progress record lists its chunks.
    syncFolder(file.path.parent_path());
    return {};
}

// Picks up files that are complete but unsynced, such as those whose chunks were all done when the
// build was opened and for which `complete` never ran.
Result<void> StagedBuild::syncRemaining(unsigned threads, const CancelToken& cancel) {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (!files_[i].synced && files_[i].left == 0) todo.push_back(i);
    std::atomic<std::size_t> next{0};
    std::mutex errorLock;
    std::optional<std::pair<std::size_t, Error>> firstError;
    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= todo.size() || cancel.cancelled()) return;
            if (auto r = syncFile(todo[k]); !r) {
                std::lock_guard lock(errorLock);
                // The lowest position wins, so of several failures the earliest file in the list
                // is reported, whichever thread finished first.
                if (!firstError || firstError->first > k) firstError.emplace(k, r.error());
            }
        }
    };
    // Keeps the count between 1 and the number of files: 0 becomes 1, 8 threads for 3 files become
    // 3, and an empty list still gives 1.
    threads = std::min<unsigned>(std::max(threads, 1u), static_cast<unsigned>(std::max<std::size_t>(todo.size(), 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    // Every write is in; the files are synced and closed before the build is moved into place.
    closeIdleFiles();
    if (firstError) return std::unexpected(std::move(firstError->second));
    if (cancel.cancelled()) return std::unexpected(cancelledError());
    return {};
}

// Takes the manifest index and gives nothing until the file is prepared, filled and synced.
std::optional<PlacedFile> StagedBuild::placedFile(std::size_t index) const {
    std::lock_guard lock(mutex_);
    const auto it = fileOfIndex_.find(index);
    if (it == fileOfIndex_.end()) return std::nullopt;
    const File& file = files_[it->second];
    if (!file.prepared || file.left != 0 || !file.synced) return std::nullopt;
    return file.placed;
}

// The caller holds `mutex_`. Of three pieces, the first done and the second 500 bytes in, this
// gives done [0] and partial [[1, 500]]; the third is in neither list and starts from zero.
std::string StagedBuild::stateText() const {
    nlohmann::json done = nlohmann::json::array();
    nlohmann::json partial = nlohmann::json::array();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (done_[i]) done.push_back(i);
        else if (partial_[i]) partial.push_back({i, partial_[i]});
    }
    return nlohmann::json{{"v", 1}, {"build_id", manifest_.build_id}, {"pieces", pieces_.size()},
                          {"done", std::move(done)}, {"partial", std::move(partial)}}
        .dump();
}

void StagedBuild::save() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        // Cleared before the write, so a change made while the record is being written sets it
        // again and reaches the next `save`. The write itself runs outside the lock and does not
        // hold up chunk threads.
        dirty_ = false;
        text = stateText();
    }
    if (auto r = writeFileAtomic(dir_ / kStateFile, text); !r) {
        log(LogLevel::Warn, "downloads", "cannot keep download progress: %s", r.error().message.c_str());
        std::lock_guard lock(mutex_);
        dirty_ = true;
    }
}

} // namespace zg::services::detail
