// The local database kept before a newer build's first run and put back after that build
// failed: the build put back reads its profile as it was, never the file the newer one migrated.
#include "services/database_snapshot.h"
#include "services/local_db.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

void execSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(DatabaseSnapshot, TheCopyPutBackIsTheDatabaseOfBeforeTheNewerBuildMovedItOn) {
    zg::test::TempDir dir;
    const fs::path file = dir / "launcher.db";
    const fs::path copy = dir / "launcher.db.before-0.1.3";
    {
        auto db = zg::services::LocalDb::open(file);
        ASSERT_TRUE(db) << db.error().message;
        ASSERT_TRUE((*db)->setSetting("player", "before the trial"));
        // Open while the copy is taken: what the log holds is in the copy too.
        ASSERT_TRUE(zg::services::snapshotDatabase(file, copy));
    }
    // The newer build's run: its own migration, and a change of the player's.
    execSql(file, "PRAGMA journal_mode=WAL; UPDATE settings SET value='during the trial' WHERE key='player'; "
                  "CREATE TABLE newer(x); PRAGMA user_version=99;");
    ASSERT_EQ(zg::services::LocalDb::open(file).error().code, "db_too_new");

    ASSERT_TRUE(zg::services::restoreDatabaseSnapshot(copy, file));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    auto back = zg::services::LocalDb::open(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ((*back)->setting("player"), std::optional<std::string>("before the trial"));
}

TEST(DatabaseSnapshot, NoDatabaseYetLeavesNoCopy) {
    zg::test::TempDir dir;
    ASSERT_TRUE(zg::services::snapshotDatabase(dir / "launcher.db", dir / "copy"));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_FALSE(fs::exists(dir / "launcher.db"));
}

} // namespace
