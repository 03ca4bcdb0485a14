#pragma once
// What a save of a whole configuration set changes against the set last read from the
// server: the texts of the records only in the working copy, of those only in the
// loaded set, and (achievements) how many kept records differ. Keys compare as exact
// bytes. Recomputed on every frame a save confirmation is open; nothing is cached.
#include "features/developer/records/configuration.h"
#include "features/developer/records/scoring.h"

#include <functional>
#include <string>
#include <vector>

namespace zg::features::developer {

struct SetSummary {
    std::vector<std::string> added;    // working-copy order; a key present twice counts twice
    std::vector<std::string> removed;  // loaded-set order
    int changed = 0;                   // achievements only

    friend bool operator==(const SetSummary&, const SetSummary&) = default;
};

// The icon name is not compared: an icon-only edit counts as unchanged.
SetSummary summarizeAchievements(const std::vector<Achievement>& loaded, const std::vector<Achievement>& edits);
SetSummary summarizeLeaderboards(const std::vector<Leaderboard>& loaded, const std::vector<Leaderboard>& edits);
// `label` names a mode id (the game mode's name, else the id).
SetSummary summarizeRatingModes(const std::vector<RatingMode>& loaded, const std::vector<RatingMode>& edits,
                                const std::function<std::string(const std::string&)>& label);
// Game modes list names, matched by mode id.
SetSummary summarizeGameModes(const std::vector<GameMode>& loaded, const std::vector<GameMode>& edits);

} // namespace zg::features::developer
