#pragma once
// The update archive reader: the plain subset of ZIP a launcher release uses (one part, no
// ZIP64, no encryption, entries stored or deflated), written below one folder only.
#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zg::services::selfupdate {

struct ZipLimits {
    // Upper bound of the sum of the entries' uncompressed sizes as the directory gives them.
    std::uint64_t maxTotalBytes = 0;
    // Upper bound of the archive's entry count.
    std::uint32_t maxEntries = 0;
};

// Unpacks `archive` into `destination` (created with its parents). Blocking, caller's thread.
// Refusals of the content are kind Integrity, code "bad_zip"; file-system failures kind Io,
// code "io_error". Nothing is written before the directory has been read and checked whole;
// a later refusal leaves the entries written before it, never the refused one. UNIX permission
// bits of entries made on UNIX hosts are applied without set-uid, set-gid and sticky bits.
// Every file is on disk (data, permissions, and its name in each folder above it) before the
// next one is written, so what a later step names survives a power cut whole.
Result<void> extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                        const ZipLimits& limits);

// The ZIP format's CRC-32 (reflected 0xEDB88320, initial and final complement).
std::uint32_t zipCrc32(const void* data, std::size_t size);

} // namespace zg::services::selfupdate
