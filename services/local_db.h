#pragma once
// launcher.db: response cache, settings, installs, the download queue and pending
// play-session reports. One connection behind one lock; any thread may call.
#include "core/error.h"
#include "services/local_db_records.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace zg::services {

class LocalDb {
public:
    static constexpr int kSchemaVersion = 3;

    // Creates missing folders, opens or creates the file and migrates it to the current schema.
    static std::expected<std::unique_ptr<LocalDb>, Error> open(const std::filesystem::path& file);
    ~LocalDb();
    LocalDb(const LocalDb&) = delete;
    LocalDb& operator=(const LocalDb&) = delete;

    // Selects whose pending operations `pending()` returns.
    void setUser(const std::string& userId);

    std::expected<void, Error> cachePut(const std::string& key, const std::string& value);
    std::optional<std::string> cacheGet(const std::string& key, std::int64_t* storedAt = nullptr);
    std::expected<void, Error> clearCache();

    std::expected<void, Error> setSetting(const std::string& key, const std::string& value);
    // The same, on disk when it returns: for a setting that takes over from a record elsewhere
    // that is removed next.
    std::expected<void, Error> setSettingSynced(const std::string& key, const std::string& value);
    std::optional<std::string> setting(const std::string& key);

    // Install rows are on disk when these return (the rest is synced lazily).
    std::expected<void, Error> saveInstall(const InstallRecord& record);
    std::optional<InstallRecord> install(const std::string& gameId);
    std::vector<InstallRecord> installs();
    std::expected<void, Error> removeInstall(const std::string& gameId);

    std::expected<void, Error> saveQueued(const QueuedInstall& entry);
    std::vector<QueuedInstall> queue();
    std::expected<void, Error> removeQueued(const std::string& gameId);

    std::expected<void, Error> addPending(const std::string& userId, const std::string& kind, const std::string& payload);
    std::vector<PendingOperation> pending();
    std::expected<void, Error> removePending(std::int64_t id);

    // Readers for decisions (install, update, uninstall, replay): a failed read is an
    // error here, never mistaken for "no row".
    std::expected<std::optional<InstallRecord>, Error> findInstall(const std::string& gameId);
    std::expected<std::vector<InstallRecord>, Error> loadInstalls();
    std::expected<std::vector<QueuedInstall>, Error> loadQueue();
    std::expected<std::vector<PendingOperation>, Error> loadPending();

    // Whether a write would reach the file: a write in a transaction that is rolled back, so
    // nothing changes. A read-only file or folder fails with "db_read_only".
    std::expected<void, Error> checkWritable();

    struct Impl;

private:
    LocalDb();
    std::unique_ptr<Impl> impl_;
};

// Why the tables of an open database lack what its schema version promises (a table or a
// column of that version missing); nothing when they hold it all, or when the version is not
// one this launcher wrote. Extra tables and columns are not looked at.
std::optional<std::string> schemaMismatch(sqlite3* db);

} // namespace zg::services
