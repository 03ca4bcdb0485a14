/*
 * Builds the library page's list in two steps that keep no state between calls. libraryEntries
 * merges library items and install records into one list, and filterLibrary takes such a list by
 * value, drops what the tab and search exclude, and sorts the rest. The caller can therefore keep
 * the full list for totals beside the filtered one.
 */
#include "features/shell/library_entries.h"

#include "core/text.h"
#include "features/shell/browse_text.h"

#include <algorithm>

namespace zg::features {

std::vector<LibraryEntry> libraryEntries(
    std::vector<model::LibraryItem> const& items, std::vector<services::InstallRecord> const& installs,
    std::function<std::optional<services::InstallRecord>(std::string const&)> const& installOf) {
    std::vector<LibraryEntry> entries;
    entries.reserve(items.size() + installs.size());
    for (model::LibraryItem const& item : items) {
        LibraryEntry e;
        e.game = item.game;
        e.lastPlayedAt = item.last_played_at;
        e.playtimeSeconds = item.playtime_seconds;
        e.favorite = item.favorite;
        if (auto record = installOf(item.game.id)) {
            e.installed = true;
            // A negative size must not reach the cast: -1 would become the largest 64-bit value
            // and spoil totals and the size sort.
            e.sizeBytes = record->size_bytes > 0 ? static_cast<std::uint64_t>(record->size_bytes) : 0;
        }
        entries.push_back(std::move(e));
    }
    for (services::InstallRecord const& record : installs) {
        // The check also sees entries added by this loop, so a repeated record is dropped: library
        // A, B with installs B, C, C gives A, B, C.
        if (std::any_of(entries.begin(), entries.end(), [&](LibraryEntry const& e) { return e.game.id == record.game_id; }))
            continue;
        LibraryEntry e;
        e.game = summaryFromInstall(record);
        e.sizeBytes = record.size_bytes > 0 ? static_cast<std::uint64_t>(record.size_bytes) : 0;
        e.installed = true;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<LibraryEntry> filterLibrary(std::vector<LibraryEntry> entries, int tab, std::string const& search, int sort) {
    std::erase_if(entries, [&](LibraryEntry const& e) {
        if (tab == 1 && !e.installed) return true;
        if (tab == 2 && !e.favorite) return true;
        if (tab == 3 && e.lastPlayedAt == 0) return true;
        // An entry goes only if neither name nor developer contains the text.
        return !search.empty() && !zg::icontains(e.game.name, search) && !zg::icontains(e.game.developer, search);
    });
    auto byName = [](LibraryEntry const& a, LibraryEntry const& b) { return zg::toLower(a.game.name) < zg::toLower(b.game.name); };
    switch (sort) {
    case 1: std::stable_sort(entries.begin(), entries.end(), byName); break;
    case 2:
        std::stable_sort(entries.begin(), entries.end(),
                         [](LibraryEntry const& a, LibraryEntry const& b) { return a.playtimeSeconds > b.playtimeSeconds; });
        break;
    case 3:
        std::stable_sort(entries.begin(), entries.end(),
                         [](LibraryEntry const& a, LibraryEntry const& b) { return a.sizeBytes > b.sizeBytes; });
        break;
    default:
        std::stable_sort(entries.begin(), entries.end(), [&](LibraryEntry const& a, LibraryEntry const& b) {
            // A time of 0 means never played, so those games come last, ordered by name among
            // themselves.
            if (a.lastPlayedAt != b.lastPlayedAt) return a.lastPlayedAt > b.lastPlayedAt;
            return byName(a, b);
        });
    }
    return entries;
}

} // namespace zg::features
