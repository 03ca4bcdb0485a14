#pragma once
// The studio and game the portal had selected, kept across restarts in
// "developer-tab.json" in the launcher's data folder: {"game_id": …, "org_id": …}.
#include <filesystem>
#include <string>

namespace zg::features::developer {

struct SavedSelection {
    std::string gameId;  // empty: no game selected
    std::string orgId;   // empty: no studio selected

    friend bool operator==(SavedSelection const&, SavedSelection const&) = default;
};

inline constexpr const char* kSelectionFileName = "developer-tab.json";

// Fills the members the file holds as strings and leaves the others as they are. A
// missing, unreadable or damaged file (not JSON, not an object) changes nothing.
void loadSelection(std::filesystem::path const& dataDir, SavedSelection& selection);

// Writes the file (creating the folder first) through a temporary file renamed over it,
// so a crash mid-write leaves the previous file whole. Returns false when nothing was
// written: the folder or file could not be made, or an id is not valid UTF-8 (the file
// stays valid JSON). Failures are for the caller to ignore; the selection in memory
// stands either way.
bool saveSelection(std::filesystem::path const& dataDir, SavedSelection const& selection);

} // namespace zg::features::developer
