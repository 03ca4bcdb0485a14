/*
 * Keeps the server's whole state as one JSON document in memory and as a single row in an SQLite
 * file. open() loads the row into `doc`; callers then change `doc` and call save(), which writes
 * the entire document back. objectAt and arrayAt are for writing, as they create what is missing,
 * while field only reads. The time helpers write UTC text and turn such text back into Unix
 * seconds.
 */
#include "tools/platform-server/store.h"

#include "core/json_reader.h"
#include "core/log.h"
#include "core/private_files.h"
#include "core/random.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace zg::tools {

Store::~Store() {
    if (db_) sqlite3_close(db_);
}

// Returning true with `loaded` false means that the database works but held no usable state, so
// the caller starts with an empty document. An unreadable row stays in the file until the next
// save() replaces it.
bool Store::open(const std::filesystem::path& dir, std::string& error, bool& loaded) {
    loaded = false;
    // Owner-only: the state holds password hashes and two-step secrets.
    if (std::error_code ec = zg::makePrivateFolder(dir)) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    std::string file = (dir / "state.db").string();
    // Done before SQLite sees the file, since sqlite3_open would create a missing one with
    // ordinary permissions. The loop below covers side files left by an earlier run.
    if (int fd = zg::openPrivateFile(file, O_RDWR); fd >= 0) ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) zg::makeFilePrivate(file + suffix);
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, which is why the message
        // can be read from it and the destructor still closes it.
        error = "cannot open " + file + ": " + sqlite3_errmsg(db_);
        return false;
    }
    // The CHECK holds the table to one row, the one that save() replaces.
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS state (id INTEGER PRIMARY KEY CHECK (id = 1), doc TEXT NOT NULL);";
    char* message = nullptr;
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = std::string("cannot prepare ") + file + ": " + (message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT doc FROM state WHERE id = 1", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        // This text belongs to the statement, so it must be parsed before sqlite3_finalize.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        nlohmann::json value = zg::parseJson(text ? std::string_view(text) : std::string_view());
        if (value.is_object()) {
            doc = std::move(value);
            loaded = true;
        } else {
            zg::log(zg::LogLevel::Warn, "server", "saved state in %s is unreadable; starting afresh", file.c_str());
        }
    }
    sqlite3_finalize(stmt);
    return true;
}

void Store::save() {
    if (!db_) return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO state (id, doc) VALUES (1, ?)", -1, &stmt, nullptr) != SQLITE_OK)
        return;
    std::string text = doc.dump();
    sqlite3_bind_text(stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        zg::log(zg::LogLevel::Error, "server", "cannot save state: %s", sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
}

// A value of another type under this key is replaced by an empty object, and its content is lost.
nlohmann::json& objectAt(nlohmann::json& parent, const std::string& key) {
    nlohmann::json& v = parent[key];
    if (!v.is_object()) v = nlohmann::json::object();
    return v;
}

nlohmann::json& arrayAt(nlohmann::json& parent, const std::string& key) {
    nlohmann::json& v = parent[key];
    if (!v.is_array()) v = nlohmann::json::array();
    return v;
}

// Never adds a key. The shared empty object makes chains work: field(field(doc, "blocks"), "u1")
// is empty if either level is missing.
const nlohmann::json& field(const nlohmann::json& parent, const std::string& key) {
    static const nlohmann::json none = nlohmann::json::object();
    if (!parent.is_object()) return none;
    auto it = parent.find(key);
    return it == parent.end() ? none : *it;
}

std::string newId(const std::string& prefix) { return prefix + zg::randomHex(8); }

long long unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string isoTime(long long unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string isoNow() { return isoTime(unixNow()); }

std::optional<long long> parseIsoTime(const std::string& text) {
    std::tm tm{};
    int consumed = 0;
    // The %n count must be 19, which enforces full-width fields: a time written "T9:05:00" stops
    // at 18 and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &consumed) != 6 || consumed != 19)
        return std::nullopt;
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    std::string rest = text.substr(19);
    if (rest.starts_with(".")) {
        // Fractions are checked and dropped: for ".250Z" n ends at 4 and "Z" is left.
        std::size_t n = 1;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        if (n == 1) return std::nullopt;
        rest.erase(0, n);
    }
    long long offset = 0;
    if (rest == "Z") {
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int h = 0, m = 0;
        if (std::sscanf(rest.c_str() + 1, "%2d:%2d", &h, &m) != 2 || h > 23 || m > 59) return std::nullopt;
        // Local time is ahead of UTC for "+", so the offset is subtracted at the end:
        // 12:00:00+02:00 gives 7200 and becomes 10:00:00 UTC.
        offset = (rest[0] == '+' ? 1 : -1) * (h * 3600LL + m * 60LL);
    } else {
        return std::nullopt;
    }
    // struct tm counts years from 1900 and months from 0; the range check above needed the month
    // as written.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm)) - offset;
}

} // namespace zg::tools
