/*
 * Reads a game page in two passes over one JSON object: parseGameSummary fills the inherited
 * catalogue part, then a second reader fills the rest. Lists go through the small element parsers,
 * whose errors land on that reader. Nested objects get readers of their own, so their errors have
 * to be returned by hand.
 */
#include "model/game_detail.h"

#include "model/json_read.h"

namespace zg::model {

namespace {

Result<Trailer> parseTrailer(const nlohmann::json& json) {
    FieldReader r(json, "trailer");
    Trailer t;
    // Covers only an absent or null url; a wrong type is caught by the string read that follows.
    r.require("url");
    t.url = r.string("url");
    t.thumbnail_url = r.string("thumbnail_url");
    t.mime = r.string("mime");
    t.duration_s = r.number("duration_s");
    if (r.failed()) return fail(r.error());
    return t;
}

Result<GameDetail::Leaderboard> parseLeaderboardRef(const nlohmann::json& json) {
    FieldReader r(json, "leaderboard");
    GameDetail::Leaderboard l;
    r.require("key");
    l.key = r.string("key");
    l.name = r.string("name");
    if (r.failed()) return fail(r.error());
    return l;
}

Result<GameDetail::Mode> parseMode(const nlohmann::json& json) {
    FieldReader r(json, "mode");
    GameDetail::Mode m;
    r.require("key");
    m.key = r.string("key");
    m.name = r.string("name");
    m.description = r.string("description");
    m.icon = r.string("icon");
    // Each count only has to fit 32 bits; the two are not compared.
    m.min_players = r.int32("min_players");
    m.max_players = r.int32("max_players");
    m.ranked = r.boolean("ranked", false);
    if (r.failed()) return fail(r.error());
    return m;
}

} // namespace

Result<GameDetail> parseGameDetail(const nlohmann::json& json) {
    auto summary = parseGameSummary(json);
    // Runs first, so a value that is not an object or has no id stops here.
    if (!summary) return fail(std::move(summary.error()));
    GameDetail d;
    // Assigns the base part alone; the page's own fields keep their defaults until read below.
    static_cast<GameSummary&>(d) = std::move(*summary);

    FieldReader r(json, "game");
    d.description = r.string("description");
    d.screenshots = r.strings("screenshots");
    d.trailers = r.list<Trailer>("trailers", parseTrailer);
    d.editions = readProductList(r, "editions");
    d.dlc = readProductList(r, "dlc");
    d.achievements_total = r.int32("achievements_total");
    d.leaderboards = r.list<GameDetail::Leaderboard>("leaderboards", parseLeaderboardRef);
    d.min_client_version = r.string("min_client_version");
    if (const nlohmann::json* value = r.object("multiplayer")) {
        FieldReader multiplayer(*value, "multiplayer");
        // These are plain words, as in {"modes": ["coop"]}; the top-level "modes" below holds full
        // records.
        d.multiplayer = multiplayer.strings("modes");
        if (multiplayer.failed()) return fail(multiplayer.error());
    }
    d.modes = r.list<GameDetail::Mode>("modes", parseMode);
    d.reviews_enabled = r.boolean("reviews_enabled", false);
    if (const nlohmann::json* value = r.object("rating_summary")) {
        FieldReader rating(*value, "rating_summary");
        d.rating_summary.recommended = rating.int32("recommended");
        d.rating_summary.total = rating.int32("total");
        // Returns at once, so this error goes out ahead of any earlier problem still waiting on r.
        if (rating.failed()) return fail(rating.error());
    }
    if (r.failed()) return fail(r.error());
    return d;
}

} // namespace zg::model
