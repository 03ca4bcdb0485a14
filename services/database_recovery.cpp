#include "services/database_recovery.h"

#include "core/log.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include <fcntl.h>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm"};

fs::path withSuffix(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

bool isDamageCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Moves without replacing: an earlier damaged copy under the same name is never lost.
bool moveNoReplace(const fs::path& from, const fs::path& to, std::string& why) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    why = std::strerror(errno);
    return false;
}

// SQLite's own words for a file it cannot read as a database.
bool looksDamaged(const std::string& message) {
    return message.find(sqlite3_errstr(SQLITE_NOTADB)) != std::string::npos ||
           message.find(sqlite3_errstr(SQLITE_CORRUPT)) != std::string::npos;
}

} // namespace

std::optional<std::string> databaseDamage(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    sqlite3* db = nullptr;
    // Read-only: a damaged file and its log are kept exactly as found (a writer would replay or
    // empty the log when it closes).
    const int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::optional<std::string> damage;
    if (opened != SQLITE_OK) {
        if (db && isDamageCode(sqlite3_extended_errcode(db))) damage = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return damage;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string verdict = text ? text : "";
        if (verdict != "ok") damage = "integrity check failed: " + verdict;
    } else if (rc != SQLITE_DONE && isDamageCode(sqlite3_extended_errcode(db))) {
        damage = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    // Sound pages can still hold too little: tables dropped or cut down under the same version.
    if (!damage) damage = schemaMismatch(db);
    sqlite3_close_v2(db);
    return damage;
}

fs::path damagedName(const fs::path& file, std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = file.string() + ".damaged-" + stamp;
    const auto taken = [](const std::string& name) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(name, ec))) return true;
        for (const char* suffix : kCompanions)
            if (fs::exists(fs::symlink_status(name + suffix, ec))) return true;
        return false;
    };
    std::string name = base;
    for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

std::expected<OpenedDatabase, Error> openOrReplaceDamaged(const fs::path& file, std::int64_t now) {
    OpenedDatabase result;
    const auto moveAside = [&](const std::string& damage) -> std::expected<void, Error> {
        result.damage = damage;
        result.movedAside = damagedName(file, now);
        std::string why;
        if (!moveNoReplace(file, result.movedAside, why))
            return std::unexpected(Error(Error::Kind::Io, "db_error",
                                         "the local database is damaged (" + damage + ") and cannot be moved aside: " + why));
        // Its log and index belong to the damaged file; beside a fresh one they would be replayed into it.
        for (const char* suffix : kCompanions) {
            std::error_code ec;
            const fs::path companion = withSuffix(file, suffix);
            if (!fs::exists(fs::symlink_status(companion, ec))) continue;
            if (!moveNoReplace(companion, withSuffix(result.movedAside, suffix), why))
                return std::unexpected(Error(Error::Kind::Io, "db_error",
                                             "the damaged local database's " + companion.filename().string() +
                                                 " cannot be moved aside: " + why));
        }
        log(LogLevel::Error, "db", "the local database was damaged (%s); kept as %s, starting a fresh one", damage.c_str(),
            result.movedAside.filename().c_str());
        return {};
    };
    // A read-only look at a file in the write-ahead-log format still makes its log and index
    // files; those made by the look hold nothing of the file's (an empty log, an index that is
    // rebuilt from the log) and are not kept.
    std::vector<fs::path> madeByTheLook;
    for (const char* suffix : kCompanions) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(withSuffix(file, suffix), ec))) madeByTheLook.push_back(withSuffix(file, suffix));
    }
    const auto damage = databaseDamage(file);
    if (damage)
        for (const fs::path& made : madeByTheLook) {
            std::error_code ec;
            if (!fs::is_regular_file(fs::symlink_status(made, ec))) continue;
            const bool index = made.string().ends_with("-shm");
            if (index || (fs::file_size(made, ec) == 0 && !ec)) fs::remove(made, ec);
        }
    if (damage)
        if (auto moved = moveAside(*damage); !moved) return std::unexpected(moved.error());
    auto opened = LocalDb::open(file);
    // Damage the check did not reach (a page only the schema steps read) shows here.
    if (!opened && result.movedAside.empty() &&
        (looksDamaged(opened.error().message) || opened.error().code == "db_schema_mismatch")) {
        if (auto moved = moveAside(opened.error().message); !moved) return std::unexpected(moved.error());
        opened = LocalDb::open(file);
    }
    if (!opened) return std::unexpected(opened.error());
    result.db = std::move(*opened);
    return result;
}

} // namespace zg::services
