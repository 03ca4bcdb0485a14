/*
 * Chooses a build for a player by walking a game's releases from newest to oldest. The release
 * list is created from the known builds on first use and afterwards read from the developer state.
 * Games found by findDevGame go through releases and rollout, while others take the current build
 * of the channel. The results are pointers into the store and the build list, so they hold only
 * while those stay unchanged.
 */
#include "tools/platform-server/game_releases.h"

#include "tools/platform-server/developer_access.h"

#include "core/sha256.h"

namespace zg::tools {

std::vector<const DemoBuild*> buildsOf(const Context& ctx, const std::string& gameId) {
    std::vector<const DemoBuild*> out;
    if (!ctx.builds) return out;
    for (const DemoBuild& b : ctx.builds->builds)
        if (b.gameId == gameId) out.push_back(&b);
    return out;
}

nlohmann::json& releasesOf(Context& ctx, const std::string& gameId) {
    nlohmann::json& all = objectAt(devState(ctx), "releases");
    // Seeding happens once. Builds that appear later are not added here, since the game then has
    // its list.
    if (!all.contains(gameId)) {
        nlohmann::json list = nlohmann::json::array();
        for (const DemoBuild* b : buildsOf(ctx, gameId)) {
            if (b->channel.empty()) continue;  // uploaded, never released
            list.push_back({{"id", "rel_" + b->buildId + "_" + b->channel},
                            {"build_id", b->buildId},
                            {"version", b->version},
                            {"channel", b->channel},
                            {"platform", b->platform},
                            {"created_at", b->releasedAt},
                            {"rolled_back_at", ""},
                            {"rollout_percent", 100},
                            {"required", false}});
        }
        all[gameId] = list;
    }
    return all[gameId];
}

bool inRollout(const std::string& releaseId, const std::string& userId, long long percent) {
    if (percent >= 100) return true;
    zg::Sha256Digest digest = zg::sha256(zg::asBytes(releaseId + "\n" + userId));
    // Two digest bytes make a number reduced to 0-99: bytes 1 and 44 give 300, hence bucket 0,
    // which is in from 1 percent up. Raising the percentage keeps the players already in.
    unsigned bucket = (static_cast<unsigned>(digest[0]) << 8 | digest[1]) % 100;
    return static_cast<long long>(bucket) < percent;
}

const nlohmann::json* offeredRelease(Context& ctx, const std::string& gameId, const std::string& platform,
                                     const std::string& channel, const std::string& userId) {
    std::vector<const nlohmann::json*> live;
    for (const auto& r : releasesOf(ctx, gameId))
        if (r.value("channel", "") == channel && r.value("platform", "") == platform && r.value("rolled_back_at", "").empty())
            live.push_back(&r);
    // Releases are kept in the order they were made, so the newest is the last.
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if (inRollout((*it)->value("id", ""), userId, (*it)->value("rollout_percent", 100LL))) return *it;
    return nullptr;
}

Offer offeredBuild(Context& ctx, const std::string& gameId, const std::string& platform, const std::string& channel,
                   const std::string& userId) {
    if (!ctx.builds) return {};
    if (findDevGame(ctx, gameId)) {
        const nlohmann::json* release = offeredRelease(ctx, gameId, platform, channel, userId);
        const DemoBuild* build = release ? ctx.builds->find(gameId, release->value("build_id", "")) : nullptr;
        // If the release names a build that cannot be found, nothing is offered; earlier releases
        // are not tried.
        return build ? Offer{build, release} : Offer{};
    }
    return {ctx.builds->current(gameId, platform, channel), nullptr};
}

} // namespace zg::tools
