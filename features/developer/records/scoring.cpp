/*
 * Builds achievement, leaderboard and season records from answers, with readList calling a reader
 * per element. The readers overwrite the fields of a new record, so the fallback given in each
 * call, not the default in the struct, decides what a missing member becomes. Limits that may be
 * absent go through optionalInteger, which keeps "not set" apart from 0.
 */
#include "features/developer/records/scoring.h"

#include "features/developer/records/json_fields.h"

namespace zg::features::developer {

using nlohmann::json;

namespace {

// Set only from a JSON integer: 0.5 or "5" leave the limit unset rather than guessing.
std::optional<std::int64_t> optionalInteger(const json& value, const char* key) {
    const json* member = jsonField(value, key);
    // Without this return jsonInt64 would turn a missing member into 0, and a min_value of 0 is a
    // real limit.
    if (member == nullptr || !member->is_number_integer()) return std::nullopt;
    return jsonInt64(value, key);
}

} // namespace

Achievement parseAchievement(const json& value) {
    Achievement achievement;
    achievement.key = jsonString(value, "key");
    achievement.name = jsonString(value, "name");
    achievement.description = jsonString(value, "description");
    achievement.icon_url = jsonString(value, "icon_url");
    achievement.icon = jsonString(value, "icon");
    achievement.hidden = jsonBool(value, "hidden", false);
    achievement.server_authoritative = jsonBool(value, "server_authoritative", false);
    // A sent 0 stays 0; only a missing or non-numeric member gives 10.
    achievement.points = lowBits32(jsonInt(value, "points", 10));
    achievement.progress_target = optionalInteger(value, "progress_target");
    return achievement;
}

std::vector<Achievement> parseAchievements(const json& answer) {
    return readList<Achievement>(answer, parseAchievement);
}

Leaderboard parseLeaderboard(const json& value) {
    Leaderboard board;
    board.key = jsonString(value, "key");
    board.name = jsonString(value, "name");
    // A missing metric replaces the struct's "score" with empty text, and the text members after
    // it behave alike.
    board.metric = jsonString(value, "metric");
    board.order = jsonString(value, "order");
    board.aggregation = jsonString(value, "aggregation");
    board.period = jsonString(value, "period");
    board.trust = jsonString(value, "trust");
    board.format = jsonString(value, "format");
    board.icon = jsonString(value, "icon");
    board.min_value = optionalInteger(value, "min_value");
    board.max_value = optionalInteger(value, "max_value");
    board.max_per_minute = lowBits32(jsonInt(value, "max_per_minute", 30));
    // Only a JSON false turns this off; 0 or "false" is not a boolean and leaves it on.
    board.anomaly_detection = jsonBool(value, "anomaly_detection", true);
    return board;
}

std::vector<Leaderboard> parseLeaderboards(const json& answer) {
    return readList<Leaderboard>(answer, parseLeaderboard);
}

std::vector<Season> parseSeasons(const json& answer) {
    return readList<Season>(answer, [](const json& value) {
        // Filled by position in Season's field order. All four are strings, so swapping two would
        // still compile.
        return Season{jsonString(value, "id"), jsonString(value, "name"), jsonString(value, "starts_at"),
                      jsonString(value, "ends_at")};
    });
}

} // namespace zg::features::developer
