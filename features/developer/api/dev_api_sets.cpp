// Whole-set replacements of a game's configuration.
#include "features/developer/api/dev_api.h"

#include "features/developer/api/request_frame.h"
#include "features/developer/api/set_writers.h"

namespace zg::features::developer {

using detail::adapt;
using detail::RequestPath;

namespace {

// Gives the same path as the matching read, so for achievements of "g1" the GET and the PUT both
// use "/dev/games/g1/achievements". `set` is appended unencoded and must be fixed text.
RequestPath setPath(const std::string& game, std::string_view set) {
    RequestPath path("/dev/games/");
    path.segment(game).literal(set);
    return path;
}

} // namespace

// An entry missing from `list` is missing from the saved set, so callers start from the complete
// loaded list, not from the changed entries alone. An empty list is sent like any other and leaves
// the game without achievements.
void DevApi::putAchievements(const std::string& game, const std::vector<Achievement>& list,
                             DevCallback<std::vector<Achievement>> callback) {
    detail::send(*session_, "PUT", setPath(game, "/achievements"), achievementsJson(list),
                 adapt<std::vector<Achievement>>(std::move(callback), parseAchievements));
}

void DevApi::putLeaderboards(const std::string& game, const std::vector<Leaderboard>& list,
                             DevCallback<std::vector<Leaderboard>> callback) {
    // The list is turned into JSON before the request is handed over, so the caller may change or
    // destroy it once this returns.
    detail::send(*session_, "PUT", setPath(game, "/leaderboards"), leaderboardsJson(list),
                 adapt<std::vector<Leaderboard>>(std::move(callback), parseLeaderboards));
}

void DevApi::putProducts(const std::string& game, const std::vector<Product>& list,
                         DevCallback<std::vector<Product>> callback) {
    detail::send(*session_, "PUT", setPath(game, "/products"), productsJson(list),
                 adapt<std::vector<Product>>(std::move(callback), parseProducts));
}

void DevApi::putRatingModes(const std::string& game, const std::vector<RatingMode>& list,
                            DevCallback<std::vector<RatingMode>> callback) {
    detail::send(*session_, "PUT", setPath(game, "/rating-modes"), ratingModesJson(list),
                 adapt<std::vector<RatingMode>>(std::move(callback), parseRatingModes));
}

void DevApi::putModes(const std::string& game, const std::vector<GameMode>& list,
                      DevCallback<std::vector<GameMode>> callback) {
    // The answer goes through the parser that modes() uses, so the callback's list can replace the
    // loaded one directly.
    detail::send(*session_, "PUT", setPath(game, "/modes"), gameModesJson(list),
                 adapt<std::vector<GameMode>>(std::move(callback), parseGameModes));
}

} // namespace zg::features::developer
