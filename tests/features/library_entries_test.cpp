// The library page's list: which games it holds, and how tabs, search and sorts order them.
#include "features/shell/library_entries.h"

#include <gtest/gtest.h>

#include <map>

namespace zg::features {
namespace {

model::LibraryItem item(std::string id, std::string name, std::int64_t lastPlayed, std::int64_t playtime,
                        bool favorite = false, std::string developer = "Studio") {
    model::LibraryItem i;
    i.game.id = std::move(id);
    i.game.name = std::move(name);
    i.game.developer = std::move(developer);
    i.last_played_at = lastPlayed;
    i.playtime_seconds = playtime;
    i.favorite = favorite;
    return i;
}

services::InstallRecord install(std::string id, std::string name, std::int64_t size) {
    services::InstallRecord r;
    r.game_id = std::move(id);
    r.name = std::move(name);
    r.size_bytes = size;
    r.version = "1.0";
    return r;
}

struct Library {
    std::vector<model::LibraryItem> items;
    std::vector<services::InstallRecord> installs;
    std::vector<LibraryEntry> entries() const {
        std::map<std::string, services::InstallRecord> byId;
        for (const auto& r : installs) byId.emplace(r.game_id, r);
        return libraryEntries(items, installs, [&](const std::string& id) -> std::optional<services::InstallRecord> {
            auto it = byId.find(id);
            return it == byId.end() ? std::nullopt : std::optional(it->second);
        });
    }
};

std::vector<std::string> ids(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.game.id);
    return out;
}

Library sample() {
    Library lib;
    lib.items = {item("a", "beta", 100, 50, true), item("b", "Alpha", 300, 50), item("c", "alpha two", 100, 900, false, "Quiet Anvil"),
                 item("d", "Delta", 0, 0), item("e", "Echo", -5, 10)};
    lib.installs = {install("x", "Zulu Offline", 4000), install("b", "Alpha", 2000), install("y", "Alpha Offline", 0),
                    install("x", "Zulu again", 1)};
    return lib;
}

TEST(LibraryEntries, LibraryFirstThenInstalledGamesOutsideIt) {
    auto entries = sample().entries();
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"a", "b", "c", "d", "e", "x", "y"}));
    EXPECT_TRUE(entries[1].installed);
    EXPECT_EQ(entries[1].sizeBytes, 2000u);
    EXPECT_FALSE(entries[0].installed);
    const LibraryEntry& offline = entries[5];  // known only from its install record
    EXPECT_TRUE(offline.installed);
    EXPECT_FALSE(offline.favorite);
    EXPECT_EQ(offline.playtimeSeconds, 0);
    EXPECT_EQ(offline.lastPlayedAt, 0);
    EXPECT_EQ(offline.game.name, "Zulu Offline");
    EXPECT_EQ(offline.sizeBytes, 4000u);
    EXPECT_TRUE(Library{}.entries().empty());
}

TEST(LibraryEntries, TabsSearchAndSorts) {
    auto all = sample().entries();
    struct Case {
        int tab;
        const char* search;
        int sort;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // Recently played: newest first, equal times by lower-cased name; never played last.
        {0, "", 0, {"b", "c", "a", "y", "d", "x", "e"}},
        {0, "", 1, {"b", "y", "c", "a", "d", "e", "x"}},   // name: "alpha" < "alpha offline" < "alpha two"
        {0, "", 2, {"c", "a", "b", "e", "d", "x", "y"}},   // play time; ties keep their order
        {0, "", 3, {"x", "b", "a", "c", "d", "e", "y"}},   // size; not installed (0) keep their order
        {0, "", 7, {"b", "c", "a", "y", "d", "x", "e"}},   // an unknown sort is recently played
        {1, "", 1, {"b", "y", "x"}},                       // installed
        {2, "", 0, {"a"}},                                 // favourites
        {3, "", 0, {"b", "c", "a", "e"}},                  // played at some time, a negative time too
        {9, "", 1, {"b", "y", "c", "a", "d", "e", "x"}},   // an unknown tab is all
        {0, "ALPHA", 1, {"b", "y", "c"}},                  // case ignored
        {0, "quiet", 0, {"c"}},                            // the developer counts too
        {0, "alpha ", 0, {"c", "y"}},                      // the text is used as typed
        {1, "zzz", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(filterLibrary(all, c.tab, c.search, c.sort)), c.want) << c.tab << " '" << c.search << "' " << c.sort;
}

} // namespace
} // namespace zg::features
