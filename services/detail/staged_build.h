#pragma once
// The build a download writes into. Every file built from chunks sits at its path, created at
// its full size, and each verified chunk goes straight to its places in those files: no chunk
// is stored on its own, read back or written twice. Which chunks are in place is kept in a
// small state file beside the files, so a later run (after a pause, a failure or a restart)
// fetches only the rest. The chunks it names are read back and checked when the build is
// opened again, since a crash may have lost bytes that were never synced; only those that
// match count as done.
#include "core/cancel_token.h"
#include "core/error.h"
#include "services/detail/placed_file.h"
#include "services/manifest.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zg::services::detail {

class StagedBuild {
public:
    struct Place {
        std::size_t file = 0; // index into the staged files
        std::uint64_t offset = 0;
    };
    // One distinct chunk of the build and every place it fills in the staged files.
    struct Piece {
        ManifestChunk chunk;
        std::vector<Place> places;
    };

    // `dir` is the job's own folder; `reused[i]` says that manifest file i is taken whole from
    // an installed game instead of being built from chunks. State left for another build is
    // dropped with its files. Cancelled while the kept chunks are checked: the cancel error.
    static Result<std::unique_ptr<StagedBuild>> open(const std::filesystem::path& dir, const Manifest& manifest,
                                                     const std::vector<bool>& reused, const CancelToken& cancel);
    ~StagedBuild();

    // Where the files are, at their manifest paths.
    const std::filesystem::path& filesDir() const { return filesDir_; }
    // Every folder of the build, and each file built from chunks at its full size (space
    // reserved up front where the file system can), each one's entry durable in its folder.
    // Does nothing once done.
    Result<void> prepareFiles();

    const std::vector<Piece>& pieces() const { return pieces_; }
    // The piece of a chunk hash; nullptr for a hash the build does not use.
    const Piece* find(const std::string& sha256) const;
    bool isDone(const Piece& piece) const;
    // Bytes of an unfinished piece already written at its first place, in order.
    std::uint64_t partialBytes(const Piece& piece) const;
    void setPartial(const Piece& piece, std::uint64_t bytes);

    // The descriptor of a staged file, lent to one thread until it goes. A file stays open
    // across its chunks (an open and a close per small chunk cost as much as its write) until
    // it is synced or, when many files are open, it is the one idle longest.
    class OpenFile {
    public:
        OpenFile() = default;
        OpenFile(const StagedBuild* build, std::size_t file, int fd) : build_(build), file_(file), fd_(fd) {}
        OpenFile(OpenFile&& other) noexcept { *this = std::move(other); }
        OpenFile& operator=(OpenFile&& other) noexcept;
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        ~OpenFile() { giveBack(); }
        int fd() const { return fd_; }

    private:
        void giveBack();
        const StagedBuild* build_ = nullptr;
        std::size_t file_ = 0;
        int fd_ = -1;
    };

    // The file of a place, open for reading and writing; fd() is -1 when it cannot be opened.
    OpenFile openPlace(const Place& place) const;
    // Where the file of a place lies.
    const std::filesystem::path& pathOf(const Place& place) const { return files_[place.file].path; }
    // Writes bytes into the file of `place` through `fd` (from openPlace) at `offset`, and
    // starts the writeback of what the file gathered once that is a batch's worth. Writers of
    // one file take turns here: the file system would otherwise make them queue, spinning, on
    // the file's own lock.
    bool write(const Place& place, int fd, const void* data, std::size_t size, std::uint64_t offset) const;
    // How many staged files are open now.
    std::size_t openFiles() const;
    // The verified piece is whole at its first place (open as `firstFd`): copies it to the
    // other places, starts their writeback, records it done, and syncs every file this piece
    // completed (several chunk threads do so side by side).
    Result<void> complete(const Piece& piece, int firstFd);
    // Writes verified bytes of a piece to all of its places, then completes it.
    Result<void> place(const Piece& piece, const std::string& bytes);

    // Manifest file `index` was to be taken whole from an installed game but could not be:
    // from now on it is built from chunks too. Its chunks are no longer counted as done.
    Result<void> adopt(std::size_t index);
    // Syncs each file built from chunks that no chunk thread synced yet (its chunks were done
    // by an earlier run); `threads` side by side. The first file in order that fails is named.
    Result<void> syncRemaining(unsigned threads, const CancelToken& cancel);
    // The state file, when anything changed since it was last written. Failures are logged:
    // the worst a lost state costs is fetching chunks again.
    void save();
    // The staged file of manifest file `index` as this run opened it, once every chunk of it is
    // in place and the file synced: the file its checked chunks went into. Nothing for a file
    // not built from chunks here, or not whole yet.
    std::optional<PlacedFile> placedFile(std::size_t index) const;

private:
    struct File {
        std::size_t index = 0; // in the manifest
        std::filesystem::path path;
        std::uint64_t size = 0;
        std::atomic<std::size_t> left{0}; // places still to be filled
        std::atomic<bool> synced{false};
        bool prepared = false;
        std::optional<PlacedFile> placed; // the file as prepareFile opened it
        mutable std::mutex writing; // held by the one thread writing into the file
        // Written since writeback was last started (under `writing`).
        mutable std::uint64_t unflushedFrom = 0, unflushedTo = 0, unflushedBytes = 0;
        // The kept descriptor and how many threads hold it (under openLock_).
        mutable int fd = -1;
        mutable int users = 0;
        mutable std::uint64_t lastUse = 0;
    };

    StagedBuild(std::filesystem::path dir, const Manifest& manifest);
    void addFile(std::size_t index);
    Result<void> prepareFile(File& file) const;
    Result<void> syncFile(std::size_t file);
    int borrow(std::size_t file) const;
    void giveBack(std::size_t file) const;
    // Closes the kept descriptor of every file no thread holds.
    void closeIdleFiles() const;
    void loadState();
    // Checks every piece recorded done; those that do not match are forgotten.
    Result<void> checkDone(const CancelToken& cancel);
    std::string stateText() const;

    std::filesystem::path dir_;
    std::filesystem::path filesDir_;
    Manifest manifest_;
    std::deque<File> files_;
    std::unordered_map<std::size_t, std::size_t> fileOfIndex_; // manifest index -> files_
    std::vector<Piece> pieces_;
    std::unordered_map<std::string, std::size_t> byHash_;
    mutable std::mutex mutex_;
    std::vector<char> done_;
    std::vector<std::uint64_t> partial_;
    bool dirty_ = false;
    bool prepared_ = false;
    mutable std::mutex openLock_;
    mutable std::vector<std::size_t> open_; // files with a kept descriptor
    mutable std::uint64_t useClock_ = 0;
};

} // namespace zg::services::detail
