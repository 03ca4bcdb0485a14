/*
 * Compares a loaded configuration set with its working copy and lists the display texts of records
 * found in just one of them. A single template does the matching for all four kinds of set; each
 * public function tells it which field identifies a record and which text to show. Achievements
 * get a second pass that counts kept records whose contents differ. The functions read their
 * arguments and keep no state between calls.
 */
#include "features/developer/portal/config/save_summaries.h"

#include <algorithm>

namespace zg::features::developer {
namespace {

// Added and removed texts of two lists matched by `keyOf`, written by `textOf`.
template <class T, class Key, class Text>
SetSummary addedAndRemoved(const std::vector<T>& loaded, const std::vector<T>& edits, Key keyOf, Text textOf) {
    // A linear scan per record, so the cost grows with the product of both list lengths.
    auto holds = [&](const std::vector<T>& list, const std::string& key) {
        return std::any_of(list.begin(), list.end(), [&](const T& item) { return keyOf(item) == key; });
    };
    SetSummary summary;
    // Loaded {a, b} against edits {b, c} gives added {c} and removed {a}. A record whose key was
    // edited shows up in both lists, because nothing but the key links the two copies.
    for (const T& item : edits)
        if (!holds(loaded, keyOf(item))) summary.added.push_back(textOf(item));
    for (const T& item : loaded)
        if (!holds(edits, keyOf(item))) summary.removed.push_back(textOf(item));
    return summary;
}

// The key is left out because the caller has already matched on it. A field added to Achievement
// must be added here too, or edits to it will not be counted.
bool sameExceptIcon(const Achievement& a, const Achievement& b) {
    return a.name == b.name && a.description == b.description && a.icon_url == b.icon_url && a.hidden == b.hidden &&
           a.server_authoritative == b.server_authoritative && a.points == b.points &&
           a.progress_target == b.progress_target;
}

} // namespace

SetSummary summarizeAchievements(const std::vector<Achievement>& loaded, const std::vector<Achievement>& edits) {
    auto key = [](const Achievement& a) -> const std::string& { return a.key; };
    SetSummary summary = addedAndRemoved(loaded, edits, key, key);
    for (const Achievement& edited : edits) {
        const auto first = std::find_if(loaded.begin(), loaded.end(), [&](const Achievement& a) { return a.key == edited.key; });
        // An edited row without a loaded partner is already in `added`, so it is skipped here; the
        // end check also has to come before the dereference.
        if (first != loaded.end() && !sameExceptIcon(*first, edited)) ++summary.changed;
    }
    return summary;
}

SetSummary summarizeLeaderboards(const std::vector<Leaderboard>& loaded, const std::vector<Leaderboard>& edits) {
    auto key = [](const Leaderboard& b) -> const std::string& { return b.key; };
    return addedAndRemoved(loaded, edits, key, key);
}

// `label` runs just for records that end up in a list, but it must hold a callable by then, since
// calling an empty std::function throws.
SetSummary summarizeRatingModes(const std::vector<RatingMode>& loaded, const std::vector<RatingMode>& edits,
                                const std::function<std::string(const std::string&)>& label) {
    return addedAndRemoved(
        loaded, edits, [](const RatingMode& m) -> const std::string& { return m.mode; },
        [&](const RatingMode& m) { return label(m.mode); });
}

// Changing a mode's name while keeping its id lists nothing.
SetSummary summarizeGameModes(const std::vector<GameMode>& loaded, const std::vector<GameMode>& edits) {
    return addedAndRemoved(
        loaded, edits, [](const GameMode& m) -> const std::string& { return m.mode; },
        [](const GameMode& m) { return m.name; });
}

} // namespace zg::features::developer
