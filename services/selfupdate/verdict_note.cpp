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
namespace {

// A verdict's note in the user's state folder, in the folder of its kind.
fs::path stateNote(const char* kind, const AppLocation& location, std::string_view version) {
    const fs::path state = platform::desktop::stateHome();
    if (state.empty()) return {};
    // The path's own bytes are hashed, so a name that is not UTF-8 keys its note unchanged.
    const fs::path folder = fs::absolute(recordsFolder(location)).lexically_normal();
    const std::string key = sha256Hex(std::string_view(folder.native()));
    return state / "zenvar-games" / kind / (key + "-" + std::string(version));
}

bool writeStateNote(const fs::path& note) {
    if (note.empty()) return false;
    std::error_code ec;
    fs::create_directories(note.parent_path(), ec);
    if (ec || !touchRecord(note)) return false;
    syncFolder(note.parent_path());
    return true;
}

bool plainFileThere(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

} // namespace

fs::path putBackVerdictNote(const AppLocation& location, std::string_view version) {
    return stateNote("put-back", location, version);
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

fs::path keptVerdictFile(const AppLocation& location, std::string_view version) {
    return recordsFolder(location) / (".zg-kept-" + std::string(version));
}

bool recordKeptVerdict(const AppLocation& location, std::string_view version) {
    const fs::path file = keptVerdictFile(location, version);
    if (touchRecord(file)) {
        syncFolder(file.parent_path());
        return true;
    }
    if (writeStateNote(stateNote("kept", location, version))) return true;
    log(LogLevel::Error, "update", "the verdict on %s (kept) could not be written anywhere; the next start tries it again",
        std::string(version).c_str());
    return false;
}

bool keptVerdictNoted(const AppLocation& location, std::string_view version) {
    return plainFileThere(keptVerdictFile(location, version)) || plainFileThere(stateNote("kept", location, version));
}

void removeKeptVerdict(const AppLocation& location, std::string_view version) {
    for (const fs::path& note : {keptVerdictFile(location, version), stateNote("kept", location, version)})
        if (!note.empty() && ::unlink(note.c_str()) == 0) syncFolder(note.parent_path());
}

} // namespace zg::services::selfupdate
