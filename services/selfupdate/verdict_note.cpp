#include "services/selfupdate/verdict_note.h"

#include "core/log.h"
#include "core/sha256.h"
#include "platform/desktop/xdg_dirs.h"
#include "services/library_files.h"
#include "services/selfupdate/record_file.h"

#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
fs::path putBackVerdictNote(const AppLocation& location, std::string_view version) {
    const fs::path state = platform::desktop::stateHome();
    if (state.empty()) return {};
    // The path's own bytes are hashed, so a name that is not UTF-8 keys its note unchanged.
    const fs::path folder = fs::absolute(recordsFolder(location)).lexically_normal();
    const std::string key = sha256Hex(std::string_view(folder.native()));
    return state / "zenvar-games" / "put-back" / (key + "-" + std::string(version));
}

bool notePutBackVerdict(const AppLocation& location, std::string_view version) {
    const fs::path note = putBackVerdictNote(location, version);
    if (note.empty()) {
        log(LogLevel::Error, "update", "no state folder to note that %s is to be put back",
            std::string(version).c_str());
        return false;
    }
    std::error_code ec;
    fs::create_directories(note.parent_path(), ec);
    if (ec) {
        log(LogLevel::Error, "update", "cannot create %s: %s", note.parent_path().c_str(), ec.message().c_str());
        return false;
    }
    if (!touchRecord(note)) return false;
    syncFolder(note.parent_path());
    return true;
}

bool putBackVerdictNoted(const AppLocation& location, std::string_view version) {
    const fs::path note = putBackVerdictNote(location, version);
    std::error_code ec;
    return !note.empty() && fs::symlink_status(note, ec).type() == fs::file_type::regular;
}

void removePutBackVerdictNote(const AppLocation& location, std::string_view version) {
    const fs::path note = putBackVerdictNote(location, version);
    if (!note.empty() && ::unlink(note.c_str()) == 0) syncFolder(note.parent_path());
}

} // namespace zg::services::selfupdate
