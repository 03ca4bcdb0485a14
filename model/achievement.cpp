/*
 * Builds achievement records from JSON objects through FieldReader. A field of the wrong type
 * leaves its default in the record and an error in the reader, which each parser checks before it
 * returns. A caller therefore gets either a finished record or the error, not a half-read one.
 */
#include "model/achievement.h"

#include "model/json_read.h"

namespace zg::model {

Result<Achievement> parseAchievement(const nlohmann::json& json) {
    FieldReader r(json, "achievement");
    Achievement a;
    r.require("key");
    a.key = r.string("key");
    a.name = r.string("name");
    a.description = r.string("description");
    a.icon_url = r.string("icon_url");
    a.icon = r.string("icon");
    a.hidden = r.boolean("hidden", false);
    a.points = r.int32("points");
    // int64 gives 0 for a missing key too, so asking first is what keeps "not sent" apart from a
    // sent 0.
    if (r.has("progress_target")) a.progress_target = r.int64("progress_target");
    if (r.has("progress")) a.progress = r.int64("progress");
    a.rarity_percent = r.number("rarity_percent");
    a.unlocked_at = r.time("unlocked_at");
    if (r.failed()) return fail(r.error());
    return a;
}

Result<RecentAchievement> parseRecentAchievement(const nlohmann::json& json) {
    FieldReader r(json, "recent_achievement");
    RecentAchievement a;
    a.icon = r.string("icon");
    a.game_id = r.string("game_id");
    a.game_name = r.string("game_name");
    if (const nlohmann::json* gameValue = r.object("game")) {
        FieldReader game(*gameValue, "game");
        // The flat key wins; the nested object only fills what is still empty.
        if (a.game_id.empty()) a.game_id = game.string("id");
        if (a.game_name.empty()) a.game_name = game.string("name");
        if (game.failed()) return fail(game.error());
    }
    const nlohmann::json* inner = r.object("achievement");
    // Without a nested object the flat keys are read from the same JSON.
    FieldReader achievement(inner ? *inner : json, "achievement");
    a.key = achievement.string("key");
    a.name = achievement.string("name");
    a.icon_url = achievement.string("icon_url");
    a.unlocked_at = r.time("unlocked_at");
    if (a.unlocked_at == 0 && inner) a.unlocked_at = achievement.time("unlocked_at");
    // Checked on the result because the key may come from either level; an empty string is refused
    // as well.
    if (a.key.empty()) r.fail("key", "missing required field");
    if (r.failed()) return fail(r.error());
    if (achievement.failed()) return fail(achievement.error());
    return a;
}

} // namespace zg::model
