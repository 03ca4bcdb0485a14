#pragma once
// The library page's list: every library game and every installed game outside the
// library, then the tab, search and sort the player chose. Pure; rebuilt every frame.
#include "model/game_summary.h"
#include "model/library_item.h"
#include "services/local_db_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zg::features {

struct LibraryEntry {
    model::GameSummary game;
    std::int64_t lastPlayedAt = 0;
    std::int64_t playtimeSeconds = 0;
    std::uint64_t sizeBytes = 0;
    bool installed = false;
    bool favorite = false;
};

// Library items in their order, then the install records (in their order) of games the
// library does not hold. `installOf` gives a game's install record, if any.
std::vector<LibraryEntry> libraryEntries(
    std::vector<model::LibraryItem> const& items, std::vector<services::InstallRecord> const& installs,
    std::function<std::optional<services::InstallRecord>(std::string const&)> const& installOf);

// Tab 1 installed, 2 favourites, 3 played at some time, anything else all; then the search
// text (ASCII case ignored) in the name or developer; then a stable sort: 1 name, 2 play
// time, 3 size on disk, anything else last played (ties by name).
std::vector<LibraryEntry> filterLibrary(std::vector<LibraryEntry> entries, int tab, std::string const& search, int sort);

} // namespace zg::features
