// A game's configuration sets (achievements, leaderboards, game modes, rating modes, products),
// each read whole and replaced whole, and the seasons of its leaderboards.
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_call.h"
#include "tools/platform-server/developer_routes.h"
#include "tools/platform-server/store_listing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

namespace zg::tools {

namespace {

using Checked = std::expected<nlohmann::json, std::string>;

// Compares whole words, case included. The lists used here hold no empty word, so a member that
// reads as empty text is refused.
bool oneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// The emptiness test must come first, because front() and back() need at least one character. A
// hyphen may stand inside the name, as in "gold-cup", but not at either end.
bool validIcon(const std::string& name) {
    return !name.empty() && name.size() <= 64 && lowerAlnumOr(name, "-") && name.front() != '-' && name.back() != '-';
}

bool validModeId(const std::string& id) { return !id.empty() && id.size() <= 32 && lowerAlnumOr(id, "_"); }

// Returns a reference into the store's document, so an assignment through it changes the stored
// configuration directly; the caller still has to call store.save().
nlohmann::json& configOf(Context& ctx, const std::string& gameId) {
    return objectAt(objectAt(devState(ctx), "config"), gameId);
}

// The element's optional text member, copied when present and checked by `valid`.
std::optional<std::string> optionalText(const nlohmann::json& in, nlohmann::json& out, const char* key,
                                        bool (*valid)(const std::string&)) {
    // The result reads the other way round from what one may expect: nullopt means the member is
    // absent, null or accepted, and a returned key means it was refused. Callers therefore treat a
    // set value as the error.
    if (!in.contains(key) || in[key].is_null()) return std::nullopt;
    std::string value = textOf(in, key);
    // The type test stands beside `valid` because the icon checks accept empty text, which alone
    // could not tell a wrongly typed value from an empty one.
    if (!in[key].is_string() || !valid(value)) return std::string(key);
    // Accepted empty text is not copied. As sets are replaced whole, sending "" for an icon
    // removes the one saved before.
    if (!value.empty()) out[key] = value;
    return std::nullopt;
}

// Turns the zero-based index into the count a person would use: index 0 gives "Achievement 1: ".
std::string position(const char* what, std::size_t index) { return std::string(what) + " " + std::to_string(index + 1) + ": "; }

// Like the other checkers, this builds its result from nothing, so members it does not name are
// dropped rather than stored. The first two parameters are unused here but belong to the signature
// that ConfigSet::check requires.
Checked checkAchievement(Context&, const std::string&, const nlohmann::json& in, std::size_t i) {
    std::string at = position("Achievement", i);
    std::string key = textOf(in, "key");
    if (!validKey(key)) return std::unexpected(at + "the key must be 1-64 characters of a-z, 0-9 and _.");
    std::string name = trimmed(textOf(in, "name"));
    // Length is counted in code points after trimming, so a name of spaces is refused as empty.
    if (name.empty() || codePoints(name) > 128) return std::unexpected(at + "the name must be 1-128 characters.");
    std::string description = trimmed(textOf(in, "description"));
    if (codePoints(description) > 500) return std::unexpected(at + "the description must be at most 500 characters.");
    // A value that integerOf cannot read becomes 10 instead of an error; only a readable number
    // outside 0-1000 is refused.
    std::int64_t points = integerOf(in, "points").value_or(10);
    if (points < 0 || points > 1000) return std::unexpected(at + "points must be 0-1000.");
    // Without a sort_order the entry takes its index in the sent list, so leaving it out
    // everywhere keeps the order of the request.
    nlohmann::json out = {{"key", key},
                          {"name", name},
                          {"description", description},
                          {"hidden", boolOf(in, "hidden", false)},
                          {"points", points},
                          {"server_authoritative", boolOf(in, "server_authoritative", false)},
                          {"sort_order", integerOf(in, "sort_order").value_or(static_cast<std::int64_t>(i))}};
    if (optionalText(in, out, "icon_url", [](const std::string& u) { return validMediaUrl(u); }))
        return std::unexpected(at + "the icon URL must be an https URL or a /v1/media/ path.");
    if (optionalText(in, out, "icon", [](const std::string& n) { return n.empty() || validIcon(n); }))
        return std::unexpected(at + "unknown icon name.");
    // Unlike points, a present but unreadable target is an error, not a default. A target of 0 is
    // accepted and stored, while null or absence leaves the member out.
    if (in.contains("progress_target") && !in["progress_target"].is_null()) {
        auto target = integerOf(in, "progress_target");
        if (!target || *target < 0) return std::unexpected(at + "the progress target must be a whole number of 0 or more.");
        out["progress_target"] = *target;
    }
    return out;
}

bool boardHasEntries(Context& ctx, const std::string& gameId, const std::string& key) {
    // Anything other than a non-empty object counts as no entries, which leaves the board's
    // ranking rules open to change.
    const nlohmann::json& scores = field(field(field(ctx.store.doc, "scores"), gameId), key);
    return scores.is_object() && !scores.empty();
}

Checked checkLeaderboard(Context& ctx, const std::string& gameId, const nlohmann::json& in, std::size_t i) {
    std::string at = position("Leaderboard", i);
    std::string key = textOf(in, "key");
    if (!validKey(key)) return std::unexpected(at + "the key must be 1-64 characters of a-z, 0-9 and _.");
    std::string name = trimmed(textOf(in, "name"));
    if (name.empty() || codePoints(name) > 128) return std::unexpected(at + "the name must be 1-128 characters.");
    std::string metric = textOf(in, "metric");
    // Only the metric has a fallback among the text members; order, aggregation, period, trust and
    // format must each be one of the listed words.
    if (metric.empty()) metric = "score";
    if (!validKey(metric)) return std::unexpected(at + "the metric must be 1-64 characters of a-z, 0-9 and _.");
    std::string order = textOf(in, "order"), aggregation = textOf(in, "aggregation"), period = textOf(in, "period");
    std::string trust = textOf(in, "trust"), format = textOf(in, "format");
    if (!oneOf(order, {"asc", "desc"})) return std::unexpected(at + "order must be asc or desc.");
    if (!oneOf(aggregation, {"best", "cumulative", "latest"}))
        return std::unexpected(at + "aggregation must be best, cumulative or latest.");
    if (!oneOf(period, {"alltime", "daily", "weekly", "season"}))
        return std::unexpected(at + "period must be alltime, daily, weekly or season.");
    if (!oneOf(trust, {"client", "server"})) return std::unexpected(at + "trust must be client or server.");
    if (!oneOf(format, {"integer", "time_ms", "points", "percent"}))
        return std::unexpected(at + "format must be integer, time_ms, points or percent.");
    std::int64_t perMinute = integerOf(in, "max_per_minute").value_or(30);
    if (perMinute < 1 || perMinute > 600) return std::unexpected(at + "max_per_minute must be 1-600.");
    nlohmann::json out = {{"key", key},           {"name", name},     {"metric", metric},
                          {"order", order},       {"aggregation", aggregation}, {"period", period},
                          {"trust", trust},       {"format", format}, {"max_per_minute", perMinute},
                          {"anomaly_detection", boolOf(in, "anomaly_detection", true)}};
    auto low = integerOf(in, "min_value"), high = integerOf(in, "max_value");
    // An empty optional may mean absent or unreadable, so contains() decides between them. Without
    // it a malformed limit would silently become no limit.
    if ((in.contains("min_value") && !low) || (in.contains("max_value") && !high))
        return std::unexpected(at + "the limits must be whole numbers.");
    // Equal limits pass, and so does one limit without the other, which leaves the other side
    // open.
    if (low && high && *low > *high) return std::unexpected(at + "the minimum is above the maximum.");
    if (low) out["min_value"] = *low;
    if (high) out["max_value"] = *high;
    if (optionalText(in, out, "icon", [](const std::string& n) { return n.empty() || validIcon(n); }))
        return std::unexpected(at + "unknown icon name.");
    // Scores already kept under a board were ranked by its order, aggregation and period.
    for (const auto& saved : field(configOf(ctx, gameId), "leaderboards")) {
        // The comparison is with the saved set, which replaceSet has not yet overwritten. A board
        // saved as "desc" that has entries is refused when sent as "asc", but may still change its
        // name or format; with no entries, all of these may change.
        if (saved.value("key", "") != key || !boardHasEntries(ctx, gameId, key)) continue;
        if (saved.value("order", "") != order || saved.value("aggregation", "") != aggregation ||
            saved.value("period", "") != period)
            return std::unexpected("409:" + at + "order, aggregation and period cannot change once a board has entries.");
    }
    return out;
}

Checked checkGameMode(Context&, const std::string&, const nlohmann::json& in, std::size_t i) {
    std::string at = position("Mode", i);
    std::string key = textOf(in, "key");
    // The id may arrive as "key" or "mode", with "key" winning when both are given. It is stored
    // as "key" either way, the member that this set's idKey reads.
    if (key.empty()) key = textOf(in, "mode");
    if (!validModeId(key)) return std::unexpected(at + "the mode id must be 1-32 characters of a-z, 0-9 and _.");
    std::string name = trimmed(textOf(in, "name"));
    if (name.empty() || codePoints(name) > 64) return std::unexpected(at + "the name must be 1-64 characters.");
    std::string description = trimmed(textOf(in, "description"));
    if (codePoints(description) > 500) return std::unexpected(at + "the description must be at most 500 characters.");
    std::int64_t low = integerOf(in, "min_players").value_or(1);
    // The maximum falls back to the minimum: sending only min_players 4 gives 4-4, and sending
    // only max_players 8 gives 1-8.
    std::int64_t high = integerOf(in, "max_players").value_or(low);
    if (low < 1 || high < low || high > 1000) return std::unexpected(at + "players must be 1-1000, the maximum not below the minimum.");
    nlohmann::json out = {{"key", key},         {"name", name},          {"description", description},
                          {"min_players", low}, {"max_players", high},   {"ranked", boolOf(in, "ranked", false)},
                          {"sort_order", integerOf(in, "sort_order").value_or(static_cast<std::int64_t>(i))}};
    if (optionalText(in, out, "icon", [](const std::string& n) { return n.empty() || validIcon(n); }))
        return std::unexpected(at + "unknown icon name.");
    return out;
}

Checked checkRatingMode(Context& ctx, const std::string& gameId, const nlohmann::json& in, std::size_t i) {
    std::string at = position("Rating mode", i);
    std::string mode = textOf(in, "mode");
    if (!validModeId(mode)) return std::unexpected(at + "the mode id must be 1-32 characters of a-z, 0-9 and _.");
    double k = numberOf(in, "k_factor").value_or(32.0), initial = numberOf(in, "initial_rating").value_or(1500.0);
    // The K-factor excludes 0, whereas the initial rating below may be 0. Both may be fractional.
    if (k <= 0 || k > 100) return std::unexpected(at + "the K-factor must be above 0 and at most 100.");
    if (initial < 0 || initial > 5000) return std::unexpected(at + "the initial rating must be 0-5000.");
    // The two ends have separate defaults, so max_players 8 alone gives 2-8 and min_players 3
    // alone gives 3-4.
    std::int64_t low = integerOf(in, "min_players").value_or(2), high = integerOf(in, "max_players").value_or(4);
    if (low < 2 || high < low || high > 100) return std::unexpected(at + "players must be 2-100, the maximum not below the minimum.");
    nlohmann::json out = {{"mode", mode}, {"k_factor", k}, {"initial_rating", initial}, {"min_players", low}, {"max_players", high}};
    std::string board = textOf(in, "leaderboard_key");
    if (!board.empty()) {
        bool known = false;
        // The search covers leaderboards already saved, so a new board must be put before a rating
        // mode that names it.
        for (const auto& b : field(configOf(ctx, gameId), "leaderboards")) known = known || b.value("key", "") == board;
        if (!known) return std::unexpected(at + "no saved leaderboard has the key " + board + ".");
        out["leaderboard_key"] = board;
    }
    return out;
}

Checked checkProduct(Context& ctx, const std::string& gameId, const nlohmann::json& in, std::size_t i) {
    std::string at = position("Product", i);
    std::string sku = textOf(in, "sku");
    if (sku.empty() || sku.size() > 64 || !lowerAlnumOr(sku, "_-.")) return std::unexpected(at + "the SKU must be 1-64 characters of a-z, 0-9, _, - and ..");
    std::string kind = textOf(in, "kind");
    if (!oneOf(kind, {"game", "edition", "dlc"})) return std::unexpected(at + "kind must be game, edition or dlc.");
    std::string name = trimmed(textOf(in, "name"));
    if (name.empty() || codePoints(name) > 128) return std::unexpected(at + "the name must be 1-128 characters.");
    // The list must be present but may be empty; the loop then runs zero times and the product is
    // stored without a price.
    if (!in.contains("prices") || !in["prices"].is_array()) return std::unexpected(at + "send its prices as a list.");
    nlohmann::json prices = nlohmann::json::array();
    std::set<std::string> currencies;
    for (const auto& p : in["prices"]) {
        std::string currency = textOf(p, "currency");
        auto amount = integerOf(p, "amount");
        // Only the shape is tested: "EUR" passes, "eur" and "EURO" do not, and an unassigned code
        // such as "QQQ" passes too.
        bool code = currency.size() == 3 && std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (!code) return std::unexpected(at + "a currency is a three-letter code such as EUR.");
        // Amounts are in minor units, so 1999 in EUR stands for 19.99.
        if (!amount || *amount < 0 || *amount > 100000000) return std::unexpected(at + "an amount is a whole number of minor units, 0 or more.");
        // insert() reports false for a currency already seen in this product, which keeps one
        // price per currency.
        if (!currencies.insert(currency).second) return std::unexpected(at + "the currency " + currency + " is priced twice.");
        prices.push_back({{"currency", currency}, {"amount", *amount}});
    }
    std::string description = textOf(in, "description");
    if (codePoints(description) > 2000) return std::unexpected(at + "the description must be at most 2000 characters.");
    // A product keeps its id across saves; the set names products by SKU.
    std::string id;
    // The id comes from the saved product with the same SKU, not from the request, so an id sent
    // by the client is ignored. Changing the SKU, or dropping a product in one save and adding it
    // again in a later one, gives a new id.
    for (const auto& saved : field(configOf(ctx, gameId), "products"))
        if (saved.value("sku", "") == sku) id = saved.value("id", "");
    if (id.empty()) id = newId("prod_");
    // A missing sort_order becomes 0 here, not the index in the list as it does for achievements
    // and modes.
    nlohmann::json out = {{"id", id},
                          {"sku", sku},
                          {"kind", kind},
                          {"name", name},
                          {"active", boolOf(in, "active", true)},
                          {"sort_order", integerOf(in, "sort_order").value_or(0)},
                          {"prices", prices}};
    if (!description.empty()) out["description"] = description;
    if (optionalText(in, out, "icon", [](const std::string& n) { return n.empty() || validIcon(n); }))
        return std::unexpected(at + "unknown icon name.");
    return out;
}

// One row describes a set completely enough for readSet and replaceSet to serve it without knowing
// its kind. `check` returns the element in the form to store, or the message for the client.
struct ConfigSet {
    const char* path;     // under /v1/dev/games/{}/
    const char* stored;   // member of the game's configuration
    // This must name a member that `check` puts in its result. replaceSet reads it with "" as the
    // default, so a wrong name would make the second entry look like a duplicate.
    const char* idKey;    // what names an element within the set
    const char* noun;     // for the audit log
    Checked (*check)(Context&, const std::string&, const nlohmann::json&, std::size_t);
};

// A new row is enough to add a GET and a PUT route. The path and the stored member may differ, as
// with "rating-modes" and "rating_modes".
const ConfigSet kSets[] = {
    {"achievements", "achievements", "key", "achievements", checkAchievement},
    {"leaderboards", "leaderboards", "key", "leaderboards", checkLeaderboard},
    {"modes", "modes", "key", "modes", checkGameMode},
    {"rating-modes", "rating_modes", "mode", "rating_modes", checkRatingMode},
    {"products", "products", "sku", "products", checkProduct},
};

HttpResponse readSet(Context& ctx, const HttpRequest& req, const GameCall& call, const ConfigSet& set) {
    return HttpResponse::json(200, {{"items", arrayAt(configOf(ctx, req.param(0)), set.stored)}});
}

// The replacement is all or nothing: checked entries gather in `saved`, and the stored set is
// assigned only after the loop. If the seventh entry is refused, the set stays as it was. Entries
// left out of the request disappear, and an empty array empties the set.
HttpResponse replaceSet(Context& ctx, const HttpRequest& req, const GameCall& call, const ConfigSet& set) {
    if (call.body.size() > 500) return HttpResponse::error(400, "validation_failed", "A set holds at most 500 entries.");
    nlohmann::json saved = nlohmann::json::array();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < call.body.size(); ++i) {
        if (!call.body[i].is_object()) return HttpResponse::error(400, "validation_failed", "Every entry must be a JSON object.");
        Checked checked = set.check(ctx, req.param(0), call.body[i], i);
        if (!checked) {
            const std::string& message = checked.error();
            // Checkers can return only text, so a "409:" prefix marks a conflict. Its four
            // characters are cut off before the message goes out; errors without it become 400. A
            // new conflict message must start with exactly this prefix.
            if (message.starts_with("409:")) return HttpResponse::error(409, "conflict", message.substr(4));
            return HttpResponse::error(400, "validation_failed", message);
        }
        // Duplicates are judged on the checked element, so a mode sent as "mode" and another sent
        // as "key" with the same id still collide.
        std::string id = checked->value(set.idKey, "");
        if (!ids.insert(id).second)
            return HttpResponse::error(400, "validation_failed", std::string("Two entries use the ") + set.idKey + " " + id + ".");
        saved.push_back(std::move(*checked));
    }
    // The set has to be in place before refreshStoreGames runs, and save() comes last, once the
    // set, the audit entry and the refresh are done.
    configOf(ctx, req.param(0))[set.stored] = saved;
    recordAudit(ctx, call.who, std::string("game.") + set.noun + ".replace", "game", req.param(0), {{"count", saved.size()}});
    refreshStoreGames(ctx);
    ctx.store.save();
    return HttpResponse::json(200, {{"items", saved}});
}

// The pointer leads into the stored document and does not outlive a replacement of the
// leaderboards. The callers here only test it for null.
const nlohmann::json* boardOf(Context& ctx, const std::string& gameId, const std::string& key) {
    for (const auto& b : field(configOf(ctx, gameId), "leaderboards"))
        if (b.value("key", "") == key) return &b;
    return nullptr;
}

HttpResponse listSeasons(Context& ctx, const HttpRequest& req, const GameCall& call) {
    // Checking the board first makes an unknown key a 404 instead of a successful answer with a
    // list of seasons.
    if (!boardOf(ctx, req.param(0), req.param(1))) return HttpResponse::error(404, "not_found", "No such leaderboard.");
    return HttpResponse::json(200, {{"items", arrayAt(objectAt(configOf(ctx, req.param(0)), "seasons"), req.param(1))}});
}

HttpResponse createSeason(Context& ctx, const HttpRequest& req, const GameCall& call) {
    if (!boardOf(ctx, req.param(0), req.param(1))) return HttpResponse::error(404, "not_found", "No such leaderboard.");
    std::string name = trimmed(textOf(call.body, "name"));
    if (name.empty() || codePoints(name) > 64) return fieldError("name", "The name must be 1-64 characters.");
    std::string startsText = trimmed(textOf(call.body, "starts_at")), endsText = trimmed(textOf(call.body, "ends_at"));
    auto starts = parseIsoTime(startsText);
    if (!starts) return fieldError("starts_at", "Use a time such as 2026-12-01T00:00:00Z.");
    auto ends = parseIsoTime(endsText);
    if (!ends) return fieldError("ends_at", "Use a time such as 2026-12-31T23:59:59Z.");
    // Equal times are refused as well, so a season always has some length.
    if (*ends <= *starts) return fieldError("ends_at", "The season must end after it starts.");
    nlohmann::json& seasons = arrayAt(objectAt(configOf(ctx, req.param(0)), "seasons"), req.param(1));
    // Two seasons overlap when each starts before the other ends. Against a saved 100-200, a new
    // 150-250 conflicts (150 < 200 and 100 < 250), while 200-300 passes because 200 < 200 is
    // false, so seasons may follow each other without a gap.
    for (const auto& s : seasons)
        if (*starts < s.value("ends_unix", 0LL) && s.value("starts_unix", 0LL) < *ends)
            return HttpResponse::error(409, "conflict", "This season overlaps " + s.value("name", "another season") + ".");
    // The text times are written again from the parsed values, so they agree with the numeric
    // ones. The overlap test above reads ends_unix and starts_unix, so both must be stored.
    nlohmann::json season = {{"id", newId("season_")}, {"name", name}, {"starts_at", isoTime(*starts)}, {"ends_at", isoTime(*ends)},
                             {"starts_unix", *starts}, {"ends_unix", *ends}};
    seasons.push_back(season);
    recordAudit(ctx, call.who, "game.season.create", "game", req.param(0),
                {{"leaderboard_key", req.param(1)}, {"season_id", season["id"]}, {"name", name}});
    ctx.store.save();
    return HttpResponse::json(201, season);
}

} // namespace

void addGameConfigRoutes(Router& router, Context& ctx) {
    for (const ConfigSet& set : kSets) {
        std::string path = std::string("/v1/dev/games/{}/") + set.path;
        // The handlers capture the row by reference. This holds because kSets has static storage
        // and the loop variable refers to the array element itself, not to a copy.
        router.add("GET", path, gameRoute(ctx, StudioRole::Viewer, RouteBody::None,
                                          [&set](Context& c, const HttpRequest& r, const GameCall& call) {
                                              return readSet(c, r, call, set);
                                          }));
        // Writing asks for the Developer role and reading for Viewer. RouteBody::Array goes with
        // replaceSet, which indexes the body as a list.
        router.add("PUT", path, gameRoute(ctx, StudioRole::Developer, RouteBody::Array,
                                          [&set](Context& c, const HttpRequest& r, const GameCall& call) {
                                              return replaceSet(c, r, call, set);
                                          }));
    }
    router.add("GET", "/v1/dev/games/{}/leaderboards/{}/seasons", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, listSeasons));
    router.add("POST", "/v1/dev/games/{}/leaderboards/{}/seasons", gameRoute(ctx, StudioRole::Developer, RouteBody::Object, createSeason));
}

} // namespace zg::tools
