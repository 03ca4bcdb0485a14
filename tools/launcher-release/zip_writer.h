#pragma once
// Writes ZIP archives in memory: the launcher's release archives, and in tests archives with
// any field made wrong on purpose.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zg::tools {

struct ZipWriterEntry {
    std::string name;  // as stored; a folder ends in "/"
    std::string data;
    std::uint16_t method = 8;            // 0 stored, 8 deflate
    std::uint16_t versionMadeBy = 0x031E;  // high byte 3: made on a UNIX host
    std::uint16_t flags = 0;
    std::uint32_t unixMode = 0100644;    // the high half of the external attributes
    std::uint32_t dosAttributes = 0;     // the low half (16: folder)
    // Overrides of what the writer would store, for damaged archives.
    std::optional<std::uint32_t> crc32;
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint32_t> localHeaderOffset;
    std::optional<std::string> storedBytes;  // the data as written, instead of its compressed form
};

struct ZipWriterOptions {
    std::string comment;
    std::optional<std::uint16_t> totalEntries;  // the end record's count
    std::uint16_t diskNumber = 0;
    std::optional<std::uint32_t> directorySize;
    std::optional<std::uint32_t> directoryOffset;
    std::string trailing;  // bytes after the end record
};

std::string writeZip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options = {});

// Raw deflate (no zlib header) of `data`.
std::string deflateRaw(const std::string& data);

} // namespace zg::tools
