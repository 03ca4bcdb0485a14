/*
 * Maps presence strings to an order, a text and a color, and sorts friends by them. presenceRank
 * is the shared step: the words, the color and the sort all go through its number, so a new state
 * has to be added there first and then in both switches. countsAsOnline stands apart and compares
 * the strings itself.
 */
#include "features/shell/friend_presence.h"

#include "core/text.h"
#include "ui/theme.h"

#include <algorithm>

namespace zg::features {

int presenceRank(std::string_view state) {
    if (state == "in_game") return 0;
    if (state == "in_lobby") return 1;
    if (state == "online") return 2;
    if (state == "away") return 3;
    if (state == "dnd") return 4;
    return 5;
}

std::string presenceWords(std::string_view state) {
    switch (presenceRank(state)) {
    case 1: return "In a lobby";
    case 2: return "Online";
    case 3: return "Away";
    case 4: return "Do not disturb";
    case 5: return "Offline";
    default: return "Playing";
    }
}

zui::Color presenceColor(std::string_view state) {
    const zui::Theme& t = zui::theme();
    switch (presenceRank(state)) {
    case 3: return t.warning;
    case 4: return t.accent;
    case 5: return t.textFaint;
    // Ranks 0 to 2, in a game, in a lobby and online, share the success color.
    default: return t.success;
    }
}

bool countsAsOnline(std::string_view state) { return state != "offline" && state != "invisible"; }

std::vector<const model::Friend*> friendsInPresenceOrder(const std::vector<model::Friend>& friends) {
    struct Keyed {
        const model::Friend* f;
        int rank;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(friends.size());
    // Ranks and lower-cased names are computed once per friend, not in each comparison. The
    // pointers lead into the caller's vector, so the result is valid only while that vector is
    // unchanged.
    for (const model::Friend& f : friends) keyed.push_back({&f, presenceRank(f.presence.state), zg::toLower(f.user.display_name)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Rank decides first: "Zoe" online (2) comes before "amy" away (3).
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    });
    std::vector<const model::Friend*> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(k.f);
    return out;
}

} // namespace zg::features
