/*
 * Exercises the SQLite-backed LocalDb on files in a temporary folder: schema migration, stored
 * rows and the errors it reports. Two helpers go round the class with connections of their own,
 * one reading user_version, the other running SQL. They build old, newer or clashing files before
 * LocalDb opens them, and change a table under an open LocalDb, so the schema state is set and
 * judged independently of the code under test.
 */
#include "services/local_db.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using zg::services::LocalDb;

// Results are not checked here, so call it only for a database that exists: sqlite3_open would
// create a missing file, whose version reads as 0.
int userVersion(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    const int v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// Runs all statements in the string in order, so one call can build tables and set the version.
// The ASSERT macros need a void function and leave only this one; the caller continues after a
// failure.
void runSql(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
}

// Only the id and name vary. The args include a non-ASCII string so that the stored list is
// checked beyond plain ASCII.
zg::services::InstallRecord sampleInstall(std::string id, std::string name) {
    zg::services::InstallRecord r;
    r.game_id = std::move(id);
    r.name = std::move(name);
    r.build_id = "b1";
    r.version = "1.0";
    r.channel = "stable";
    r.install_dir = "/games/x";
    r.executable = "bin/game";
    r.working_dir = ".";
    r.args = {"--a", "\xc3\xa9t\xc3\xa9"};
    r.size_bytes = 1234;
    r.installed_at = 99;
    r.platform = "linux-x64";
    return r;
}

TEST(LocalDb, FreshFileMigratesToCurrentSchema) {
    zg::test::TempDir dir;
    // The "nested" folder does not exist, so open has to create it along with the file.
    const auto file = dir / "nested" / "launcher.db";
    {
        // The inner block closes this connection before the version is read through another one.
        auto db = LocalDb::open(file);
        ASSERT_TRUE(db) << db.error().message;
    }
    EXPECT_EQ(userVersion(file), 3);
    EXPECT_TRUE(LocalDb::open(file)); // reopening runs nothing and succeeds
}

TEST(LocalDb, MigratesOlderFilesAndDropsOwnerlessPending) {
    zg::test::TempDir dir;
    const auto file = dir / "launcher.db";
    // A version 1 file with one install (old playtime) and one pending row of no owner.
    runSql(file,
           "CREATE TABLE cache(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, stored_at INTEGER NOT NULL) WITHOUT ROWID;"
           "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;"
           "CREATE TABLE installs(game_id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, build_id TEXT NOT NULL, "
           "version TEXT NOT NULL, channel TEXT NOT NULL, install_dir TEXT NOT NULL, executable TEXT NOT NULL, "
           "working_dir TEXT NOT NULL, args_json TEXT NOT NULL, size_bytes INTEGER NOT NULL, installed_at INTEGER NOT NULL, "
           "last_played_at INTEGER NOT NULL DEFAULT 0, playtime_seconds INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
           "CREATE TABLE download_queue(game_id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, channel TEXT NOT NULL, "
           "paused INTEGER NOT NULL, enqueued_at INTEGER NOT NULL) WITHOUT ROWID;"
           "CREATE TABLE pending(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, payload TEXT NOT NULL, "
           "created_at INTEGER NOT NULL);"
           "INSERT INTO installs VALUES('g','G','b','1','stable','/x','run','.','[1,\"a\",null]',5,6,70,80);"
           "INSERT INTO pending(kind,payload,created_at) VALUES('end','{}',1);"
           "PRAGMA user_version=1;");
    auto db = LocalDb::open(file);
    ASSERT_TRUE(db) << db.error().message;
    auto row = (*db)->install("g");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->platform, "");
    // The stored list was [1,"a",null]: entries that are not strings are dropped, and the row
    // still loads.
    EXPECT_EQ(row->args, std::vector<std::string>{"a"});
    (*db)->setUser("");
    // Read as the empty user, because a row kept with an empty owner would show up here.
    EXPECT_TRUE((*db)->pending().empty());
    EXPECT_EQ(userVersion(file), 3);
}

TEST(LocalDb, RefusesNewerSchemaAndReportsFailedMigration) {
    zg::test::TempDir dir;
    // Version 4 is one above the current schema, 3. The refusal must also leave the file's version
    // as it was.
    runSql(dir / "new.db", "CREATE TABLE t(x); PRAGMA user_version=4;");
    auto tooNew = LocalDb::open(dir / "new.db");
    ASSERT_FALSE(tooNew);
    EXPECT_EQ(tooNew.error().code, "db_too_new");
    EXPECT_EQ(tooNew.error().kind, zg::Error::Kind::Unsupported);
    EXPECT_EQ(userVersion(dir / "new.db"), 4);

    // A table that already exists makes the first migration fail; the file stays at version 0.
    runSql(dir / "clash.db", "CREATE TABLE cache(x);");
    // A file that never set user_version counts as version 0, so opening starts at the first
    // migration, which meets the existing cache table.
    auto clash = LocalDb::open(dir / "clash.db");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().code, "db_migration_failed");
    // Only the start is compared, as the rest of the message is left open. rfind with position 0
    // matches nowhere but at the beginning.
    EXPECT_EQ(clash.error().message.rfind("migration to schema v1 failed: ", 0), 0u) << clash.error().message;
    EXPECT_EQ(userVersion(dir / "clash.db"), 0);
}

TEST(LocalDb, CacheSettingsInstallsQueueAndPending) {
    zg::test::TempDir dir;
    auto opened = LocalDb::open(dir / "launcher.db");
    ASSERT_TRUE(opened);
    LocalDb& db = **opened;

    // An arbitrary marker: a cache miss must leave the caller's variable untouched.
    std::int64_t storedAt = -7;
    EXPECT_FALSE(db.cacheGet("k", &storedAt));
    EXPECT_EQ(storedAt, -7);
    ASSERT_TRUE(db.cachePut("k", "v1"));
    ASSERT_TRUE(db.cachePut("k", "v2"));
    EXPECT_EQ(db.cacheGet("k", &storedAt), "v2");
    EXPECT_GT(storedAt, 1700000000);
    ASSERT_TRUE(db.clearCache());
    EXPECT_FALSE(db.cacheGet("k"));

    ASSERT_TRUE(db.setSetting("launcher.settings", "{}"));
    ASSERT_TRUE(db.setSetting("launcher.settings", "{\"a\":1}"));
    EXPECT_EQ(db.setting("launcher.settings"), "{\"a\":1}");

    // Saved in the reverse of the expected order, so a list in insertion order would fail. Plain
    // byte order by name would fail too, since "B" (66) sorts before "a" (97).
    ASSERT_TRUE(db.saveInstall(sampleInstall("g2", "gamma")));
    ASSERT_TRUE(db.saveInstall(sampleInstall("g1", "Beta")));
    auto alpha = sampleInstall("g0", "alpha");
    alpha.args.clear();
    ASSERT_TRUE(db.saveInstall(alpha));
    auto list = db.installs();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "alpha");
    EXPECT_EQ(list[1].name, "Beta");
    EXPECT_EQ(list[2].name, "gamma");
    EXPECT_TRUE(list[0].args.empty());
    EXPECT_EQ(list[1].args, (std::vector<std::string>{"--a", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(list[1].install_dir, std::filesystem::path("/games/x"));
    auto changed = sampleInstall("g1", "Beta");
    changed.args = {"one"};
    changed.version = "2.0";
    // Saving an id that already exists replaces its row, args included, instead of failing on the
    // key.
    ASSERT_TRUE(db.saveInstall(changed));
    EXPECT_EQ(db.install("g1")->version, "2.0");
    EXPECT_EQ(db.install("g1")->args, std::vector<std::string>{"one"});
    ASSERT_TRUE(db.removeInstall("g1"));
    // Removing an id with no row counts as success.
    ASSERT_TRUE(db.removeInstall("absent"));
    // The result has two layers: the outer one says whether the query worked, the inner one
    // whether there is a row.
    auto found = db.findInstall("g1");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());

    ASSERT_TRUE(db.saveQueued({"b", "B", "stable", false, 50}));
    ASSERT_TRUE(db.saveQueued({"a", "A", "stable", false, 50}));
    // An enqueued_at of 0 is replaced by the current time on saving, which puts "c" behind the two
    // entries at 50.
    ASSERT_TRUE(db.saveQueued({"c", "C", "beta", false, 0}));
    ASSERT_TRUE(db.saveQueued({"b", "B2", "stable", true, 999})); // keeps its place
    auto q = db.queue();
    ASSERT_EQ(q.size(), 3u);
    // "a" and "b" share the time 50 and "b" was saved first, so insertion order does not settle
    // the tie. The second save of "b" changed its name and paused flag, but its 999 was ignored in
    // favour of the stored 50.
    EXPECT_EQ(q[0].game_id, "a");
    EXPECT_EQ(q[1].game_id, "b");
    EXPECT_EQ(q[1].enqueued_at, 50);
    EXPECT_TRUE(q[1].paused);
    EXPECT_EQ(q[1].name, "B2");
    EXPECT_GT(q[2].enqueued_at, 1700000000);

    // Rows of two users are interleaved to show that reading follows setUser. For "u1" the
    // payloads 1 and 3 come back, in the order they were added.
    ASSERT_TRUE(db.addPending("u1", "end", "{\"n\":1}"));
    ASSERT_TRUE(db.addPending("u2", "end", "{\"n\":2}"));
    ASSERT_TRUE(db.addPending("u1", "start", "{\"n\":3}"));
    db.setUser("u1");
    auto mine = db.pending();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].payload, "{\"n\":1}");
    EXPECT_EQ(mine[1].kind, "start");
    ASSERT_TRUE(db.removePending(mine[0].id));
    EXPECT_EQ(db.loadPending()->size(), 1u);
    // The removal made as "u1" must not have touched this user's row.
    db.setUser("u2");
    EXPECT_EQ(db.pending().size(), 1u);
}

TEST(LocalDb, DecisionReadsReportErrorsInsteadOfNoRow) {
    zg::test::TempDir dir;
    const auto file = dir / "launcher.db";
    auto opened = LocalDb::open(file);
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->saveInstall(sampleInstall("g", "G")));
    // Another process holds the write lock and has changed the table under us: simulate an
    // unusable table by dropping it from a second connection.
    runSql(file, "DROP TABLE installs;");
    // The failure sits in the outer layer. An absent row would be a success holding nothing, so a
    // caller can tell an unreadable table from a game that is not installed.
    auto checked = (*opened)->findInstall("g");
    EXPECT_FALSE(checked);
    EXPECT_FALSE((*opened)->install("g")); // the quiet reader logs and says "none"
    auto write = (*opened)->saveInstall(sampleInstall("g", "G"));
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().code, "db_error");
}

} // namespace
