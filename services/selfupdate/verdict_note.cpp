#include "services/selfupdate/verdict_note.h"

#include "core/log.h"
#include "core/sha256.h"
#include "platform/desktop/xdg_dirs.h"
#include "services/library_files.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/watch_record.h"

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

// The verdict's bytes: the trial's id, so a verdict is read back only for the trial it decided.
bool writeVerdict(const fs::path& file, const StartWatch& watch) {
    return !file.empty() && writeRecord(realFileOps(), file, watch.trial).has_value();
}

bool writeStateNote(const fs::path& note, const StartWatch& watch) {
    if (note.empty()) return false;
    std::error_code ec;
    fs::create_directories(note.parent_path(), ec);
    return !ec && writeVerdict(note, watch);
}

bool plainFileThere(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// A verdict at `path` on the trial of `watch`: a plain file holding that trial's id.
bool verdictOnTrial(const fs::path& path, const StartWatch& watch) {
    if (path.empty()) return false;
    const RecordText text = readRecord(path, 4096);
    if (text.state != RecordText::State::Read) return false;
    // A watch of an older kind names no trial, and neither did the verdicts of its day.
    return watch.trial.empty() || text.text == watch.trial;
}

} // namespace

fs::path verdictFile(Verdict verdict, const AppLocation& location, std::string_view version) {
    const char* prefix = verdict == Verdict::Kept ? ".zg-kept-" : ".zg-put-back-";
    return recordsFolder(location) / (prefix + std::string(version));
}

fs::path verdictStateNote(Verdict verdict, const AppLocation& location, std::string_view version) {
    return stateNote(verdict == Verdict::Kept ? "kept" : "put-back", location, version);
}

bool recordVerdict(Verdict verdict, const StartWatch& watch) {
    if (writeVerdict(verdictFile(verdict, watch.location, watch.version), watch)) return true;
    if (writeStateNote(verdictStateNote(verdict, watch.location, watch.version), watch)) return true;
    log(LogLevel::Error, "update", "the verdict on %s (%s) could not be written anywhere; the next start tries it again",
        watch.version.c_str(), verdict == Verdict::Kept ? "kept" : "put back");
    return false;
}

bool verdictNoted(Verdict verdict, const StartWatch& watch) {
    return verdictOnTrial(verdictFile(verdict, watch.location, watch.version), watch) ||
           verdictOnTrial(verdictStateNote(verdict, watch.location, watch.version), watch);
}

bool verdictLeft(Verdict verdict, const AppLocation& location, std::string_view version) {
    return plainFileThere(verdictFile(verdict, location, version)) ||
           plainFileThere(verdictStateNote(verdict, location, version));
}

void removeVerdict(Verdict verdict, const AppLocation& location, std::string_view version) {
    for (const fs::path& note : {verdictFile(verdict, location, version), verdictStateNote(verdict, location, version)})
        if (!note.empty() && ::unlink(note.c_str()) == 0) syncFolder(note.parent_path());
}

} // namespace zg::services::selfupdate
