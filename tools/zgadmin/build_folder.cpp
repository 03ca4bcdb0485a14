/*
 * Walks a folder into a path-sorted list of files, hashing each whole file and each of its chunks
 * in one pass, and reads single chunks back on request. scanBuildFolder hands plain files to
 * scanFile and stops at the first error, so a caller gets a complete list or none. readChunk
 * relies on the offsets, sizes and hashes recorded by that scan and compares the bytes again,
 * because the file may have changed since.
 */
#include "tools/zgadmin/build_folder.h"

#include "core/encoding.h"
#include "core/sha256.h"
#include "core/text.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace zg::tools::zgadmin {

namespace fs = std::filesystem;

std::uint64_t BuildFolder::totalSize() const {
    std::uint64_t sum = 0;
    for (const FolderFile& f : files) sum += f.size;
    return sum;
}

namespace {

zg::Result<FolderFile> scanFile(const fs::path& full, const std::string& relative, std::size_t chunkSize) {
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0)
        return zg::fail(zg::Error::Kind::Io, "unreadable", "cannot read " + full.string());
    std::ifstream in(full, std::ios::binary);
    if (!in) return zg::fail(zg::Error::Kind::Io, "unreadable", "cannot open " + full.string());
    FolderFile file;
    file.path = relative;
    // Keeps the nine permission bits only; the file type and the setuid, setgid and sticky bits
    // are dropped.
    file.mode = static_cast<int>(info.st_mode & 0777);
    zg::Sha256 whole;
    std::string buffer(chunkSize, '\0');
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(chunkSize));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        const std::string_view piece(buffer.data(), got);
        whole.update(zg::asBytes(piece));
        // file.size still holds the bytes before this piece, so it serves as the chunk's offset.
        // With a chunk size of 4, a 10-byte file gives offsets 0, 4, 8 and sizes 4, 4, 2. An empty
        // file gets no chunks.
        file.chunks.push_back({zg::sha256Hex(piece), file.size, got});
        file.size += got;
        if (got < chunkSize) break;
    }
    // A short read ends the loop both at the end of the file and on a read error; only bad() tells
    // them apart.
    if (in.bad()) return zg::fail(zg::Error::Kind::Io, "unreadable", "cannot read " + full.string());
    zg::Sha256Digest digest = whole.final();
    file.sha256 = zg::toHex(zg::ByteSpan(digest.data(), digest.size()));
    return file;
}

} // namespace

zg::Result<BuildFolder> scanBuildFolder(const fs::path& root, std::size_t chunkSize) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return zg::fail(zg::Error::Kind::Io, "not_a_folder", root.string() + " is not a folder");
    BuildFolder folder;
    folder.root = root;
    folder.chunkSize = chunkSize;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Does not follow links, so a link to a directory is refused below instead of being
        // skipped as a directory.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) continue;
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (fs::is_symlink(status) || !fs::is_regular_file(status))
            return zg::fail(zg::Error::Kind::InvalidData, "not_a_file", relative + " is not a plain file (links are not published)");
        if (!zg::isSafeRelativePath(relative))
            return zg::fail(zg::Error::Kind::InvalidData, "bad_path", "\"" + relative + "\" cannot be a path in a build");
        auto file = scanFile(it->path(), relative, chunkSize);
        if (!file) return std::unexpected(file.error());
        folder.files.push_back(std::move(*file));
    }
    // A failed step also ends the loop; without this test a partial listing would pass for the
    // whole folder.
    if (ec) return zg::fail(zg::Error::Kind::Io, "unreadable", "cannot list " + root.string() + ": " + ec.message());
    if (folder.files.empty()) return zg::fail(zg::Error::Kind::InvalidData, "empty_folder", root.string() + " holds no files");
    // Directory iteration has no defined order; sorting makes the list the same on every scan.
    std::sort(folder.files.begin(), folder.files.end(), [](const FolderFile& a, const FolderFile& b) { return a.path < b.path; });
    return folder;
}

zg::Result<std::string> readChunk(const BuildFolder& folder, const FolderFile& file, const FolderChunk& chunk) {
    const fs::path full = folder.root / fs::path(file.path);
    std::ifstream in(full, std::ios::binary);
    std::string bytes(chunk.size, '\0');
    if (in) {
        in.seekg(static_cast<std::streamoff>(chunk.offset));
        in.read(bytes.data(), static_cast<std::streamsize>(chunk.size));
    }
    // A shortened file fails the read; an edit that keeps the length is caught by the hash.
    if (!in || static_cast<std::uint64_t>(in.gcount()) != chunk.size || zg::sha256Hex(std::string_view(bytes)) != chunk.sha256)
        return zg::fail(zg::Error::Kind::Io, "changed", file.path + " changed while it was being published");
    return bytes;
}

} // namespace zg::tools::zgadmin
