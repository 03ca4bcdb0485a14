// Opening a damaged local database at start: the damaged file is kept under a dated name
// (never over an earlier one) and a fresh database takes its place; a sound file, or one of
// a newer launcher, is left as it is.
#include "services/database_recovery.h"
#include "services/local_db.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sqlite3.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::services::LocalDb;

// 2026-12-27 22:30:00 UTC.
constexpr std::int64_t kNow = 1798410600;
// The name kNow must yield: the file's own name, ".damaged-", then the UTC date 20261227 and time
// 223000. It changes together with kNow.
constexpr const char* kStamp = "launcher.db.damaged-20261227-223000";

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected bytes fails instead of throwing.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before the next step opens the file.
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Only the id, name and folder vary: "g1" becomes "Game g1" in /games/g1.
zg::services::InstallRecord install(const std::string& id) {
    zg::services::InstallRecord r;
    r.game_id = id;
    r.name = "Game " + id;
    r.build_id = "b1";
    r.version = "1.0";
    r.channel = "stable";
    r.install_dir = "/games/" + id;
    r.executable = "bin/game";
    r.platform = "linux-x64";
    return r;
}

// A database with enough rows to span many pages, checkpointed so all of it is in the file.
void makeFullDatabase(const fs::path& file) {
    auto db = std::move(*LocalDb::open(file));
    // 300 values of 900 bytes make some 270 KB, so a cut at half or an overwritten block later in
    // the file hits pages in use.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(db->cachePut("key-" + std::to_string(i), std::string(900, 'x')));
    ASSERT_TRUE(db->saveInstall(install("g1")));
    // Closes the launcher's own connection first, so that the checkpoint below has the file to
    // itself.
    db.reset();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // Moves what the write-ahead log still holds into the main file and cuts the log to zero
    // length. Without it the cases would damage a file that lacks part of the rows, with the rest
    // still in the log beside it.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

void execSql(const fs::path& file, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    // EXPECT and not ASSERT: on a failed statement the function goes on to free the message and
    // close the handle. The string may hold several statements, run in order.
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(raw);
}

// One way to prepare the file. make gets the path and may also leave nothing there; damaged picks
// which half of the checks below applies.
struct DamageCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool damaged;
};

TEST(DatabaseRecovery, DamagedFilesAreKeptAsideAndSoundOnesAreLeftAlone) {
    const std::vector<DamageCase> cases = {
        {"garbage", [](const fs::path& f) { writeAll(f, std::string(5000, '\x5a') + "not sqlite"); }, true},
        {"cut in half",
         [](const fs::path& f) {
             makeFullDatabase(f);
             const std::string whole = readAll(f);
             writeAll(f, whole.substr(0, whole.size() / 2));
         },
         true},
        {"cut inside the header",
         [](const fs::path& f) {
             makeFullDatabase(f);
             // An SQLite header is 100 bytes long, so 50 bytes do not even hold the whole header.
             writeAll(f, readAll(f).substr(0, 50));
         },
         true},
        {"a page overwritten",
         [](const fs::path& f) {
             makeFullDatabase(f);
             std::string bytes = readAll(f);
             // Overwrites bytes 12288 to 16383, the fourth block of 4096. The header and the
             // file's length stay as they were, so neither of them gives the damage away.
             for (std::size_t i = 4096 * 3; i < 4096 * 4 && i < bytes.size(); ++i) bytes[i] = '\xff';
             writeAll(f, bytes);
         },
         true},
        // Sound pages, but less than the version says: still a file the launcher cannot use.
        {"emptied of every table",
         [](const fs::path& f) {
             makeFullDatabase(f);
             // Dropping tables leaves user_version as it was, so the file still claims a full
             // schema. VACUUM rebuilds it without the freed pages, and the checkpoint brings the
             // result into the main file.
             execSql(f, "DROP TABLE cache; DROP TABLE settings; DROP TABLE installs; DROP TABLE download_queue; "
                        "DROP TABLE pending; VACUUM; PRAGMA wal_checkpoint(TRUNCATE)");
         },
         true},
        {"one table gone",
         [](const fs::path& f) {
             makeFullDatabase(f);
             execSql(f, "DROP TABLE settings; PRAGMA wal_checkpoint(TRUNCATE)");
         },
         true},
        {"a column of a later version gone",
         [](const fs::path& f) {
             makeFullDatabase(f);
             // The table itself is still there, so a check of table names alone would pass this
             // file; the columns have to be compared too.
             execSql(f, "ALTER TABLE installs DROP COLUMN platform; PRAGMA wal_checkpoint(TRUNCATE)");
         },
         true},
        {"a column of the newest version gone",
         [](const fs::path& f) {
             makeFullDatabase(f);
             execSql(f, "ALTER TABLE pending DROP COLUMN user_id; PRAGMA wal_checkpoint(TRUNCATE)");
         },
         true},
        {"an extra table and column",
         [](const fs::path& f) {
             makeFullDatabase(f);
             // More than the schema asks for is no damage: the check looks for what is missing,
             // not for an exact match.
             execSql(f, "CREATE TABLE notes(x); ALTER TABLE cache ADD COLUMN extra TEXT; PRAGMA wal_checkpoint(TRUNCATE)");
         },
         false},
        {"sound", [](const fs::path& f) { makeFullDatabase(f); }, false},
        {"empty file", [](const fs::path& f) { writeAll(f, ""); }, false},
        {"missing", [](const fs::path&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zg::test::TempDir dir;
        const fs::path file = dir / "launcher.db";
        c.make(file);
        const bool existed = fs::exists(file);
        // Read before anything opens the file, since opening can create or change it. This is what
        // the copy kept aside is compared with.
        const std::string before = existed ? readAll(file) : "";

        // Asked on the untouched file, before the next call may move it away and put a fresh one
        // in its place.
        EXPECT_EQ(zg::services::databaseDamage(file).has_value(), c.damaged);
        auto opened = zg::services::openOrReplaceDamaged(file, kNow);
        ASSERT_TRUE(opened) << opened.error().message;
        ASSERT_TRUE(opened->db);
        EXPECT_TRUE(opened->db->checkWritable());
        if (c.damaged) {
            EXPECT_EQ(opened->movedAside, dir / kStamp);
            EXPECT_FALSE(opened->damage.empty());
            EXPECT_EQ(readAll(dir / kStamp), before); // kept byte for byte
            // Several of the damaged files held the install g1. An empty list shows that the
            // opened database is a new one and not a repaired old one.
            EXPECT_TRUE(opened->db->loadInstalls()->empty());
            // The fresh database has to be usable at once, so a save must succeed and show up in
            // the list of installs.
            ASSERT_TRUE(opened->db->saveInstall(install("g2")));
            EXPECT_EQ(opened->db->installs().size(), 1u);
        } else {
            EXPECT_TRUE(opened->movedAside.empty());
            EXPECT_TRUE(opened->damage.empty());
            EXPECT_FALSE(fs::exists(dir / kStamp));
            // Compared as std::string because name is a plain pointer, and == on two pointers
            // would compare addresses. The one install is g1 from makeFullDatabase, still there
            // after the open.
            if (c.name == std::string("sound")) {
                EXPECT_EQ(opened->db->installs().size(), 1u);
            }
        }
    }
}

TEST(DatabaseRecovery, ALaterDamagedFileNeverReplacesAnEarlierOneAndTakesItsLogAlong) {
    zg::test::TempDir dir;
    const fs::path file = dir / "launcher.db";
    writeAll(file, "first damaged file, not a database at all........................................................");
    // Moves the first file to kStamp. The result is a temporary, so what it owns is released at
    // the end of the statement, before the path is written again below.
    ASSERT_TRUE(zg::services::openOrReplaceDamaged(file, kNow));

    // The second damaged file of the same second, with a log beside it that must not be
    // replayed into the fresh database.
    writeAll(file, "second damaged file, not a database either......................................................");
    // SQLite finds a log by its name, the database's name plus "-wal". Left behind, it would sit
    // beside the fresh database as if it belonged to it.
    writeAll(dir / "launcher.db-wal", "its log");
    auto second = zg::services::openOrReplaceDamaged(file, kNow);
    ASSERT_TRUE(second) << second.error().message;
    // Same kNow, same stamp: the plain name is taken by the first file, so the second one gets
    // "-2".
    EXPECT_EQ(second->movedAside, dir / (std::string(kStamp) + "-2"));
    EXPECT_EQ(readAll(dir / kStamp).rfind("first", 0), 0u);
    EXPECT_EQ(readAll(dir / (std::string(kStamp) + "-2")).rfind("second", 0), 0u);
    // The log takes the new name of its database with the suffix kept at the end, so the two still
    // form a pair.
    EXPECT_EQ(readAll(dir / (std::string(kStamp) + "-2-wal")), "its log");
    EXPECT_TRUE(second->db->checkWritable());

    // A name is taken as soon as any of its three files exists.
    writeAll(dir / (std::string(kStamp) + "-3-shm"), "");
    // The plain name and "-2" are taken by the files above and "-3" by its "-shm" alone, which
    // makes "-4" the first free one.
    EXPECT_EQ(zg::services::damagedName(file, kNow), dir / (std::string(kStamp) + "-4"));
}

TEST(DatabaseRecovery, AFileOfANewerLauncherIsRefusedNotReplaced) {
    zg::test::TempDir dir;
    const fs::path file = dir / "launcher.db";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // A sound SQLite file whose version number is above the one this build knows. It also lacks
    // the launcher's tables, so the version has to be judged before the schema, or the file would
    // count as damaged.
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x); PRAGMA user_version=9;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    auto opened = zg::services::openOrReplaceDamaged(file, kNow);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, "db_too_new");
    // Refused means untouched: no file was moved to the dated name.
    EXPECT_FALSE(fs::exists(dir / kStamp));
}

TEST(DatabaseRecovery, AReadOnlyFileFailsTheWriteCheck) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: file modes do not stop root's writes";
    zg::test::TempDir dir;
    const fs::path file = dir / "launcher.db";
    // Creates the database while the file can still be written; the temporary result is gone
    // before the mode changes.
    ASSERT_TRUE(LocalDb::open(file));
    fs::permissions(file, fs::perms::owner_read);
    // Opening a read-only file succeeds. The missing right to write shows only when checkWritable
    // is asked, which is why that check exists beside open.
    auto db = LocalDb::open(file);
    ASSERT_TRUE(db) << db.error().message;
    auto writable = (*db)->checkWritable();
    ASSERT_FALSE(writable);
    EXPECT_EQ(writable.error().code, "db_read_only");
}

} // namespace
