/*
 * Keeps the failure record as one JSON object that is read whole, changed and written back whole.
 * Writers hold one process-wide lock from the read to the write, while loading holds it just for
 * the read and then checks each entry on its own copy. Damaged entries are skipped or fall back to
 * defaults, so one bad entry does not hide the others.
 */
#include "services/failed_installs.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/text.h"
#include "services/detail/download_impl.h"
#include "services/local_db.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace zg::services {
namespace {

// Read, change, write of the one record: two writers must not lose each other's entry.
std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

// Takes no lock itself; callers hold recordLock. A missing setting, or one holding something other
// than an object such as [1], counts as empty, and the next remembered failure then overwrites it.
nlohmann::json readRecord(LocalDb& db) {
    const auto text = db.setting(kFailedInstallsKey);
    if (!text) return nlohmann::json::object();
    nlohmann::json doc = parseJson(*text);
    return doc.is_object() ? doc : nlohmann::json::object();
}

// A missing key or a value of another type gives an empty string instead of an exception.
std::string textOf(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::vector<FailedInstall> loadFailedInstalls(LocalDb& db) {
    nlohmann::json doc;
    {
        std::lock_guard guard(recordLock());
        doc = readRecord(db);
    }
    std::vector<FailedInstall> out;
    // nlohmann::json keeps object keys sorted, which gives the promised game id order.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& gameId = it.key();
        const nlohmann::json& entry = it.value();
        if (!entry.is_object() || !isSafeGameId(gameId)) continue;
        FailedInstall failure;
        failure.game_id = gameId;
        failure.name = textOf(entry, "name");
        failure.channel = textOf(entry, "channel");
        failure.error.code = textOf(entry, "code");
        failure.error.message = textOf(entry, "message");
        // The message is the one required text; an entry without a name, channel or code is still
        // returned.
        if (failure.error.message.empty()) continue;
        // The range is checked at 64 bits before narrowing: 4294967297 cut to a 32-bit int would
        // become 1 and pass. Values outside 1 to 11 leave the default kind, and status below is
        // handled the same way for 0 to 999.
        if (const auto kind = entry.find("kind"); kind != entry.end() && kind->is_number_integer() &&
                                                  kind->get<std::int64_t>() >= 1 && kind->get<std::int64_t>() <= 11)
            failure.error.kind = static_cast<Error::Kind>(kind->get<int>());
        if (const auto status = entry.find("status"); status != entry.end() && status->is_number_integer() &&
                                                      status->get<std::int64_t>() >= 0 && status->get<std::int64_t>() < 1000)
            failure.error.status = status->get<int>();
        if (const auto at = entry.find("failed_at"); at != entry.end() && at->is_number_integer())
            failure.failed_at = at->get<std::int64_t>();
        out.push_back(std::move(failure));
    }
    return out;
}

std::expected<void, Error> rememberFailedInstall(LocalDb& db, const FailedInstall& failure) {
    std::lock_guard guard(recordLock());
    nlohmann::json doc = readRecord(db);
    // Each inner pair starts with a string, so the list becomes a JSON object, not an array.
    // Assigning it replaces the whole earlier entry, with no fields merged.
    doc[failure.game_id] = {
        {"name", failure.name},
        {"channel", failure.channel},
        {"kind", static_cast<int>(failure.error.kind)},
        {"code", failure.error.code},
        {"message", failure.error.message},
        {"status", failure.error.status},
        {"failed_at", failure.failed_at},
    };
    return db.setSetting(kFailedInstallsKey, compactJson(doc));
}

std::expected<void, Error> forgetFailedInstall(LocalDb& db, const std::string& gameId) {
    std::lock_guard guard(recordLock());
    nlohmann::json doc = readRecord(db);
    // With no entry to remove, the setting is not written at all. Removing the last entry stores
    // an empty object.
    if (!doc.contains(gameId)) return {};
    doc.erase(gameId);
    return db.setSetting(kFailedInstallsKey, compactJson(doc));
}

} // namespace zg::services
