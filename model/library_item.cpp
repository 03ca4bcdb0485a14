#include "model/library_item.h"

#include "model/json_read.h"

namespace zg::model {

Result<LibraryItem> parseLibraryItem(const nlohmann::json& json) {
    FieldReader r(json, "library_item");
    LibraryItem item;
    r.require("game");
    r.nested("game", parseGameSummary, item.game);
    item.owned_since = r.time("owned_since");
    item.playtime_seconds = r.int64("playtime_seconds");
    item.last_played_at = r.time("last_played_at");
    if (const nlohmann::json* value = r.object("achievements")) {
        FieldReader achievements(*value, "achievements");
        item.achievements_unlocked = achievements.int32("unlocked");
        item.achievements_total = achievements.int32("total");
        if (achievements.failed()) return fail(achievements.error());
    }
    item.favorite = r.boolean("favorite", false);
    if (r.failed()) return fail(r.error());
    return item;
}

} // namespace zg::model
