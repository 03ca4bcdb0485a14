#pragma once
// Opening the local database at start so that a damaged file never stops the launcher: a file
// SQLite cannot read is moved aside under a dated name (never deleted, never over an earlier
// one) and a fresh database takes its place.
#include "core/error.h"
#include "services/local_db.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zg::services {

struct OpenedDatabase {
    std::unique_ptr<LocalDb> db;
    // Set when the file was damaged: where it (and its journal files) now lie.
    std::filesystem::path movedAside;
    // What SQLite said of the damaged file; empty when it was sound.
    std::string damage;
};

// SQLite's reason when it cannot read `file` as a database ("file is not a database",
// "database disk image is malformed", a failed integrity check); empty when the file reads
// (or is missing, or cannot be opened at all: that is not damage).
std::optional<std::string> databaseDamage(const std::filesystem::path& file);

// "<name>.damaged-YYYYMMDD-HHMMSS" (UTC) beside `file`, with "-2", "-3" ... appended while
// that name, or its "-wal"/"-shm" companions, is taken.
std::filesystem::path damagedName(const std::filesystem::path& file, std::int64_t unixSeconds);

// LocalDb::open, after moving a damaged file aside. Errors that are not damage (a file of a
// newer launcher, a folder that cannot be opened) come back as LocalDb::open returns them.
std::expected<OpenedDatabase, Error> openOrReplaceDamaged(const std::filesystem::path& file, std::int64_t now);

} // namespace zg::services
