/*
 * Reads, writes and hashes files through POSIX descriptors and reports failures as Error values.
 * Durable writes share one route: writeFileAtomic picks a temporary name and hands
 * writeFileDurable a callback that fills it, and the result is synced, renamed over the target and
 * recorded by a folder sync. Folder creation uses the same folder sync, so a parent is recorded
 * before anything is put into it. Syncs and the positioned reads for hashing go through
 * detail::fileOps(), while opens and plain reads call the system directly. readInstalledManifest
 * builds on the size-limited read.
 */
#include "services/library_files.h"
#include "core/json_reader.h"

#include "core/encoding.h"
#include "core/sha256.h"
#include "core/text.h"
#include "services/detail/file_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

std::string nameOf(const fs::path& path) { return path.filename().string(); }

Error io(std::string message) { return Error(Error::Kind::Io, "io_error", std::move(message)); }

// Closes the descriptor whatever happens.
struct Fd {
    // A negative value means there is nothing to close, so the result of a failed open can be
    // stored here and tested afterwards.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Moves on by what each call accepted: if the first write takes 4 of 10 bytes, the next starts at
// offset 4 with 6 left. A size of zero succeeds without a system call. After false, part of the
// data may already be in the file.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

fs::path libraryMetaDir(const fs::path& root) { return root / ".zg"; }

// Root /games and id abc give /games/.zg/installs/abc.json. Only the path is built; nothing is
// created or looked up.
fs::path installRecordPath(const fs::path& root, const std::string& gameId) {
    return libraryMetaDir(root) / "installs" / (gameId + ".json");
}

fs::path pathFromUtf8(const std::string& text) { return fs::path(text); }
std::string pathToUtf8(const fs::path& path) { return path.string(); }
bool isUtf8Path(const fs::path& path) { return isValidUtf8(path.native()); }

Error ioError(const std::string& action, const std::error_code& ec) { return io(action + ": " + ec.message()); }

Error cancelledError() { return Error(Error::Kind::Cancelled, "cancelled", "cancelled"); }

std::expected<std::string, Error> readFile(const fs::path& path, std::uint64_t maxBytes) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return std::unexpected(io("cannot open " + nameOf(path)));
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::unexpected(ioError("size of " + nameOf(path), ec));
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly maxBytes is accepted.
    if (size > maxBytes)
        return std::unexpected(Error(Error::Kind::InvalidData, "too_large", "file too large: " + nameOf(path)));
    std::string content(size, '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(file.fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before its measured size, which is an error here; otherwise
        // the tail of the result would be filler null bytes. An empty file skips the loop and
        // gives an empty string.
        if (n <= 0) return std::unexpected(io("cannot read " + nameOf(path)));
        done += static_cast<std::size_t>(n);
    }
    return content;
}

void syncFolder(const fs::path& folder) { detail::fileOps().syncFolder(folder); }

bool createFoldersDurable(const fs::path& folder, std::error_code& ec) {
    ec.clear();
    if (folder.empty()) return true;
    std::vector<fs::path> missing;
    // Walks up until something exists: for a/b/c with only a present, the list becomes a/b/c, a/b.
    // A link counts as existing even when its target does not, because symlink_status does not
    // follow it.
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    // Looking up missing names may have left an error here that is no failure of this function.
    ec.clear();
    // Outermost first, each one made durable in its parent before anything goes into it.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // False without an error means the folder appeared in the meantime, which is as good as
        // having created it.
        if (!fs::create_directory(*it, ec) && ec) return false;
        syncFolder(it->parent_path().empty() ? fs::path(".") : it->parent_path());
    }
    // Catches a file or other non-folder already at this path. That case sets no error by itself,
    // so one is supplied for the caller's message.
    if (!fs::is_directory(folder, ec)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

std::expected<void, Error> writeFileDurable(const fs::path& path, const fs::path& temp,
                                            const std::function<std::expected<void, Error>(int fd)>& write) {
    std::error_code ec;
    const fs::path parent = path.parent_path();
    const fs::path tempParent = temp.parent_path();
    if (!tempParent.empty() && !createFoldersDurable(tempParent, ec))
        return std::unexpected(ioError("create " + nameOf(tempParent), ec));
    // The cleanup has its own error code, so a failed removal never replaces the error being
    // reported.
    auto refuse = [&](Error error) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(std::move(error));
    };
    {
        // The inner scope closes the descriptor before the rename. O_TRUNC drops whatever an
        // earlier attempt left under the temporary name.
        Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.fd < 0) return std::unexpected(io("cannot write " + nameOf(temp)));
        if (auto written = write(file.fd); !written) return refuse(std::move(written.error()));
        // The data reaches the disk before any name does: a file system that writes no data at
        // a rename would otherwise keep the name over an empty file after a power cut.
        if (!detail::fileOps().syncFile(file.fd, temp)) return refuse(io("cannot write " + nameOf(temp)));
    }
    // Only data that was written whole makes a folder for its name.
    if (!parent.empty() && !createFoldersDurable(parent, ec)) return refuse(ioError("create " + nameOf(parent), ec));
    fs::rename(temp, path, ec);
    if (ec) return refuse(ioError("replace " + nameOf(path), ec));
    // The rename is a change to the folder, so without this sync a power cut could bring the old
    // entry back.
    syncFolder(parent.empty() ? fs::path(".") : parent);
    return {};
}

std::expected<void, Error> writeFileAtomic(const fs::path& path, const std::string& bytes) {
    fs::path temp = path;
    // Appends to the file name itself, so a.json becomes a.json.tmp in the same folder and thus on
    // the file system the rename needs.
    temp += ".tmp";
    return writeFileDurable(path, temp, [&](int fd) -> std::expected<void, Error> {
        if (!writeAll(fd, bytes.data(), bytes.size())) return std::unexpected(io("cannot write " + nameOf(temp)));
        return {};
    });
}

std::expected<std::string, Error> sha256File(const fs::path& path, const CancelToken& cancel) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return std::unexpected(io("cannot open " + nameOf(path)));
    return sha256OfOpenFile(file.fd, path, cancel);
}

// Offsets are passed explicitly, so hashing starts at byte 0 wherever the descriptor stands. The
// descriptor stays open for its owner. Cancellation is checked before each block of up to 1 MiB.
std::expected<std::string, Error> sha256OfOpenFile(int fd, const fs::path& path, const CancelToken& cancel) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<std::uint8_t> buffer(1 << 20);
    Sha256 hash;
    for (std::uint64_t offset = 0;;) {
        if (cancel.cancelled()) return std::unexpected(cancelledError());
        const ssize_t n = detail::fileOps().pread(fd, buffer.data(), buffer.size(), offset, path);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(io("cannot read " + nameOf(path)));
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return toHex(hash.final());
}

std::optional<Manifest> readInstalledManifest(const InstallRecord& record) {
    // The library root is taken to be the parent of the install folder: /games/foo leads to the
    // record under /games/.zg.
    const auto text = readFile(installRecordPath(record.install_dir.parent_path(), record.game_id), kMaxManifestBytes);
    if (!text) return std::nullopt;
    const auto doc = parseJson(*text);
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find("manifest");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    const auto bytes = base64Decode(it->get<std::string>());
    if (!bytes) return std::nullopt;
    auto manifest = parseManifest(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

} // namespace zg::services
