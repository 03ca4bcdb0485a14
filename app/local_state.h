#pragma once
// The launcher's own state at start: the local database opened whatever shape its file is in,
// the installed games found again when its list of them was lost, and what the player must be
// told about either, before any work is queued.
#include "core/error.h"
#include "features/shell/shell.h"
#include "services/local_db.h"
#include "services/trusted_key.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zg::app {

// A private folder that holds this run's copy of the database when the data folder cannot be
// written; removed with everything in it when the run ends.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct LocalState {
    // Declared first: it outlives the database that lies in it.
    TemporaryFolder temporaryCopy;
    std::unique_ptr<services::LocalDb> db;
    std::vector<features::Shell::StateNotice> notices;
    // Why this run cannot keep what it changes; empty when it can. Installs are refused and
    // the stored queue is left for a later run while it is set.
    std::string readOnly;
};

// Opens data/"launcher.db": a damaged file is moved aside and replaced; when the data folder
// or the file cannot be written, the run works on a temporary copy and says so. Fails only
// where a database cannot be opened at all (for example one made by a newer launcher).
std::expected<LocalState, Error> openLocalState(const std::filesystem::path& dataDir);

// When the database lists no installed games, finds them again in the library folders.
void restoreInstalls(LocalState& state, services::LocalDb& db, const std::vector<std::filesystem::path>& libraryRoots,
                     const std::vector<services::TrustedKey>& trustedKeys);

// Hands the notices, and the refusal of installs, to the Shell.
void showLocalState(features::Shell& shell, const LocalState& state);

} // namespace zg::app
