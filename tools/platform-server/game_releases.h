#pragma once
// A studio game's releases: which build each channel serves on each platform, and which one a
// given player is offered. Every function here expects store.mutex to be held.
#include "tools/platform-server/builds.h"

#include <string>
#include <vector>

namespace zg::tools {

// The game's builds, demo and uploaded, oldest first.
std::vector<const DemoBuild*> buildsOf(const Context& ctx, const std::string& gameId);

// The game's releases, in the order they were made. The demo builds count as released on
// their channels until the first change, so the list starts where players already are.
nlohmann::json& releasesOf(Context& ctx, const std::string& gameId);

// What a player is offered on a channel and platform: the newest live release whose staged
// rollout takes the player in, else the one before it (and so on). Null when the channel
// serves nothing.
const nlohmann::json* offeredRelease(Context& ctx, const std::string& gameId, const std::string& platform,
                                     const std::string& channel, const std::string& userId);

// The build a player is offered on a channel and platform, with the release that offers it:
// a studio's game serves what its developers released (`release` set), the others their demo
// builds (`release` null). No build when nothing is offered.
struct Offer {
    const DemoBuild* build = nullptr;
    const nlohmann::json* release = nullptr;
};
Offer offeredBuild(Context& ctx, const std::string& gameId, const std::string& platform, const std::string& channel,
                   const std::string& userId);

// Whether a player falls within the first `percent` of a release's rollout; the same player
// always lands in the same place for one release.
bool inRollout(const std::string& releaseId, const std::string& userId, long long percent);

} // namespace zg::tools
