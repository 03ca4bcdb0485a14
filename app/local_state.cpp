/*
 * Gives the run a database in one of three ways: the file in the data folder, a temporary copy
 * when that folder can't be written, or an empty temporary one when the file comes from a newer
 * version. What went wrong is gathered in LocalState as notices and a readOnly reason. The caller
 * then runs restoreInstalls, which may extend a notice, and showLocalState last, as it copies the
 * notices to the Shell.
 */
#include "app/local_state.h"

#include "core/format.h"
#include "core/log.h"
#include "services/database_recovery.h"
#include "services/install_rediscovery.h"
#include "services/write_probe.h"

#include <cstdlib>

namespace zg::app {
namespace fs = std::filesystem;
namespace {

// main spells this name out again when it settles the database around a trial, so both must change
// together.
constexpr const char* kDatabaseName = "launcher.db";
constexpr const char* kReadOnlyTitle = "Zenvar Games can't save its data";
constexpr const char* kResetTitle = "Your local data was reset";
constexpr const char* kTooNewTitle = "Your local data is from a newer Zenvar Games";
constexpr const char* kRefusal = "Zenvar Games can't save its data, so nothing can be installed until it can.";

std::string gamesFoundText(std::size_t count) {
    return count == 1 ? "1 installed game was found again in your library."
                      : std::to_string(count) + " installed games were found again in your library.";
}

// A private folder for this run's copy, or empty when none can be made.
fs::path makeTemporaryFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "zenvar-games-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place and creates the folder for this user
    // only.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// This run's database when the data folder cannot be written: a copy of what the folder holds,
// so installed games and settings still show, in a folder the run may write.
std::expected<LocalState, Error> openTemporaryCopy(const fs::path& file, const std::string& reason) {
    LocalState state;
    // Held by the state before anything is put in it, so each early return below also removes the
    // folder.
    state.temporaryCopy = TemporaryFolder(makeTemporaryFolder());
    if (state.temporaryCopy.path().empty())
        return std::unexpected(Error(Error::Kind::Io, "read_only",
                                     "the data folder cannot be written (" + reason + ") and no temporary folder can be made"));
    const fs::path copy = state.temporaryCopy.path() / kDatabaseName;
    // The -wal file can hold committed changes that are not yet in the main file, so a copy
    // without it could lack the latest ones. A failed copy is only logged.
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        const fs::path from = file.string() + suffix;
        if (fs::is_regular_file(from, ec)) fs::copy_file(from, copy.string() + suffix, ec);
        if (ec) log(LogLevel::Warn, "db", "cannot copy %s: %s", from.filename().c_str(), ec.message().c_str());
    }
    auto opened = services::LocalDb::open(copy);
    if (!opened) {
        // A copy that does not open is no use to read from: this run starts empty.
        log(LogLevel::Warn, "db", "the copy of the local database does not open (%s); starting empty",
            opened.error().message.c_str());
        // All three go, since a log left from the bad copy must not be read against the fresh
        // file.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::error_code ec;
            fs::remove(copy.string() + suffix, ec);
        }
        opened = services::LocalDb::open(copy);
        if (!opened) return std::unexpected(opened.error());
    }
    state.db = std::move(*opened);
    state.readOnly = reason;
    log(LogLevel::Error, "app", "the data folder cannot be written (%s); this run keeps nothing it changes", reason.c_str());
    return state;
}

// This run's database when the one in the data folder was made by a newer version, which this
// one cannot read: that file stays as it is, for the newer version to open again, and the run
// goes on with an empty database of its own that nothing keeps.
std::expected<LocalState, Error> openInPlaceOfNewer(const Error& refusal) {
    LocalState state;
    state.temporaryCopy = TemporaryFolder(makeTemporaryFolder());
    if (state.temporaryCopy.path().empty())
        return std::unexpected(Error(refusal.kind, refusal.code, refusal.message + ", and no temporary folder can be made"));
    auto opened = services::LocalDb::open(state.temporaryCopy.path() / kDatabaseName);
    if (!opened) return std::unexpected(opened.error());
    state.db = std::move(*opened);
    // The empty database itself can be written, but it goes with its folder at the end of the run,
    // so the run still counts as one that keeps nothing.
    state.readOnly = refusal.message;
    log(LogLevel::Error, "app", "%s; the file is kept as it is, and this run keeps nothing it changes",
        refusal.message.c_str());
    state.notices.push_back({kTooNewTitle,
                             "Its data was saved by a newer version, which this version can't read. The file is kept "
                             "as it is: install the newer version again to use it. Until then nothing you change is kept.",
                             true});
    return state;
}

} // namespace

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        // Takes over the folder held so far, and its destructor removes that folder at the end of
        // this block. Without it the old folder would stay on disk once path_ is overwritten.
        TemporaryFolder old(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::expected<LocalState, Error> openLocalState(const fs::path& dataDir) {
    const fs::path file = dataDir / kDatabaseName;
    // Probed before the file is opened, because replacing a damaged database needs a folder that
    // can be written.
    if (auto writable = services::probeFolderWritable(dataDir); !writable) {
        auto state = openTemporaryCopy(file, writable.error().message);
        if (!state) return state;
        state->notices.push_back({kReadOnlyTitle,
                                  "Its data folder can't be written (" + writable.error().message +
                                      "). Nothing you change is kept, and downloads wait until the folder can be written.",
                                  true});
        return state;
    }

    auto opened = services::openOrReplaceDamaged(file, unixNow());
    // Checked ahead of the general failure: this is the one open error here that the run survives.
    if (!opened && opened.error().code == "db_too_new") return openInPlaceOfNewer(opened.error());
    if (!opened) return std::unexpected(opened.error());
    LocalState state;
    state.db = std::move(opened->db);
    if (!opened->movedAside.empty())
        state.notices.push_back({kResetTitle,
                                 "The launcher's database was damaged, so a fresh one was started. The damaged file was "
                                 "kept as " + opened->movedAside.filename().string() + ".",
                                 true});
    // The folder can be written but the database may still not be. The run then stays on the
    // opened file, without a temporary copy, and this notice can follow the one about a reset.
    if (auto writable = state.db->checkWritable(); !writable) {
        state.readOnly = writable.error().message;
        log(LogLevel::Error, "app", "%s; this run keeps nothing it changes", state.readOnly.c_str());
        std::string sentence = state.readOnly;
        // Capitalises an ASCII first letter, as the reason now opens a sentence: 'a' is 97 and 'A'
        // is 65. Other first characters stay.
        if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 32);
        state.notices.push_back({kReadOnlyTitle,
                                 sentence + ". Nothing you change is kept, and downloads wait until it can be written.",
                                 true});
    }
    return state;
}

// Takes db on its own because main has moved it out of the state by then. A failure is only
// logged, and the start goes on without the games.
void restoreInstalls(LocalState& state, services::LocalDb& db, const std::vector<fs::path>& libraryRoots,
                     const std::vector<services::TrustedKey>& trustedKeys) {
    auto restored = services::restoreMissingInstalls(db, libraryRoots, trustedKeys);
    if (!restored) {
        log(LogLevel::Warn, "app", "installed games cannot be found again: %s", restored.error().message.c_str());
        return;
    }
    if (restored->empty()) return;
    // Said in the notice about the reset when there is one, else in a notice of its own.
    for (auto& notice : state.notices)
        if (notice.title == kResetTitle) {
            // The notice is found by its title, so openLocalState must keep using the same
            // constant.
            notice.body += " " + gamesFoundText(restored->size());
            return;
        }
    state.notices.push_back({"Installed games found again",
                             "The launcher's list of installed games was empty. " + gamesFoundText(restored->size()),
                             false});
}

// Adds to the notices the Shell already has. The refusal is set only for a run that keeps nothing.
void showLocalState(features::Shell& shell, const LocalState& state) {
    shell.stateNotices.insert(shell.stateNotices.end(), state.notices.begin(), state.notices.end());
    if (!state.readOnly.empty()) shell.installsRefused = kRefusal;
}

} // namespace zg::app
