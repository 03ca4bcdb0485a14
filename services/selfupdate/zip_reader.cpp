/*
 * Unpacks a ZIP archive into a folder, entry by entry, refusing zip64, multi-part and encrypted
 * archives, Unix symbolic links and compression other than stored or deflate. extractZip measures
 * the file, readDirectory turns the central directory near its end into ZipEntry values, and
 * checkNames compares their names; the destination is created only after both pass. writeEntry
 * then checks each entry, finds its data through the local header, streams it through copyEntry
 * and compares the CRC-32. All steps share one input stream, so each seeks before it reads. The
 * first failure ends the extraction and is returned.
 */
#include "services/selfupdate/zip_reader.h"

#include "core/text.h"
#include "services/library_files.h"

#include <zlib.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

// The signatures are compared as little-endian numbers: 0x06054b50 is the bytes 50 4b 05 06 in the
// file.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint64_t kEndWindow = kEndRecordSize + 65535;  // the record and the longest comment
constexpr int kUnixHost = 3;

// Filled from the central directory alone. The local header in front of the data is used only to
// find where that data starts.
struct ZipEntry {
    std::string name;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
};

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: left as an int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Error badZip(const std::string& detail) {
    return Error(Error::Kind::Integrity, "bad_zip", "The update archive is damaged: " + detail);
}

Error ioFailure(std::string message) { return Error(Error::Kind::Io, "io_error", std::move(message)); }

bool readAt(std::ifstream& in, std::uint64_t offset, void* buffer, std::size_t count) {
    // An earlier read that ran past the end leaves the stream in a failed state, in which seekg
    // does nothing; clearing it keeps one short read from failing the later ones.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) return false;
    if (count == 0) return true;
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count);
}

constexpr std::size_t kCopyBuffer = 64 * 1024;

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size);

// Copies one entry's data from the archive into `out` in small pieces, inflating raw
// deflate (no zlib header) when asked: never more than `size` bytes come out, and the
// whole entry is never held in memory. False when the data is not what the directory says
// (a short or long stream, a broken one); `crc` gets the CRC-32 of what was written to `out`.
enum class CopyResult { Ok, BadData, ReadFailed, WriteFailed };
// On any result but Ok, `out` may already hold part of the data, and `crc` may lack its final
// inversion, so neither is to be used.
CopyResult copyEntry(std::ifstream& in, std::uint64_t offset, std::uint32_t compressedSize, std::uint32_t size,
                     bool deflated, int out, std::uint32_t& crc) {
    std::vector<unsigned char> raw(kCopyBuffer), plain(kCopyBuffer);
    crc = 0xFFFFFFFFu;
    std::uint64_t left = compressedSize, written = 0;
    auto emit = [&](const unsigned char* data, std::size_t n) {
        crc = crc32Update(crc, data, n);
        written += n;
        return writeAll(out, data, n);
    };
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) return CopyResult::ReadFailed;
    // Stored data is copied as it is: 150000 bytes go in pieces of 65536, 65536 and 18928. `size`
    // is not looked at on this path, which relies on writeEntry having refused a stored entry
    // whose two sizes differ.
    if (!deflated) {
        while (left > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, raw.size()));
            in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(n));
            if (in.gcount() != static_cast<std::streamsize>(n)) return CopyResult::ReadFailed;
            if (!emit(raw.data(), n)) return CopyResult::WriteFailed;
            left -= n;
        }
        crc ^= 0xFFFFFFFFu;
        return CopyResult::Ok;
    }
    z_stream zs{};
    // Negative window bits make zlib expect a bare stream, which carries no checksum of its own;
    // the check of the content is the CRC-32 that writeEntry compares.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return CopyResult::BadData;
    CopyResult result = CopyResult::BadData;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            if (left == 0) break;  // the data ended inside the stream
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, raw.size()));
            in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(n));
            if (in.gcount() != static_cast<std::streamsize>(n)) {
                result = CopyResult::ReadFailed;
                break;
            }
            left -= n;
            zs.next_in = raw.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        // The output buffer starts afresh each round while unread input carries over, since one
        // piece of input can inflate to many buffers of output.
        zs.next_out = plain.data();
        zs.avail_out = static_cast<uInt>(plain.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const std::size_t produced = plain.size() - zs.avail_out;
        // Tested before the piece is written, so the surplus never reaches the file. With 100000
        // bytes announced and 65536 written, another full buffer would make 131072, and it is not
        // written.
        if (written + produced > size) break;  // decodes to more than announced
        if (produced > 0 && !emit(plain.data(), produced)) {
            result = CopyResult::WriteFailed;
            break;
        }
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0 && left == 0) break;
    }
    if (rc == Z_STREAM_END) result = written == size ? CopyResult::Ok : CopyResult::BadData;
    inflateEnd(&zs);
    crc ^= 0xFFFFFFFFu;
    return result;
}

Result<void> readDirectory(std::ifstream& in, std::uint64_t fileSize, const ZipLimits& limits,
                           std::vector<ZipEntry>& entries) {
    // An end record takes 22 bytes. This test also keeps the subtraction in the search below from
    // wrapping around.
    if (fileSize <= 21) return fail(badZip("too small"));
    const std::uint64_t windowSize = std::min(fileSize, kEndWindow);
    std::vector<unsigned char> window(static_cast<std::size_t>(windowSize));
    if (!readAt(in, fileSize - windowSize, window.data(), window.size())) return fail(badZip("unreadable end"));
    const unsigned char* end = nullptr;
    // Searches backwards, as a comment may follow the record, starting at the last place where a
    // whole record fits: in a window of 100 bytes that is 78. The test comes before the decrement,
    // so position 0 is tried too and the unsigned counter does not wrap inside the loop.
    for (std::size_t pos = window.size() - kEndRecordSize + 1; pos-- > 0;) {
        if (le32(window.data() + pos) == kEndSignature) {
            end = window.data() + pos;
            break;
        }
    }
    if (!end) return fail(badZip("no end of central directory"));

    const std::uint16_t disk = le16(end + 4);
    const std::uint16_t directoryDisk = le16(end + 6);
    const std::uint16_t total = le16(end + 10);
    const std::uint32_t directorySize = le32(end + 12);
    const std::uint32_t directoryOffset = le32(end + 16);
    // These largest values mark numbers that are kept in a zip64 record instead.
    if (total == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return fail(badZip("zip64 is not supported"));
    if (disk != 0 || directoryDisk != 0) return fail(badZip("multi-part archive"));
    if (limits.maxEntries < total) return fail(badZip("too many entries"));
    // The sum is made in 64 bits: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass. It
    // also bounds the buffer allocated next by the size of the archive.
    if (fileSize < static_cast<std::uint64_t>(directoryOffset) + directorySize)
        return fail(badZip("central directory out of range"));

    std::vector<unsigned char> directory(directorySize);
    if (!readAt(in, directoryOffset, directory.data(), directory.size()))
        return fail(badZip("unreadable central directory"));

    std::size_t p = 0;
    std::uint64_t totalBytes = 0;
    entries.reserve(total);
    for (std::uint32_t i = 0; i < total; ++i) {
        if (p + kCentralHeaderSize > directory.size() || le32(directory.data() + p) != kCentralSignature)
            return fail(badZip("central directory entry"));
        const unsigned char* h = directory.data() + p;
        // Lengths of the name, the extra field and the comment that follow the fixed header. With
        // 10, 24 and 0 the next header lies 80 bytes on; the sum is checked before the name is
        // copied.
        const std::size_t n = le16(h + 28), m = le16(h + 30), k = le16(h + 32);
        if (p + kCentralHeaderSize + n + m + k > directory.size()) return fail(badZip("central directory entry size"));
        ZipEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), n);
        entry.versionMadeBy = le16(h + 4);
        entry.flags = le16(h + 8);
        entry.method = le16(h + 10);
        entry.crc32 = le32(h + 16);
        entry.compressedSize = le32(h + 20);
        entry.uncompressedSize = le32(h + 24);
        entry.externalAttributes = le32(h + 38);
        entry.localHeaderOffset = le32(h + 42);
        if (entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF ||
            entry.localHeaderOffset == 0xFFFFFFFF)
            return fail(badZip("zip64 entry"));
        if (entry.flags & 1) return fail(badZip("encrypted entry"));
        // Adds the announced sizes, so an archive over the limit is refused before any file is
        // written. copyEntry writes no more than an entry announces, which makes the limit hold
        // for the real output too.
        totalBytes += entry.uncompressedSize;
        if (totalBytes > limits.maxTotalBytes) return fail(badZip("too large"));
        entries.push_back(std::move(entry));
        p += kCentralHeaderSize + n + m + k;
    }
    return {};
}

// The name an entry is written under: without its trailing slashes.
std::string writtenName(const std::string& name) {
    // A file "a" and a folder "a/" both become "a" and so count as duplicates. writeEntry trims
    // names the same way, and the two must stay alike.
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

bool isMetadataEntry(const std::string& name);

// Two entries under one name would have the later silently replace the earlier; names that
// differ only in letter case are one file on a case-insensitive file system, and which of
// them survives would depend on where the launcher is installed. Every folder on the way
// counts: "Data/a" and "data/b" name one folder two ways.
Result<void> checkNames(const std::vector<ZipEntry>& entries) {
    std::set<std::string> exact;
    std::map<std::string, std::string> spellings;  // case-folded path -> first spelling
    for (const ZipEntry& entry : entries) {
        // writeEntry writes nothing for these, so they cannot clash with anything.
        if (isMetadataEntry(entry.name)) continue;
        const std::string name = writtenName(entry.name);
        if (name.empty()) continue;
        if (!exact.insert(name).second) return fail(badZip("duplicate entry " + name));
        // Visits each folder on the way and then the whole name: "Data/a/b" gives "Data", "Data/a"
        // and "Data/a/b". A folder met again in the same spelling passes, as entries share
        // folders.
        for (std::size_t end = 0; end != std::string::npos;) {
            end = name.find('/', end + 1);
            const std::string prefix = name.substr(0, end);
            auto [it, fresh] = spellings.emplace(toLower(prefix), prefix);
            if (!fresh && it->second != prefix)
                return fail(badZip("entries differ only in letter case: " + it->second + " and " + prefix));
        }
    }
    return {};
}

// Matches what macOS adds to archives, at any depth: "App/._icon.png" and "App/.DS_Store" are
// passed over without an error, as is all under "__MACOSX/".
bool isMetadataEntry(const std::string& name) {
    if (name.size() >= 9 && name.starts_with("__MACOSX/")) return true;
    const auto slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return (base.size() >= 2 && base.starts_with("._")) || base == ".DS_Store";
}

Result<void> writeEntry(std::ifstream& in, std::uint64_t fileSize, const fs::path& archive, const fs::path& destination,
                        const ZipEntry& entry) {
    if (entry.name.find('\\') != std::string::npos) return fail(badZip("backslash in entry name"));
    if (isMetadataEntry(entry.name)) return {};
    const bool unixHost = (entry.versionMadeBy >> 8) == kUnixHost;
    // For a Unix host the upper half holds the file mode: attributes 0x81ED0000 give 0x81ED, a
    // regular file with permissions 0755.
    const std::uint32_t mode = entry.externalAttributes >> 16;
    const std::uint32_t fileType = mode & 0xF000;
    // A link could lead out of the destination, and a later entry could then be written through
    // it.
    if (unixHost && fileType == 0xA000) return fail(badZip("symbolic link entry " + entry.name));
    // Archivers mark a folder in different ways: a trailing slash, the Unix file type, or the DOS
    // directory bit (16).
    const bool folder = entry.name.ends_with('/') || (unixHost && fileType == 0x4000) || (entry.externalAttributes & 16);

    std::string name = entry.name;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty()) return {};
    // Has to come before the join below: joining an absolute path would drop the destination
    // altogether.
    if (!isSafeRelativePath(name)) return fail(badZip("unsafe path " + name));
    // Every name becomes a path here; one that is not UTF-8 would name a file nobody can read back.
    if (!isValidUtf8(name)) return fail(badZip("entry name is not UTF-8: " + name));
    const fs::path target = destination / fs::path(name);
    std::error_code ec;
    if (folder) {
        if (!createFoldersDurable(target, ec)) return fail(ioFailure("cannot create " + target.string() + ": " + ec.message()));
        return {};
    }

    if (entry.method != 0 && entry.method != 8) return fail(badZip("unsupported compression in " + name));
    unsigned char local[kLocalHeaderSize];
    if (!readAt(in, entry.localHeaderOffset, local, sizeof local) || le32(local) != kLocalSignature)
        return fail(badZip("local header of " + name));
    // The local header has its own name and extra lengths, and its extra field may differ from the
    // directory's. An offset of 1000 with lengths 9 and 28 puts the data at 1000 + 30 + 9 + 28 =
    // 1067.
    const std::uint64_t dataStart =
        static_cast<std::uint64_t>(entry.localHeaderOffset) + kLocalHeaderSize + le16(local + 26) + le16(local + 28);
    if (fileSize < dataStart + entry.compressedSize) return fail(badZip("entry data out of range: " + name));
    if (entry.method == 0 && entry.compressedSize != entry.uncompressedSize)
        return fail(badZip("stored size mismatch: " + name));

    // Without its execute bits a new executable could not even be test-run. The set-uid,
    // set-gid and sticky bits never come from an archive.
    const std::uint32_t permissions = mode & 0777;
    // The data goes to a file beside the archive first: the entry appears under its name only
    // once its size and checksum are right and it is on disk with its permissions, so a swap
    // that later names it never moves in a file a power cut would leave empty.
    const fs::path part = fs::path(archive.string() + ".part");
    auto written = writeFileDurable(target, part, [&](int fd) -> Result<void> {
        std::uint32_t crc = 0;
        const CopyResult copied =
            copyEntry(in, dataStart, entry.compressedSize, entry.uncompressedSize, entry.method == 8, fd, crc);
        if (copied == CopyResult::ReadFailed) return fail(badZip("unreadable entry " + name));
        if (copied == CopyResult::BadData) return fail(badZip("cannot decompress " + name));
        if (copied == CopyResult::WriteFailed)
            return fail(ioFailure("cannot write " + target.string() + " (disk full?)"));
        if (crc != entry.crc32) return fail(badZip("checksum mismatch in " + name));
        // fchmod is not subject to the umask, so the file gets the archive's bits exactly. Bits of
        // 0 mean the archive gave none, and the file keeps those it was created with.
        if (unixHost && permissions != 0 && ::fchmod(fd, static_cast<mode_t>(permissions)) != 0)
            return fail(ioFailure("cannot set the permissions of " + target.string() + ": " +
                                  std::error_code(errno, std::generic_category()).message()));
        return {};
    });
    if (!written) return fail(std::move(written.error()));
    return {};
}

} // namespace

namespace {

// Takes and returns the running value without the inversions at start and end, so that copyEntry
// can feed it piece by piece; callers begin with 0xFFFFFFFF and invert the result. The table is
// built once, on the first call.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Works on the lowest bit first, with the polynomial reversed to match. Entry 128 is
            // shifted down to 1 in seven steps, and the eighth makes it 0xEDB88320.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace

// For data held in one piece; the nine bytes "123456789" give 0xCBF43926.
std::uint32_t zipCrc32(const void* data, std::size_t size) { return crc32Update(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu; }

Result<void> extractZip(const fs::path& archive, const fs::path& destination, const ZipLimits& limits) {
    std::ifstream in(archive, std::ios::binary);
    if (!in) return fail(ioFailure("cannot open the update archive"));
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // tellg gives -1 when the size cannot be found; cast to unsigned, it would pass as a huge file
    // and make the range checks useless.
    if (end < 0) return fail(ioFailure("cannot open the update archive"));
    const auto fileSize = static_cast<std::uint64_t>(end);

    std::vector<ZipEntry> entries;
    if (auto read = readDirectory(in, fileSize, limits, entries); !read) return read;
    if (auto names = checkNames(entries); !names) return names;

    std::error_code ec;
    if (!createFoldersDurable(destination, ec)) return fail(ioFailure("cannot create " + destination.string() + ": " + ec.message()));
    // Entries go strictly one after another, since all of them use the same ".part" file beside
    // the archive. When one fails, those written before it stay in the destination; nothing here
    // removes them.
    for (const ZipEntry& entry : entries)
        if (auto written = writeEntry(in, fileSize, archive, destination, entry); !written) return written;
    return {};
}

} // namespace zg::services::selfupdate
