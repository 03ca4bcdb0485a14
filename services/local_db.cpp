/*
 * Keeps installs, the download queue, settings, cached text and pending operations in SQLite
 * behind a single connection. LocalDb::open prepares the file, migrates it one version at a time
 * and compares its tables with the expected ones before handing out a store. From then on the
 * public methods pass SQL and parameters to Impl, whose mutex guards the connection, the prepared
 * statements and the current user id. Reads come in two kinds: quiet ones that return what they
 * could get, and find or load variants that return the error. Install changes and queue saves are
 * synced at commit, while other writes use the lighter setting.
 */
#include "services/local_db.h"
#include "core/json_reader.h"
#include "core/private_files.h"

#include "core/json_text.h"
#include "core/format.h"
#include "core/log.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <system_error>
#include <fcntl.h>
#include <algorithm>
#include <unistd.h>

namespace zg::services {
namespace {

// Indexed by the version each script starts from.
constexpr const char* kMigrations[] = {
    "CREATE TABLE cache(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, stored_at INTEGER NOT NULL) WITHOUT ROWID;\n"
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;\n"
    "CREATE TABLE installs(game_id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, build_id TEXT NOT NULL, "
    "version TEXT NOT NULL, channel TEXT NOT NULL, install_dir TEXT NOT NULL, executable TEXT NOT NULL, "
    "working_dir TEXT NOT NULL, args_json TEXT NOT NULL, size_bytes INTEGER NOT NULL, installed_at INTEGER NOT NULL, "
    "last_played_at INTEGER NOT NULL DEFAULT 0, playtime_seconds INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;\n"
    "CREATE TABLE download_queue(game_id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, channel TEXT NOT NULL, "
    "paused INTEGER NOT NULL, enqueued_at INTEGER NOT NULL) WITHOUT ROWID;\n"
    "CREATE TABLE pending(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, payload TEXT NOT NULL, "
    "created_at INTEGER NOT NULL);\n",
    "ALTER TABLE installs ADD COLUMN platform TEXT NOT NULL DEFAULT '';\n",
    "ALTER TABLE pending ADD COLUMN user_id TEXT NOT NULL DEFAULT '';\n"
    "DELETE FROM pending;\n"
    "UPDATE installs SET playtime_seconds = 0, last_played_at = 0;\n",
};

// readInstall picks columns by position, and saveInstall lists its fourteen placeholders and
// values in this order, so all three must change together. Adding a column at the end keeps the
// existing indexes, as platform at index 13 does.
constexpr const char* kInstallColumns =
    "game_id,name,build_id,version,channel,install_dir,executable,working_dir,args_json,size_bytes,installed_at,"
    "last_played_at,playtime_seconds,platform";

Error dbFailure(std::string message) { return Error(Error::Kind::Io, "db_error", std::move(message)); }

// SQLite's message describes the latest call on the connection, so this has to run before an
// unrelated call replaces it. A null handle is possible when opening failed.
Error dbError(sqlite3* db, const char* word) {
    return dbFailure(std::string(word) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Runs all statements in the string and stops at the first failure. Those before it keep their
// effect unless the caller has opened a transaction, as the migrations do.
std::expected<void, Error> execSql(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    return std::unexpected(dbFailure(std::move(text)));
}

std::string columnText(sqlite3_stmt* st, int column) {
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its length. The pointer dies at the next step or reset, hence the copy. SQL NULL becomes an
    // empty string, and counting bytes keeps embedded nulls.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

// Columns 11 and 12, last_played_at and playtime_seconds, are selected but not read into the
// record.
InstallRecord readInstall(sqlite3_stmt* st) {
    InstallRecord r;
    r.game_id = columnText(st, 0);
    r.name = columnText(st, 1);
    r.build_id = columnText(st, 2);
    r.version = columnText(st, 3);
    r.channel = columnText(st, 4);
    r.install_dir = std::filesystem::path(columnText(st, 5));
    r.executable = columnText(st, 6);
    r.working_dir = columnText(st, 7);
    // Stored text that does not hold an array leaves the arguments empty, and elements that are
    // not strings are dropped: ["-w", 3, "-x"] yields -w and -x.
    const auto args = parseJson(columnText(st, 8));
    if (args.is_array())
        for (const auto& a : args)
            if (a.is_string()) r.args.push_back(a.get<std::string>());
    r.size_bytes = sqlite3_column_int64(st, 9);
    r.installed_at = sqlite3_column_int64(st, 10);
    r.platform = columnText(st, 13);
    return r;
}

QueuedInstall readQueued(sqlite3_stmt* st) {
    return {columnText(st, 0), columnText(st, 1), columnText(st, 2), sqlite3_column_int64(st, 3) != 0,
            sqlite3_column_int64(st, 4)};
}

PendingOperation readPending(sqlite3_stmt* st) {
    return {sqlite3_column_int64(st, 0), columnText(st, 1), columnText(st, 2)};
}

// A bound parameter: text (copied by SQLite), a 64-bit integer, or the current user id,
// which is read under the store's lock when the statement runs.
struct Param {
    enum { Text, Int, CurrentUser } type;
    std::string text;
    std::int64_t value = 0;
    // The constructors are implicit so that a braced list can mix strings and integers. Integers
    // should arrive as std::int64_t: a literal 0 would fit both the pointer and the integer
    // constructor and not compile, which is why callers write std::int64_t{0}.
    Param(std::string t) : type(Text), text(std::move(t)) {}
    Param(const char* t) : type(Text), text(t) {}
    Param(std::int64_t v) : type(Int), value(v) {}
    static Param currentUser() {
        // There is no default constructor, so this starts as an integer and is then retagged;
        // bindAll takes the user id and ignores the zero.
        Param p{std::int64_t{0}};
        p.type = CurrentUser;
        return p;
    }
};

// SQLITE_TRANSIENT makes SQLite take its own copy, needed because a cached statement outlives the
// parameters bound to it.
void bindText(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// SQLite numbers parameters from 1, and the list must follow the order of the question marks. The
// caller must hold the store's lock, since userId refers to the shared field.
void bindAll(sqlite3_stmt* st, const std::vector<Param>& params, const std::string& userId) {
    int index = 1;
    for (const auto& p : params) {
        if (p.type == Param::Text) bindText(st, index, p.text);
        else if (p.type == Param::CurrentUser) bindText(st, index, userId);
        else sqlite3_bind_int64(st, index, p.value);
        ++index;
    }
}

} // namespace

struct LocalDb::Impl {
    sqlite3* db = nullptr;
    std::mutex lock;
    // Keyed by the exact SQL text and kept until the store is destroyed. Values must therefore be
    // bound rather than written into the SQL, or each new value would add another statement.
    std::map<std::string, sqlite3_stmt*> statements;
    // Guarded by the lock, like the connection and the statements.
    std::string userId;

    ~Impl() {
        // Statements go before the connection: with any left, sqlite3_close_v2 would only defer
        // the close until the last one was finalized.
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        statements.clear();
        if (db) sqlite3_close_v2(db);
    }

    // Caller holds the lock.
    std::expected<sqlite3_stmt*, Error> statement(const std::string& sql) {
        if (auto it = statements.find(sql); it != statements.end()) {
            // A reset alone keeps the old bindings, so they are cleared too and no value from the
            // previous use can carry over.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        // The persistent flag tells SQLite that the statement will be kept and reused for a long
        // time. Only a successful prepare enters the map, so a failed one is tried again at the
        // next call.
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::unexpected(dbError(db, "prepare"));
        }
        statements.emplace(sql, st);
        return st;
    }

    // In WAL mode with synchronous=NORMAL a power cut may undo the latest commits, though it
    // leaves the database consistent. Use writeSynced where the row must survive.
    std::expected<void, Error> write(const std::string& sql, const std::vector<Param>& params) {
        std::lock_guard guard(lock);
        return writeLocked(sql, params);
    }

    // A write that is on disk when it returns: the log is synced at its commit. Install rows
    // need it, because files are swapped, and their journal removed, on the strength of the row.
    std::expected<void, Error> writeSynced(const std::string& sql, const std::vector<Param>& params) {
        // The lock covers the switch, the write and the switch back, so no other thread's write
        // runs under the temporary setting. SQLite refuses to change this setting inside a
        // transaction, so none may be open here.
        std::lock_guard guard(lock);
        if (auto ok = execSql(db, "PRAGMA synchronous=FULL"); !ok) return ok;
        // The result is held back so that the setting returns to NORMAL whether or not the write
        // succeeded.
        auto result = writeLocked(sql, params);
        (void)execSql(db, "PRAGMA synchronous=NORMAL");
        return result;
    }

    // The caller holds the lock. The statement is stepped once and must return no rows: a row
    // would give SQLITE_ROW, which is reported as a failure.
    std::expected<void, Error> writeLocked(const std::string& sql, const std::vector<Param>& params) {
        auto st = statement(sql);
        if (!st) return std::unexpected(st.error());
        bindAll(*st, params, userId);
        const int rc = sqlite3_step(*st);
        // Resetting frees the cached statement for its next use. After a failed step it reports
        // the same error again, so the message read below still fits.
        sqlite3_reset(*st);
        if (rc != SQLITE_DONE) return std::unexpected(dbError(db, "step"));
        return {};
    }

    // Reads rows; `strict` turns a failing step into an error instead of ending the read quietly.
    template <class Row, class ReadRow>
    std::expected<std::vector<Row>, Error> read(const std::string& sql, const std::vector<Param>& params, ReadRow readRow,
                                                bool strict, std::size_t limit = SIZE_MAX) {
        std::lock_guard guard(lock);
        auto st = statement(sql);
        if (!st) return std::unexpected(st.error());
        bindAll(*st, params, userId);
        std::vector<Row> rows;
        int rc;
        while (rows.size() < limit && (rc = sqlite3_step(*st)) == SQLITE_ROW) rows.push_back(readRow(*st));
        // When the limit is reached the loop ends without another step and rc is still SQLITE_ROW,
        // so the size test keeps that from counting as a failure. With a limit of 1 and one
        // matching row, the read succeeds.
        const bool failed = rows.size() < limit && rc != SQLITE_DONE;
        std::optional<Error> error;
        // The message is taken before the reset. Without strict, the rows read up to the failure
        // are returned as if complete.
        if (failed && strict) error = dbError(db, "step");
        sqlite3_reset(*st);
        if (error) return std::unexpected(*error);
        return rows;
    }

    // Only a failure to prepare is logged here and gives an empty list. A step that fails midway
    // ends the list early without a log entry, so callers that must notice it use read with strict
    // set.
    template <class Row, class ReadRow>
    std::vector<Row> readQuiet(const std::string& sql, std::vector<Param> params, ReadRow readRow,
                               std::size_t limit = SIZE_MAX) {
        auto rows = read<Row>(sql, std::move(params), readRow, false, limit);
        if (!rows) {
            log(LogLevel::Error, "db", "%s", rows.error().message.c_str());
            return {};
        }
        return std::move(*rows);
    }
};

LocalDb::LocalDb() : impl_(std::make_unique<Impl>()) {}
LocalDb::~LocalDb() = default;

std::expected<std::unique_ptr<LocalDb>, Error> LocalDb::open(const std::filesystem::path& file) {
    if (file.has_parent_path()) makePrivateFolder(file.parent_path());
    // Made owner-only before SQLite sees it: its journal files take the database's mode.
    if (int fd = openPrivateFile(file, O_RDWR); fd >= 0) ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) makeFilePrivate(std::filesystem::path(file.string() + suffix));
    // From here on each early return destroys the store, which closes the handle, including one
    // that a failed open left behind.
    std::unique_ptr<LocalDb> store(new LocalDb());
    Impl& impl = *store->impl_;
    if (sqlite3_open_v2(file.string().c_str(), &impl.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
        return std::unexpected(dbError(impl.db, "open"));
    // Waits up to 5 seconds for a lock held by another connection before reporting busy. It is set
    // first because the statements below may need a lock themselves.
    sqlite3_busy_timeout(impl.db, 5000);
    // The synchronous=NORMAL chosen here is the level writeSynced returns to, so the two must
    // agree.
    if (auto ok = execSql(impl.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"); !ok)
        return std::unexpected(ok.error());

    // A new, empty database reports user_version 0 and so runs the scripts from the first one.
    int version = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(impl.db, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::unexpected(dbError(impl.db, "user_version"));
    }
    if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
    // Finalized before the migrations so that this read does not stay open on the connection while
    // they run.
    sqlite3_finalize(st);

    // There are no scripts that lead back to an older schema, and the loop below counts upwards
    // until the versions are equal, so a higher number must be turned away here.
    if (version > kSchemaVersion)
        return std::unexpected(Error(Error::Kind::Unsupported, "db_too_new",
                                     "the local database was created by a newer launcher version"));
    // A negative header version is not ours to interpret; start the chain from the beginning.
    if (version < 0) version = 0;
    // Each round lifts the file by one version: at version 1, kMigrations[1] runs and the file
    // becomes version 2. kSchemaVersion must not exceed the number of scripts, because it bounds
    // this index.
    while (version != kSchemaVersion) {
        // Takes the write lock at the start, so waiting for another connection happens here and
        // not in the middle of a script.
        if (auto ok = execSql(impl.db, "BEGIN IMMEDIATE"); !ok) return std::unexpected(ok.error());
        auto ok = execSql(impl.db, kMigrations[version]);
        if (ok) ok = execSql(impl.db, "PRAGMA user_version=" + std::to_string(version + 1));
        // After the rollback the file stands at the last version that was committed, and the next
        // open tries the same step again.
        if (!ok) {
            (void)execSql(impl.db, "ROLLBACK");
            return std::unexpected(Error(Error::Kind::Io, "db_migration_failed",
                                         "migration to schema v" + std::to_string(version + 1) +
                                             " failed: " + ok.error().message));
        }
        if (auto committed = execSql(impl.db, "COMMIT"); !committed) return std::unexpected(committed.error());
        log(LogLevel::Info, "db", "migrated local database to schema v%d", version + 1);
        ++version;
    }
    // The stored number alone does not prove that the tables are there. A missing table or column
    // is reported now and not by some later statement.
    if (auto mismatch = schemaMismatch(impl.db))
        return std::unexpected(Error(Error::Kind::Io, "db_schema_mismatch", "the local database is damaged: " + *mismatch));
    return store;
}

namespace {

// Each table's column names, by asking `db` itself.
std::vector<std::pair<std::string, std::vector<std::string>>> tablesOf(sqlite3* db) {
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    sqlite3_stmt* st = nullptr;
    // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which AUTOINCREMENT
    // in pending brings with it. If the query fails, the list is simply empty.
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                           -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) tables.push_back({columnText(st, 0), {}});
    sqlite3_finalize(st);
    for (auto& [name, columns] : tables) {
        st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?)", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) columns.push_back(columnText(st, 0));
        }
        sqlite3_finalize(st);
    }
    return tables;
}

} // namespace

// An empty result means no mismatch was found, which includes a version out of range and a
// reference database that could not be built. The comparison goes one way and by name: extra
// tables or columns pass, and types and constraints are not compared.
std::optional<std::string> schemaMismatch(sqlite3* db) {
    int version = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (version < 1 || version > LocalDb::kSchemaVersion) return std::nullopt;
    // What that version holds: the migrations that made it, run on an empty database.
    sqlite3* expected = nullptr;
    if (sqlite3_open_v2(":memory:", &expected, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it still has to be closed.
        sqlite3_close_v2(expected);
        return std::nullopt;
    }
    bool built = true;
    // Version 2 runs scripts 0 and 1. If one fails, the list of wanted tables stays empty and no
    // mismatch is reported.
    for (int step = 0; step < version && built; ++step) built = execSql(expected, kMigrations[step]).has_value();
    const auto want = built ? tablesOf(expected) : decltype(tablesOf(expected)){};
    sqlite3_close_v2(expected);
    const auto have = tablesOf(db);
    // A full message reads: its tables do not match schema version 3 (no column pending.user_id).
    const std::string prefix = "its tables do not match schema version " + std::to_string(version) + " (";
    for (const auto& [table, columns] : want) {
        auto found = std::find_if(have.begin(), have.end(), [&](const auto& t) { return t.first == table; });
        if (found == have.end()) return prefix + "no table " + table + ")";
        for (const auto& column : columns)
            if (std::find(found->second.begin(), found->second.end(), column) == found->second.end())
                return prefix + "no column " + table + "." + column + ")";
    }
    return std::nullopt;
}

// Takes effect with the next statement that binds the current user. Rows already stored keep the
// user they were saved with.
void LocalDb::setUser(const std::string& userId) {
    std::lock_guard guard(impl_->lock);
    impl_->userId = userId;
}

std::expected<void, Error> LocalDb::cachePut(const std::string& key, const std::string& value) {
    // Writing an existing key replaces both its value and its time, so the age counts from the
    // latest write.
    return impl_->write("INSERT INTO cache(key,value,stored_at) VALUES(?,?,?) ON CONFLICT(key) DO UPDATE SET "
                        "value=excluded.value, stored_at=excluded.stored_at",
                        {key, value, unixNow()});
}

// Nothing expires here: the caller judges the age from storedAt, which may be null and is set only
// when a row is found. An empty result can also mean that the read failed.
std::optional<std::string> LocalDb::cacheGet(const std::string& key, std::int64_t* storedAt) {
    using Row = std::pair<std::string, std::int64_t>;
    auto rows = impl_->readQuiet<Row>("SELECT value, stored_at FROM cache WHERE key=?", {key},
                                      [](sqlite3_stmt* st) { return Row{columnText(st, 0), sqlite3_column_int64(st, 1)}; }, 1);
    if (rows.empty()) return std::nullopt;
    if (storedAt) *storedAt = rows[0].second;
    return rows[0].first;
}

std::expected<void, Error> LocalDb::clearCache() {
    // This calls execSql directly and so takes the lock itself. The mutex is not recursive:
    // calling impl_->write while holding it would deadlock.
    std::lock_guard guard(impl_->lock);
    return execSql(impl_->db, "DELETE FROM cache");
}

std::expected<void, Error> LocalDb::setSetting(const std::string& key, const std::string& value) {
    return impl_->write("INSERT INTO settings(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                        {key, value});
}

std::optional<std::string> LocalDb::setting(const std::string& key) {
    auto rows = impl_->readQuiet<std::string>("SELECT value FROM settings WHERE key=?", {key},
                                              [](sqlite3_stmt* st) { return columnText(st, 0); }, 1);
    if (rows.empty()) return std::nullopt;
    return rows[0];
}

// Inserts the game or overwrites its row. last_played_at and playtime_seconds are written as zero
// in both cases, and readInstall passes over them.
std::expected<void, Error> LocalDb::saveInstall(const InstallRecord& r) {
    const std::string sql =
        std::string("INSERT INTO installs(") + kInstallColumns +
        ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(game_id) DO UPDATE SET name=excluded.name, "
        "build_id=excluded.build_id, version=excluded.version, channel=excluded.channel, "
        "install_dir=excluded.install_dir, executable=excluded.executable, working_dir=excluded.working_dir, "
        "args_json=excluded.args_json, size_bytes=excluded.size_bytes, installed_at=excluded.installed_at, "
        "last_played_at=excluded.last_played_at, playtime_seconds=excluded.playtime_seconds, platform=excluded.platform";
    // Starts as an explicit array, so a game without arguments is stored as an empty array and not
    // as null.
    nlohmann::json args = nlohmann::json::array();
    for (const auto& a : r.args) args.push_back(a);
    const std::string argsJson = compactJson(args);
    return impl_->writeSynced(sql, {r.game_id, r.name, r.build_id, r.version, r.channel, r.install_dir.string(), r.executable,
                              r.working_dir, argsJson, r.size_bytes, r.installed_at, std::int64_t{0}, std::int64_t{0},
                              r.platform});
}

// Empty both when the game has no row and when the read failed; findInstall tells the two apart.
std::optional<InstallRecord> LocalDb::install(const std::string& gameId) {
    auto rows = impl_->readQuiet<InstallRecord>(std::string("SELECT ") + kInstallColumns + " FROM installs WHERE game_id=?",
                                                {gameId}, readInstall, 1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows[0]);
}

std::vector<InstallRecord> LocalDb::installs() {
    // NOCASE ignores case for ASCII letters only, so other letters sort by their bytes.
    return impl_->readQuiet<InstallRecord>(
        std::string("SELECT ") + kInstallColumns + " FROM installs ORDER BY name COLLATE NOCASE", {}, readInstall);
}

std::expected<void, Error> LocalDb::removeInstall(const std::string& gameId) {
    return impl_->writeSynced("DELETE FROM installs WHERE game_id=?", {gameId});
}

// Synced: a queued install outlives a power cut, as its staged progress on disk does.
std::expected<void, Error> LocalDb::saveQueued(const QueuedInstall& e) {
    // enqueued_at is left out of the update, so saving a queued game again, for example to pause
    // it, keeps its place. For a new row, a time of 0 is replaced by the current time.
    return impl_->writeSynced("INSERT INTO download_queue(game_id,name,channel,paused,enqueued_at) VALUES(?,?,?,?,?) "
                        "ON CONFLICT(game_id) DO UPDATE SET name=excluded.name, channel=excluded.channel, "
                        "paused=excluded.paused",
                        {e.game_id, e.name, e.channel, std::int64_t{e.paused ? 1 : 0},
                         e.enqueued_at == 0 ? unixNow() : e.enqueued_at});
}

std::vector<QueuedInstall> LocalDb::queue() {
    // Entries queued at the same time are ordered by game_id, which keeps the order the same from
    // one read to the next.
    return impl_->readQuiet<QueuedInstall>(
        "SELECT game_id,name,channel,paused,enqueued_at FROM download_queue ORDER BY enqueued_at, game_id", {}, readQueued);
}

// Removing a game that is not queued succeeds. This write is not synced, so a power cut soon
// afterwards may bring the entry back.
std::expected<void, Error> LocalDb::removeQueued(const std::string& gameId) {
    return impl_->write("DELETE FROM download_queue WHERE game_id=?", {gameId});
}

// The user is named by the caller and not taken from setUser, so an operation stays with its user
// even if the current one changes meanwhile.
std::expected<void, Error> LocalDb::addPending(const std::string& userId, const std::string& kind,
                                               const std::string& payload) {
    return impl_->write("INSERT INTO pending(user_id,kind,payload,created_at) VALUES(?,?,?,?)",
                        {userId, kind, payload, unixNow()});
}

std::vector<PendingOperation> LocalDb::pending() {
    // The marker is resolved while the lock is held, so a concurrent setUser takes effect either
    // before or after this read, never during it. Ordering by id returns operations in the order
    // they were added.
    return impl_->readQuiet<PendingOperation>("SELECT id,kind,payload FROM pending WHERE user_id=? ORDER BY id", {Param::currentUser()},
                                              readPending);
}

// AUTOINCREMENT does not reuse ids, so removing one twice cannot hit a newer operation; the second
// call changes nothing and succeeds.
std::expected<void, Error> LocalDb::removePending(std::int64_t id) {
    return impl_->write("DELETE FROM pending WHERE id=?", {id});
}

// Has three outcomes: an error when the read failed, an empty optional when the game has no row,
// and otherwise the record.
std::expected<std::optional<InstallRecord>, Error> LocalDb::findInstall(const std::string& gameId) {
    auto rows = impl_->read<InstallRecord>(std::string("SELECT ") + kInstallColumns + " FROM installs WHERE game_id=?",
                                           {gameId}, readInstall, true, 1);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<InstallRecord>();
    return std::optional<InstallRecord>(std::move((*rows)[0]));
}

// Unlike installs(), a read that breaks off midway gives an error and never a shortened list.
std::expected<std::vector<InstallRecord>, Error> LocalDb::loadInstalls() {
    return impl_->read<InstallRecord>(
        std::string("SELECT ") + kInstallColumns + " FROM installs ORDER BY name COLLATE NOCASE", {}, readInstall, true);
}

// The strict form of queue(): an empty list here means that nothing is queued, not that reading
// failed.
std::expected<std::vector<QueuedInstall>, Error> LocalDb::loadQueue() {
    return impl_->read<QueuedInstall>(
        "SELECT game_id,name,channel,paused,enqueued_at FROM download_queue ORDER BY enqueued_at, game_id", {},
        readQueued, true);
}

// The strict form of pending(), limited to the current user in the same way.
std::expected<std::vector<PendingOperation>, Error> LocalDb::loadPending() {
    return impl_->read<PendingOperation>("SELECT id,kind,payload FROM pending WHERE user_id=? ORDER BY id", {Param::currentUser()},
                                         readPending, true);
}

// Tries a real write inside a transaction and rolls it back, so the probe row never stays in
// settings. The lock is held throughout, which keeps other threads' writes out of the transaction
// that is undone.
std::expected<void, Error> LocalDb::checkWritable() {
    std::lock_guard guard(impl_->lock);
    sqlite3* db = impl_->db;
    const auto readOnly = [](std::string why) {
        return std::unexpected(Error(Error::Kind::Io, "db_read_only", "the local database cannot be written: " + why));
    };
    // SQLite may open a file read-only even when writing was requested, and this reports that case
    // with a clearer reason than a failed statement would.
    if (sqlite3_db_readonly(db, "main") == 1) return readOnly("the file is read-only");
    // This also fails when another connection keeps the write lock beyond the 5 second wait, and
    // the caller then gets the same db_read_only code.
    if (auto begun = execSql(db, "BEGIN IMMEDIATE"); !begun) return readOnly(begun.error().message);
    // The outcome is kept while the rollback runs in either case; a transaction left open on the
    // shared connection would make the next BEGIN fail.
    auto wrote = execSql(db, "INSERT INTO settings(key,value) VALUES('launcher.write-probe','') "
                             "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    (void)execSql(db, "ROLLBACK");
    if (!wrote) return readOnly(wrote.error().message);
    return {};
}

} // namespace zg::services
