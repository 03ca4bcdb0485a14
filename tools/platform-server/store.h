#pragma once
// The server's changing state (accounts, sessions, orders, social data …) as one JSON
// document behind one mutex, optionally kept in a SQLite file across restarts.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace zg::tools {

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (or creates) "<dir>/state.db"; true when a saved document was found and loaded.
    bool open(const std::filesystem::path& dir, std::string& error, bool& loaded);
    // Writes the document when a file is open; call with the mutex held.
    void save();

    std::mutex mutex;
    nlohmann::json doc = nlohmann::json::object();

private:
    sqlite3* db_ = nullptr;
};

// Helpers used by every handler on the document.
nlohmann::json& objectAt(nlohmann::json& parent, const std::string& key);
nlohmann::json& arrayAt(nlohmann::json& parent, const std::string& key);
// A member of an object, or an empty object when absent (so reading or iterating it is safe).
const nlohmann::json& field(const nlohmann::json& parent, const std::string& key);
std::string newId(const std::string& prefix);
std::string isoNow();
// "2026-12-01T00:00:00Z" (a fraction and a "+hh:mm" offset allowed) as Unix seconds.
std::optional<long long> parseIsoTime(const std::string& text);
std::string isoTime(long long unixSeconds);
long long unixNow();

} // namespace zg::tools
