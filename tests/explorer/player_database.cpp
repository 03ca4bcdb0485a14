#include "tests/explorer/player_database.h"

#include "services/local_db.h"

#include <sqlite3.h>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

constexpr const char* kSetting = "explorer.players_own";
constexpr const char* kValue = "set by the player before the update";
// The one more migration of the new build: a column, and the schema version past it.
const std::string kNextMigration = "ALTER TABLE settings ADD COLUMN changed_at INTEGER NOT NULL DEFAULT 0;\n"
                                   "PRAGMA user_version=" +
                                   std::to_string(services::LocalDb::kSchemaVersion + 1) + ";";

fs::path databaseOf(const fs::path& profileData) { return profileData / "launcher.db"; }

// The test's own look at the file goes through SQLite's real files, never through a VFS a
// power-loss disk of the run put in its place: what the launchers synced decides what a cut keeps.
constexpr const char* kRealFiles = "unix";

// The database's schema version; -1 when it does not read.
int schemaOf(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return version;
}

} // namespace

void leaveThePlayersDatabase(const fs::path& profileData) {
    auto db = services::LocalDb::open(databaseOf(profileData));
    if (db) (void)(*db)->setSettingSynced(kSetting, kValue);
}

bool moveTheDatabaseOn(const fs::path& profileData) {
    sqlite3* db = nullptr;
    bool moved = false;
    if (sqlite3_open_v2(databaseOf(profileData).c_str(), &db, SQLITE_OPEN_READWRITE, kRealFiles) == SQLITE_OK) {
        // The build holds it open as it waits at its step; a write of its own ends soon.
        sqlite3_busy_timeout(db, 30000);
        moved = schemaOf(db) > services::LocalDb::kSchemaVersion ||
                sqlite3_exec(db, ("BEGIN IMMEDIATE;" + kNextMigration + "COMMIT;").c_str(), nullptr, nullptr, nullptr) ==
                    SQLITE_OK;
    }
    sqlite3_close(db);
    return moved;
}

std::vector<std::string> theProfileAsThePlayerLeftIt(const fs::path& profileData, const std::string& version) {
    sqlite3* db = nullptr;
    std::vector<std::string> wrong;
    if (sqlite3_open_v2(databaseOf(profileData).c_str(), &db, SQLITE_OPEN_READONLY, kRealFiles) != SQLITE_OK) {
        sqlite3_close(db);
        return {"the profile's database does not open"};
    }
    sqlite3_busy_timeout(db, 30000);
    const int schema = schemaOf(db);
    if (schema != services::LocalDb::kSchemaVersion)
        wrong.push_back("the profile's database is at schema " + std::to_string(schema) + ", which " + version +
                        " does not read");
    sqlite3_stmt* st = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, kSetting, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const unsigned char* text = sqlite3_column_text(st, 0)) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (value != kValue) wrong.push_back("the player's own setting is gone from the profile's database");
    return wrong;
}

} // namespace zg::test::explorer
