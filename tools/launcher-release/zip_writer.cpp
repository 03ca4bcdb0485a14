/*
 * Builds a whole ZIP archive in one string. writeZip goes through the entries once, appending each
 * local header, name and data to the output while collecting the matching directory records in a
 * second string, which follows the last entry and is closed by the end record. Sizes, checksums
 * and offsets are computed unless an entry or the options override them, and overrides are written
 * unchecked.
 */
#include "tools/launcher-release/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace zg::tools {
namespace {

// Low byte first, whatever the host's byte order: 0x031E becomes 1E 03. Bits above the low 16 are
// cut off.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

std::string deflateRaw(const std::string& data) {
    z_stream zs{};
    // Negative window bits ask zlib for raw deflate, without its header and checksum, as ZIP
    // stores it.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the
    // stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    // Released before the result is checked, so the throw below leaks nothing.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::string writeZip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options) {
    std::string out;
    std::string directory;
    for (const ZipWriterEntry& e : entries) {
        const std::string stored = e.storedBytes ? *e.storedBytes : e.method == 8 ? deflateRaw(e.data) : e.data;
        // The checksum is of the uncompressed data, also when storedBytes replaces what is
        // written.
        const std::uint32_t crc = e.crc32.value_or(
            static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
        const std::uint32_t compressed = e.compressedSize.value_or(static_cast<std::uint32_t>(stored.size()));
        const std::uint32_t uncompressed = e.uncompressedSize.value_or(static_cast<std::uint32_t>(e.data.size()));
        // out ends where this entry's local header is about to begin, so this must be read before
        // the header is appended.
        const std::uint32_t offset = e.localHeaderOffset.value_or(static_cast<std::uint32_t>(out.size()));

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += stored;

        put32(directory, 0x02014b50);
        put16(directory, e.versionMadeBy);
        put16(directory, 20);
        put16(directory, e.flags);
        put16(directory, e.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, compressed);
        put32(directory, uncompressed);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        // Extra field length, comment length, disk number and internal attributes.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // A mode of 0100644 is 0x81A4 and gives 0x81A40000 when dosAttributes is 0.
        put32(directory, (e.unixMode << 16) | (e.dosAttributes & 0xFFFF));
        put32(directory, offset);
        directory += e.name;
    }
    // Taken before the directory is appended, as it is the position where the directory starts.
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, options.diskNumber);
    put16(out, 0);
    const std::uint16_t count = options.totalEntries.value_or(static_cast<std::uint16_t>(entries.size()));
    // Written twice: the entries on this disk and the entries in all.
    put16(out, count);
    put16(out, count);
    put32(out, options.directorySize.value_or(static_cast<std::uint32_t>(directory.size())));
    put32(out, options.directoryOffset.value_or(directoryOffset));
    put16(out, static_cast<std::uint32_t>(options.comment.size()));
    out += options.comment;
    out += options.trailing;
    return out;
}

} // namespace zg::tools
