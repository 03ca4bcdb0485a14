// The player's library and per-game data: achievements, leaderboards, cloud saves.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/store_listing.h"

#include <algorithm>

namespace zg::tools {

namespace {

HttpResponse gameNotFound() { return HttpResponse::error(404, "game_not_found", "This game is not in the store."); }

// Holds the store lock for the whole request, since the code below keeps references into the
// document. A visitor who is not signed in gets an empty list with status 200, not an error.
HttpResponse library(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    if (!who->signedIn()) return HttpResponse::json(200, {{"items", items}});
    std::map<std::string, std::string> since;  // game → first grant
    for (const auto& e : field(ctx.store.doc, "entitlements")) {
        // A grant with revoked_at set no longer counts, but another live grant for the same game
        // still keeps it in the library.
        if (e.value("user_id", "") != who->userId || e.contains("revoked_at")) continue;
        std::string kind = e.value("kind", "");
        // Other kinds of entitlement do not make a game owned here.
        if (kind != "game" && kind != "edition") continue;
        std::string game = e.value("game_id", "");
        std::string at = e.value("granted_at", "");
        // Several grants for one game collapse into the earliest. The dates are compared as text,
        // so they must share one sortable format: "2024-01-05" comes before "2024-03-01".
        if (!since.count(game) || at < since[game]) since[game] = at;
    }
    const nlohmann::json& stats = field(field(ctx.store.doc, "play_stats"), who->userId);
    const nlohmann::json& favorites = field(field(ctx.store.doc, "favorites"), who->userId);
    const nlohmann::json& unlocks = field(field(ctx.store.doc, "unlocks"), who->userId);
    // The map is sorted by game id, so the items come out in that order, not by date.
    for (const auto& [gameId, grantedAt] : since) {
        const nlohmann::json* game = findGame(ctx, gameId);
        // An owned game that findGame no longer finds is skipped; its entitlement stays in the
        // store.
        if (!game) continue;
        const nlohmann::json& stat = field(stats, gameId);
        // The favourite flag is type-checked before get<bool>(), which would throw on a value that
        // is not a boolean.
        nlohmann::json item = {{"game", gameSummary(ctx, *game, *who)},
                               {"owned_since", grantedAt},
                               {"playtime_seconds", stat.value("playtime_seconds", 0LL)},
                               {"achievements", {{"unlocked", field(unlocks, gameId).size()}, {"total", field(*game, "achievements").size()}}},
                               {"favorite", field(favorites, gameId).is_boolean() && field(favorites, gameId).get<bool>()}};
        // A game never played has no time at all, not an empty one.
        if (const std::string played = stat.value("last_played_at", ""); !played.empty()) item["last_played_at"] = played;
        items.push_back(std::move(item));
    }
    return HttpResponse::json(200, {{"items", items}});
}

// Serves both setting and clearing the mark. Repeating either call changes nothing further,
// because a set mark is just overwritten and erasing an absent key does nothing.
HttpResponse favorite(Context& ctx, const HttpRequest& req, bool on) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // Ownership is checked before objectAt is asked for a writable entry, so a refused request
    // leaves the document as it was.
    if (!ownsGame(ctx, who->userId, req.param(0))) return HttpResponse::error(404, "not_in_library", "This game is not in your library.");
    nlohmann::json& favorites = objectAt(objectAt(ctx.store.doc, "favorites"), who->userId);
    // Only true is ever stored; clearing removes the key, and library() reads its absence as not a
    // favourite.
    if (on) favorites[req.param(0)] = true;
    else favorites.erase(req.param(0));
    // Saved while the lock is still held, so no other request can change the document between the
    // edit and the save.
    ctx.store.save();
    return HttpResponse::ok();
}

// Merges the game's achievement definitions with the caller's unlocks, which are stored as an
// object from achievement key to unlock time.
HttpResponse achievements(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    // A game the caller may not see gets the same 404 as one that does not exist, so the answer
    // does not reveal it.
    if (!game || !visibleTo(ctx, *game, *who)) return gameNotFound();
    const nlohmann::json& unlocks = field(field(field(ctx.store.doc, "unlocks"), who->userId), game->value("id", ""));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& a : field(*game, "achievements")) {
        // Works on a copy, because the changes below are per player and must not reach the shared
        // definition.
        nlohmann::json item = a;
        std::string key = a.value("key", "");
        bool unlocked = unlocks.contains(key);
        item["icon_url"] = "";
        // A locked achievement reports the number 0 here; an unlocked one reports the stored time.
        item["unlocked_at"] = unlocked ? unlocks[key] : nlohmann::json(0);
        // Partial progress is not tracked: with a target of 50 the answer is either 0 or 50.
        if (a.contains("progress_target")) item["progress"] = unlocked ? a["progress_target"] : nlohmann::json(0);
        // A hidden achievement keeps its secret until it is earned.
        if (a.value("hidden", false) && !unlocked) item["description"] = "";
        items.push_back(item);
    }
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse leaderboards(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game || !visibleTo(ctx, *game, *who)) return gameNotFound();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& b : field(*game, "leaderboards")) {
        nlohmann::json item = b;
        // The seed entries are dropped from the copy, so clients get the board's description
        // without them.
        item.erase("seed_entries");
        if (b.value("period", "") == "season")
            if (nlohmann::json season = shownSeason(ctx, game->value("id", ""), b.value("key", "")); !season.is_null())
                item["season"] = season;
        items.push_back(item);
    }
    return HttpResponse::json(200, {{"items", items}});
}

// Ranks the scores of one board in steps: pick the board, filter by scope and season, sort, then
// cut out the requested page. Ranks are positions after filtering, so in the friends scope rank 1
// is the best among the caller and their friends.
HttpResponse leaderboardEntries(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game || !visibleTo(ctx, *game, *who)) return gameNotFound();
    const nlohmann::json* board = nullptr;
    for (const auto& b : field(*game, "leaderboards"))
        if (b.value("key", "") == req.param(1)) board = &b;
    if (!board) return HttpResponse::error(404, "leaderboard_not_found", "No such leaderboard.");
    std::string scope = req.queryValue("scope", "global");
    // "scope=" arrives as an empty string, which the fallback above does not replace.
    if (scope.empty()) scope = "global";
    if (scope != "global" && scope != "friends")
        return HttpResponse::error(400, "invalid_scope", "scope: global or friends");
    if (scope == "friends" && !who->signedIn()) return HttpResponse::error(401, "unauthorized", "Sign in to continue.");
    const nlohmann::json& friends = field(field(ctx.store.doc, "friends"), who->userId);
    struct Row {
        std::string userId;
        long long value;
        std::string at;
    };
    // A season board ranks the scores of the season it shows (the running one, else the last).
    nlohmann::json season = board->value("period", "") == "season" ? shownSeason(ctx, game->value("id", ""), req.param(1))
                                                                     : nlohmann::json();
    long long seasonStart = 0, seasonEnd = 0;
    if (!season.is_null()) {
        seasonStart = parseIsoTime(season.value("starts_at", "")).value_or(0);
        seasonEnd = parseIsoTime(season.value("ends_at", "")).value_or(0);
    }
    std::vector<Row> rows;
    for (const auto& [userId, score] : field(field(field(ctx.store.doc, "scores"), game->value("id", "")), req.param(1)).items()) {
        // The friends scope also keeps the caller's own score, which is not expected in their own
        // friends list.
        if (scope == "friends" && userId != who->userId && !friends.contains(userId)) continue;
        if (!season.is_null()) {
            long long at = parseIsoTime(score.value("updated_at", "")).value_or(0);
            // The window includes its start and excludes its end: for 100 to 200, a score at 100
            // counts and one at 200 does not. A score with an unreadable date reads as 0 and so
            // falls before any later start.
            if (at < seasonStart || at >= seasonEnd) continue;
        }
        rows.push_back({userId, score.value("value", 0LL), score.value("updated_at", "")});
    }
    // "asc" is for boards where a lower value is better; anything else, or no order at all, puts
    // the highest first.
    bool ascending = board->value("order", "desc") == "asc";
    // Equal values keep the order of the stored object, which is by user id, so pages do not
    // shuffle between requests. Ties still get different ranks.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return ascending ? a.value < b.value : a.value > b.value;
    });
    int limit = 0, offset = 0;
    // The casts in the loop below rely on limit and offset not being negative; a negative one
    // would turn into a huge unsigned number.
    pageBounds(req, 50, limit, offset);
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json me;
    // Walks every row, not just the page, so the caller's own row is found wherever it stands.
    // With five rows, offset 2 and limit 2, items holds ranks 3 and 4, while a caller in last
    // place still gets "me" with rank 5.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        nlohmann::json entry = {{"rank", i + 1}, {"user", playerOrRival(ctx, rows[i].userId)}, {"value", rows[i].value},
                                {"updated_at", rows[i].at}};
        if (rows[i].userId == who->userId) me = entry;
        if (i >= static_cast<std::size_t>(offset) && items.size() < static_cast<std::size_t>(limit)) items.push_back(entry);
    }
    // The total counts the rows left after filtering, before paging. A period of 0 to 0 means the
    // board is not tied to a season.
    nlohmann::json out = {{"items", items}, {"total", rows.size()}, {"period", {{"starts_at", 0}, {"ends_at", 0}}}};
    if (!season.is_null()) {
        out["period"] = {{"starts_at", season["starts_at"]}, {"ends_at", season["ends_at"]}};
        out["season"] = season;
    }
    if (!me.is_null()) out["me"] = me;
    return HttpResponse::json(200, out);
}

// Lists the save slots of one game, but the usage figures cover the whole account.
HttpResponse saves(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game) return gameNotFound();
    long long used = 0;
    // The quota is shared by all games, so usage is summed over every one: with 3 MB saved in one
    // game and 2 MB in another, a request for either reports 5 MB.
    for (const auto& [gameId, slots] : field(field(ctx.store.doc, "saves"), who->userId).items())
        for (const auto& s : slots) used += s.value("size", 0LL);
    nlohmann::json items = nlohmann::json::array();
    for (const auto& s : field(field(field(ctx.store.doc, "saves"), who->userId), game->value("id", ""))) items.push_back(s);
    // Without a value in the catalogue the quota is 104857600 bytes, which is 100 MiB.
    return HttpResponse::json(200, {{"items", items}, {"quota_bytes", ctx.catalogue.value("saves_quota_bytes", 104857600LL)},
                                    {"used_bytes", used}});
}

// Unlocked achievements of one player across games, newest first.
nlohmann::json recentAchievements(Context& ctx, const std::string& userId, std::size_t limit) {
    // Takes no lock itself, so callers must already hold the store mutex, as both routes using it
    // do.
    std::vector<nlohmann::json> all;
    for (const auto& [gameId, keys] : field(field(ctx.store.doc, "unlocks"), userId).items()) {
        const nlohmann::json* game = findGame(ctx, gameId);
        // Unlocks of a game that findGame does not find are left out of the list.
        if (!game) continue;
        for (const auto& [key, at] : keys.items()) {
            nlohmann::json def;
            for (const auto& a : field(*game, "achievements"))
                if (a.value("key", "") == key) def = a;
            all.push_back({{"game_id", gameId}, {"game_name", game->value("name", "")}, {"icon", def.value("icon", "")},
                           {"unlocked_at", at},
                           {"achievement", {{"key", key}, {"name", def.value("name", key)}, {"icon_url", ""}, {"unlocked_at", at}}}});
        }
    }
    // The times are compared as text, so newest first holds only while they share one sortable
    // format.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.value("unlocked_at", "") > b.value("unlocked_at", ""); });
    // Cutting after the sort keeps the newest across all games; cutting while collecting would
    // favour the games visited first.
    if (all.size() > limit) all.resize(limit);
    return {{"items", all}};
}

} // namespace

// The handlers capture ctx by reference, so it must outlive the router. Each {} in a pattern
// becomes the next param: in the entries route, param(0) is the game and param(1) the board key.
void addLibraryRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/library", [&ctx](const HttpRequest& r) { return library(ctx, r); });
    router.add("PUT", "/v1/library/{}/favorite", [&ctx](const HttpRequest& r) { return favorite(ctx, r, true); });
    router.add("DELETE", "/v1/library/{}/favorite", [&ctx](const HttpRequest& r) { return favorite(ctx, r, false); });
    router.add("GET", "/v1/games/{}/achievements", [&ctx](const HttpRequest& r) { return achievements(ctx, r); });
    router.add("GET", "/v1/games/{}/leaderboards", [&ctx](const HttpRequest& r) { return leaderboards(ctx, r); });
    router.add("GET", "/v1/games/{}/leaderboards/{}/entries", [&ctx](const HttpRequest& r) { return leaderboardEntries(ctx, r); });
    router.add("GET", "/v1/games/{}/saves", [&ctx](const HttpRequest& r) { return saves(ctx, r); });
    router.add("GET", "/v1/me/achievements/recent", [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.store.mutex);
        auto who = optionalUser(ctx, r);
        if (!who) return who.error();
        int limit = 0, offset = 0;
        pageBounds(r, 12, limit, offset);
        // Like the library, this answers a visitor who is not signed in with an empty list, not an
        // error.
        if (!who->signedIn()) return HttpResponse::json(200, {{"items", nlohmann::json::array()}});
        return HttpResponse::json(200, recentAchievements(ctx, who->userId, static_cast<std::size_t>(limit)));
    });
    router.add("GET", "/v1/players/{}/achievements", [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.store.mutex);
        auto who = optionalUser(ctx, r);
        if (!who) return who.error();
        nlohmann::json* user = findUser(ctx, r.param(0));
        // A deleted account is answered just like an unknown one, although its record is still in
        // the store.
        if (!user || user->contains("deleted_at")) return HttpResponse::error(404, "player_not_found", "No such player.");
        // Here the length is fixed at 100 and the request's paging values are not read.
        return HttpResponse::json(200, recentAchievements(ctx, r.param(0), 100));
    });
}

} // namespace zg::tools
