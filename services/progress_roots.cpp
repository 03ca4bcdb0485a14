/*
 * Keeps a list of folders as one JSON setting in the local database. Loading, adding and removing
 * each hold one process-wide lock from the read to any write, and a change rewrites the whole
 * list. Paths are compared in lexically normal form, so "/games/a/../b" and "/games/b" count as
 * one folder.
 */
#include "services/progress_roots.h"

#include "core/json_reader.h"
#include "core/log.h"
#include "core/text.h"
#include "services/library_files.h"
#include "services/local_db.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

// Read, change, write of the one record: two writers must not lose each other's folder.
std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

std::vector<fs::path> readRecord(LocalDb& db) {
    std::vector<fs::path> roots;
    const auto text = db.setting(kProgressFoldersKey);
    if (!text) return roots;
    const nlohmann::json doc = parseJson(*text);
    // A missing setting or one that is not an array counts as an empty list, and the next write
    // replaces it.
    if (!doc.is_array()) return roots;
    for (const auto& entry : doc)
        if (entry.is_string() && isValidUtf8(entry.get<std::string>()) && !entry.get<std::string>().empty()) {
            // Bad entries are skipped one by one, so a damaged entry does not cost the others.
            const fs::path root = pathFromUtf8(entry.get<std::string>());
            if (root.is_absolute()) roots.push_back(root.lexically_normal());
        }
    return roots;
}

void writeRecord(LocalDb& db, const std::vector<fs::path>& roots) {
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& root : roots) doc.push_back(pathToUtf8(root));
    // A failed write is only logged; callers are not told.
    if (auto r = db.setSetting(kProgressFoldersKey, doc.dump()); !r)
        log(LogLevel::Warn, "downloads", "cannot note the folders that hold downloads: %s", r.error().message.c_str());
}

} // namespace

std::vector<fs::path> loadProgressRoots(LocalDb& db) {
    std::lock_guard guard(recordLock());
    return readRecord(db);
}

void rememberProgressRoot(LocalDb& db, const fs::path& root) {
    std::lock_guard guard(recordLock());
    auto roots = readRecord(db);
    const fs::path normal = root.lexically_normal();
    if (std::find(roots.begin(), roots.end(), normal) != roots.end()) return;
    roots.push_back(normal);
    writeRecord(db, roots);
}

void forgetProgressRoot(LocalDb& db, const fs::path& root) {
    std::lock_guard guard(recordLock());
    auto roots = readRecord(db);
    const auto before = roots.size();
    // Removes every copy, and the record is rewritten only if something went.
    std::erase(roots, root.lexically_normal());
    if (roots.size() != before) writeRecord(db, roots);
}

} // namespace zg::services
