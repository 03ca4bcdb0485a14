/*
 * Checks files against the chunk hashes of their manifests on several threads and says, for each
 * target in order, whether its content matches. verifyChunks opens the files, lays their chunks
 * out as one flat list of ranges and lets workers draw from it through a shared counter, so a
 * large file is spread over the cores. A mismatch only marks its file; a file that cannot be
 * opened or read fails the whole call, and so does a cancel.
 */
#include "core/encoding.h"
#include "core/sha256.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/library_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

struct Range {
    std::size_t file;
    std::uint64_t offset;
    // Points into the manifest behind the target, which must outlive the call; the workers are
    // joined before it returns.
    const ManifestChunk* chunk;
};

// Closes every descriptor it holds.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Hashing is bound by the cores, not the disk, once the files are cached: one thread for each
// core this process may run on.
unsigned verifyThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    // hardware_concurrency may return 0 when it cannot tell.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

Result<std::vector<bool>> verifyChunks(const std::vector<VerifyTarget>& targets, const CancelToken& cancel,
                                       unsigned threads) {
    // Opened in order first, so the file named by an error is the first one that cannot be read.
    Descriptors open;
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const int fd = ::open(targets[i].path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(Error(Error::Kind::Io, "io_error", "cannot open " + targets[i].path.filename().string()));
        open.fds.push_back(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // A chunk starts where the one before it ended: sizes 4, 4 and 2 give offsets 0, 4 and 8.
        std::uint64_t offset = 0;
        for (const auto& chunk : targets[i].file->chunks) {
            ranges.push_back({i, offset, &chunk});
            offset += chunk.size;
        }
    }
    if (cancel.cancelled()) return std::unexpected(cancelledError());

    // Atomics, since workers on different chunks may mark one file. vector<bool> packs its flags
    // into shared bits, so the result goes into one only after the join.
    std::vector<std::atomic<bool>> intact(targets.size());
    for (auto& flag : intact) flag = true;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorLock;
    std::optional<std::pair<std::size_t, Error>> firstError; // by file order
    auto work = [&] {
        std::vector<unsigned char> buffer(1 << 20);
        for (;;) {
            const std::size_t at = next.fetch_add(1);
            if (at >= ranges.size() || stop.load()) return;
            if (cancel.cancelled()) {
                stop = true;
                return;
            }
            const Range& range = ranges[at];
            if (!intact[range.file].load()) continue; // already known modified
            Sha256 hash;
            std::uint64_t done = 0;
            bool failed = false;
            while (done < range.chunk->size) {
                // A chunk of 2.5 MiB is read as 1, 1 and 0.5 MiB; a short read just moves done on
                // by what came.
                const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), range.chunk->size - done));
                const ssize_t n = detail::fileOps().pread(open.fds[range.file], buffer.data(), want, range.offset + done,
                                                          targets[range.file].path);
                if (n < 0 && errno == EINTR) continue;
                // Zero is the end of the file, not an error: done stays short and the file counts
                // as modified.
                if (n <= 0) {
                    failed = n < 0;
                    break;
                }
                hash.update(buffer.data(), static_cast<std::size_t>(n));
                done += static_cast<std::uint64_t>(n);
            }
            if (failed) {
                std::lock_guard lock(errorLock);
                // Several workers may fail before they see stop; the lowest file index among them
                // is reported.
                if (!firstError || firstError->first > range.file)
                    firstError.emplace(range.file, Error(Error::Kind::Io, "io_error",
                                                         "cannot read " + targets[range.file].path.filename().string()));
                stop = true;
                return;
            }
            // A file that shrank since its size was checked reads short here.
            if (done != range.chunk->size || toHex(hash.final()) != range.chunk->sha256) intact[range.file] = false;
        }
    };
    // 8 threads for 3 ranges give 3; no ranges, or a count of 0, still give 1, which is the
    // calling thread.
    const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(ranges.size(), 1))));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    if (firstError) return std::unexpected(std::move(firstError->second));
    if (cancel.cancelled()) return std::unexpected(cancelledError());
    std::vector<bool> out;
    out.reserve(targets.size());
    for (const auto& flag : intact) out.push_back(flag.load());
    return out;
}

} // namespace zg::services
