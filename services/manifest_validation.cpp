/*
 * Checks that the values of a manifest are within limits and agree with each other, stopping at
 * the first broken rule. One pass over the files checks paths, hashes and chunk sums while it
 * gathers the folded paths, the folders they imply and the running total. The rules that need the
 * whole list, such as file and folder clashes, come after that pass.
 */
#include "core/text.h"
#include "services/manifest.h"

#include <optional>
#include <set>
#include <unordered_set>

namespace zg::services {
namespace {

// Simple one-to-one lower-casing for Latin, Greek and Cyrillic ranges, independent of the locale;
// other characters stay as they are, so they clash only when identical.
char32_t foldCase(char32_t c) {
    if (c >= 0x41 && c <= 0x5A) return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // In these ranges capitals are even and the small letter follows: 0x100 becomes 0x101, which
    // itself stays. In the next ranges capitals are odd: 0x139 becomes 0x13A.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    return c;
}

// Strict UTF-8 decode with case folding; nullopt on any malformed, overlong or surrogate form.
std::optional<std::u32string> decodeFolded(std::string_view text) {
    auto points = decodeUtf8(text);
    if (points)
        for (char32_t& c : *points) c = foldCase(c);
    return points;
}

// Accepting lowercase only gives each hash a single spelling, so hashes can be compared as plain
// strings, as with kEmptySha256 below.
bool isHash(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::unexpected<Error> fail(std::string message) { return std::unexpected(invalidManifest(std::move(message))); }

} // namespace

std::expected<void, Error> validateManifest(const Manifest& m) {
    if (m.format != 1) return fail("unsupported manifest format " + std::to_string(m.format));
    if (m.game_id.empty() || m.build_id.empty() || m.version.empty() || m.platform.empty())
        return fail("manifest identity fields empty");
    if (m.chunk_size == 0 || m.chunk_size > kMaxChunkSize) return fail("chunk_size out of range");
    if (m.files.empty()) return fail("manifest has no files");
    if (m.files.size() > kMaxManifestFiles) return fail("too many files");

    std::unordered_set<std::u32string> paths;
    paths.reserve(m.files.size());
    std::set<std::u32string> folders;
    std::uint64_t total = 0;
    bool executableSeen = false;
    for (const auto& f : m.files) {
        if (!isSafeRelativePath(f.path)) return fail("unsafe path: " + f.path);
        auto folded = decodeFolded(f.path);
        if (!folded) return fail("path is not valid UTF-8");
        // Records every parent folder: "Data/Maps/a.bin" adds "data" and "data/maps". This has to
        // run before the insert below, which moves the folded path away.
        for (std::size_t i = 0; i < folded->size(); ++i)
            if ((*folded)[i] == U'/') folders.insert(folded->substr(0, i));
        // "Bin/Game.exe" and "bin/game.exe" fold to the same text; on a case-insensitive file
        // system they would be one file.
        if (!paths.insert(std::move(*folded)).second) return fail("duplicate path (case-insensitive): " + f.path);
        if (!isHash(f.sha256)) return fail("file hash is not lowercase hex SHA-256: " + f.path);
        if (!f.chunks.empty()) {
            std::uint64_t sum = 0;
            for (const auto& c : f.chunks) {
                if (!isHash(c.sha256)) return fail("chunk hash is not lowercase hex SHA-256: " + f.path);
                if (c.size == 0 || c.size > m.chunk_size) return fail("chunk size out of range: " + f.path);
                // Unsigned addition wraps, so a sum smaller than before means overflow; without
                // this a wrapped sum could match the file size.
                if (sum + c.size < sum) return fail("chunk sizes overflow: " + f.path);
                sum += c.size;
            }
            // With a chunk_size of 4194304, a file of 10000000 bytes may be 4194304 + 4194304 +
            // 1611392.
            if (sum != f.size) return fail("chunk sizes do not add up to the file size: " + f.path);
        } else {
            if (f.size != 0) return fail("chunk sizes do not add up to the file size: " + f.path);
            if (f.sha256 != kEmptySha256) return fail("empty file with a non-empty hash: " + f.path);
        }
        // The first test keeps the subtraction in the second from going below zero, and the second
        // keeps the total within the limit without ever adding past it.
        if (f.size > kMaxTotalSize || total > kMaxTotalSize - f.size) return fail("total size exceeds 256 GiB");
        total += f.size;
        // Compared exactly, without folding: "game.exe" does not stand for a listed "Game.exe".
        if (f.path == m.executable) executableSeen = true;
    }
    // Waits for the full list because either may come first: a file "Data" clashes with
    // "data/a.bin" in both orders.
    for (const auto& folder : folders)
        if (paths.contains(folder)) return fail("path is both a file and a directory");
    if (total != m.total_size) return fail("total_size does not match the sum of file sizes");
    if (!executableSeen) return fail("executable is not one of the manifest files");
    if (!m.working_dir.empty() && !isSafeRelativePath(m.working_dir)) return fail("unsafe working_dir");
    return {};
}

} // namespace zg::services
