#include "model/leaderboard.h"

#include "model/json_read.h"

namespace zg::model {

Result<LeaderboardDef> parseLeaderboardDef(const nlohmann::json& json) {
    FieldReader r(json, "leaderboard");
    LeaderboardDef d;
    r.require("key");
    d.key = r.string("key");
    d.name = r.string("name");
    d.icon = r.string("icon");
    d.metric = r.string("metric");
    d.order = r.string("order");
    d.aggregation = r.string("aggregation");
    d.period = r.string("period");
    d.trust = r.string("trust");
    d.format = r.string("format");
    if (r.failed()) return fail(r.error());
    return d;
}

Result<LeaderboardEntry> parseLeaderboardEntry(const nlohmann::json& json) {
    FieldReader r(json, "leaderboard_entry");
    LeaderboardEntry e;
    e.rank = r.int64("rank");
    r.nested("user", parsePlayer, e.user);
    e.value = r.int64("value");
    e.updated_at = r.time("updated_at");
    if (r.failed()) return fail(r.error());
    return e;
}

Result<LeaderboardPage> parseLeaderboardPage(const nlohmann::json& json) {
    FieldReader r(json, "leaderboard_page");
    LeaderboardPage page;
    page.items = r.list<LeaderboardEntry>("items", parseLeaderboardEntry);
    page.total = r.int64("total");
    LeaderboardEntry me;
    if (r.nested("me", parseLeaderboardEntry, me)) page.me = std::move(me);
    if (const nlohmann::json* value = r.object("period")) {
        FieldReader period(*value, "period");
        page.starts_at = period.time("starts_at");
        page.ends_at = period.time("ends_at");
        if (period.failed()) return fail(period.error());
    }
    if (r.failed()) return fail(r.error());
    return page;
}

} // namespace zg::model
