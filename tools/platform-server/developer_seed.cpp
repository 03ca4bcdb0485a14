// The developer side's demo data: a developer who owns a studio with two of the catalogue's
// games, an administrator, and enough play, scores and reports for every portal page to show
// something.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_routes.h"
#include "tools/platform-server/media.h"
#include "tools/platform-server/password_hash.h"

#include "core/log.h"
#include "core/random.h"

namespace zg::tools {

namespace {

struct SeedAccount {
    const char* email;
    const char* handle;
    const char* displayName;
    std::vector<std::string> roles;
};

// The handle devlead is looked up again by name to find the studio's owner, so renaming it here
// alone would end the seeding at the owner check.
const SeedAccount kAccounts[] = {
    {"developer@zenvar.test", "devlead", "Dana Devlead", {"developer"}},
    {"admin@zenvar.test", "admin", "Platform Admin", {"admin", "developer"}},
};

// Studio members besides its owner, by handle.
const std::pair<const char*, const char*> kMembers[] = {{"nova", "developer"}, {"kestrel", "viewer"}};
// Play sessions choose from this list with % 2, so its length and that modulus have to change
// together. g_skyforge is also named outright for the score reviews and the credential.
const char* const kStudioGames[] = {"g_skyforge", "g_skyforge2"};

// Turns a handle into a user id, or an empty string when no such account is found. Callers test
// for empty and leave out the records that would need that user.
std::string idOf(Context& ctx, const std::string& handle) {
    nlohmann::json* user = findUserByLogin(ctx, handle);
    return user ? user->value("id", "") : std::string();
}

// Builds the developer-side listing of a catalogue game. Some members change name on the way
// (developer becomes developer_name), and status and update_policy are set here, not read from the
// game.
nlohmann::json listingOf(const nlohmann::json& game, const std::string& orgId, const std::string& now) {
    std::string id = game.value("id", "");
    nlohmann::json screenshots = nlohmann::json::array();
    for (int i = 1; i <= 3; ++i) screenshots.push_back({{"url", gameArtUrl(id, "screenshot-" + std::to_string(i))}});
    nlohmann::json modes = nlohmann::json::array();
    // The mode keys are the fallback: a multiplayer_modes member replaces them whole, even when it
    // is an empty list.
    for (const auto& m : field(game, "modes")) modes.push_back(m.value("key", ""));
    if (game.contains("multiplayer_modes")) modes = game["multiplayer_modes"];
    // For platforms and categories the array check comes before game[...], because operator[] on a
    // const json object must not be given a missing key.
    return {{"id", id},
            {"org_id", orgId},
            {"slug", game.value("slug", "")},
            {"name", game.value("name", "")},
            {"short_description", game.value("short_description", "")},
            {"description", game.value("description", "")},
            {"developer_name", game.value("developer", "")},
            {"publisher_name", game.value("publisher", "")},
            {"cover_url", gameArtUrl(id, "cover")},
            {"hero_url", gameArtUrl(id, "hero")},
            {"logo_url", gameArtUrl(id, "logo")},
            {"release_date", game.value("release_date", "")},
            {"series_id", game.value("series_id", "")},
            {"platforms", field(game, "platforms").is_array() ? game["platforms"] : nlohmann::json::array()},
            {"categories", field(game, "categories").is_array() ? game["categories"] : nlohmann::json::array()},
            {"multiplayer_modes", modes},
            {"screenshots", screenshots},
            {"trailers", gameTrailers(game)},
            {"min_client_version", game.value("min_client_version", "")},
            {"update_policy", "optional"},
            {"status", "published"},
            {"reviews_enabled", game.value("reviews_enabled", false)},
            {"created_at", now},
            {"updated_at", now}};
}

// Derives a game's configuration set from its catalogue record. The sections are copies, so later
// edits to them leave the catalogue's game as it was.
nlohmann::json configOf(const nlohmann::json& game) {
    nlohmann::json achievements = nlohmann::json::array();
    for (const auto& a : field(game, "achievements")) {
        // sort_order is the array's size before the push, so entries are numbered 0, 1, 2 in
        // catalogue order.
        nlohmann::json out = {{"key", a.value("key", "")},
                              {"name", a.value("name", "")},
                              {"description", a.value("description", "")},
                              {"hidden", a.value("hidden", false)},
                              {"points", a.value("points", 10)},
                              {"server_authoritative", false},
                              {"sort_order", achievements.size()}};
        // Optional members are copied only when present; otherwise the key stays absent instead of
        // turning up as null.
        if (a.contains("icon")) out["icon"] = a["icon"];
        if (a.contains("progress_target")) out["progress_target"] = a["progress_target"];
        achievements.push_back(out);
    }
    nlohmann::json boards = nlohmann::json::array();
    for (const auto& b : field(game, "leaderboards")) {
        // Copied whole so that members not named here survive. seed_entries is then dropped, and
        // the two settings after it replace whatever values the catalogue had.
        nlohmann::json out = b;
        out.erase("seed_entries");
        out["max_per_minute"] = 30;
        out["anomaly_detection"] = true;
        boards.push_back(out);
    }
    nlohmann::json modes = nlohmann::json::array();
    for (const auto& m : field(game, "modes")) {
        nlohmann::json out = m;
        out["sort_order"] = modes.size();
        modes.push_back(out);
    }
    nlohmann::json products = nlohmann::json::array();
    // Editions and dlc go into one list and sort_order runs on across both: two editions and three
    // dlc entries get 0 to 4, editions first.
    for (const char* list : {"editions", "dlc"})
        for (const auto& p : field(game, list)) {
            // The catalogue id serves as id and sku alike. prices is a list holding one price; a
            // missing currency counts as EUR and a missing amount as 0, with 0LL keeping the
            // amount in 64 bits.
            nlohmann::json out = {{"id", p.value("id", "")},
                                  {"sku", p.value("id", "")},
                                  {"kind", p.value("kind", "game")},
                                  {"name", p.value("name", "")},
                                  {"active", true},
                                  {"sort_order", products.size()},
                                  {"prices",
                                   {{{"currency", field(p, "price").value("currency", "EUR")},
                                     {"amount", field(p, "price").value("amount", 0LL)}}}}};
            if (p.contains("icon")) out["icon"] = p["icon"];
            products.push_back(out);
        }
    nlohmann::json ratingModes = nlohmann::json::array();
    // Only ranked modes get rating settings. Of one ranked and one unranked mode, the ranked one
    // alone gets an entry, starting at 1500 and with 2 to 4 players unless the mode says
    // otherwise.
    for (const auto& m : field(game, "modes"))
        if (m.value("ranked", false))
            ratingModes.push_back({{"mode", m.value("key", "")}, {"k_factor", 32.0}, {"initial_rating", 1500.0},
                                   {"min_players", m.value("min_players", 2)}, {"max_players", m.value("max_players", 4)}});
    return {{"achievements", achievements}, {"leaderboards", boards},   {"modes", modes},
            {"products", products},         {"rating_modes", ratingModes}, {"seasons", nlohmann::json::object()}};
}

} // namespace

// Fills the developer state once. The accounts demo, nova, kestrel, orbit and moss are not made
// here, so they should exist before the call: records of a missing one are skipped, and the seeded
// flag set at the end keeps a later run from adding them.
void seedDeveloperState(Context& ctx) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json& doc = ctx.store.doc;
    nlohmann::json& dev = devState(ctx);
    if (dev.value("seeded", false)) return;
    for (const SeedAccount& a : kAccounts) {
        // An account already there is kept as it is, which also lets a run that stopped early be
        // repeated.
        if (findUserByLogin(ctx, a.email)) continue;
        AccountSpec spec;
        spec.email = a.email;
        spec.handle = a.handle;
        spec.displayName = a.displayName;
        spec.password = ctx.options.demoPassword;
        spec.roles = a.roles;
        if (auto id = createAccountLocked(ctx, spec); !id)
            zg::log(zg::LogLevel::Error, "server", "cannot seed account %s: %s", a.handle, id.error().message.c_str());
    }
    std::string owner = idOf(ctx, "devlead");
    // Reached without an owner when creating devlead failed, which the loop above only logs.
    // Nothing more is written and seeded stays unset, so the next call tries again.
    if (owner.empty()) return;
    // One clock reading serves the times below, so they keep their distances to each other: the
    // studio is 400 days old and its other members joined 120 days ago.
    long long now = unixNow();
    std::string created = isoTime(now - 86400 * 400);
    std::string orgId = "org_zenvar_demo";
    // Members are keyed by user id, not by handle.
    nlohmann::json members = {{owner, {{"role", "owner"}, {"created_at", created}}}};
    for (const auto& [handle, role] : kMembers)
        if (std::string id = idOf(ctx, handle); !id.empty())
            members[id] = {{"role", role}, {"created_at", isoTime(now - 86400 * 120)}};
    objectAt(dev, "orgs")[orgId] = {{"id", orgId},
                                    {"slug", "zenvar-demo"},
                                    {"name", "Zenvar Demo Studio"},
                                    {"website", "https://studio.zenvar.test"},
                                    {"contact_email", "studio@zenvar.test"},
                                    {"created_at", created},
                                    {"created_unix", now - 86400 * 400},
                                    {"created_by", owner},
                                    {"members", members}};
    for (const char* gameId : kStudioGames) {
        const nlohmann::json* game = findGame(ctx, gameId);
        if (!game) continue;
        objectAt(dev, "games")[gameId] = listingOf(*game, orgId, created);
        objectAt(dev, "config")[gameId] = configOf(*game);
    }

    // Play over the last four weeks, so the metrics have days to count.
    const char* const players[] = {"demo", "nova", "kestrel", "orbit", "moss"};
    // Walks back from today (day 0) to day 27 with five players each and leaves out the pairs
    // whose sum is a multiple of 3. That drops 47 of 140 pairs, so at most 93 sessions are made.
    for (int day = 0; day < 28; ++day) {
        for (int p = 0; p < 5; ++p) {
            if ((day + p) % 3 == 0) continue;
            std::string userId = idOf(ctx, players[p]);
            if (userId.empty()) continue;
            const char* gameId = kStudioGames[(day + p) % 2];
            // Player p starts p + 1 hours before now, moved back by whole days. Day 0 with p = 1
            // gives a start two hours ago, game index 1 (g_skyforge2) and 600 + 300 * 1 = 900
            // seconds.
            long long start = now - 86400LL * day - 3600 * (p + 1);
            // The remainder is 0 to 8, so a session lasts 600 to 3000 seconds. That is less than
            // the smallest start distance of 3600 seconds, so no session ends in the future.
            long long seconds = 600 + 300 * ((day * 7 + p) % 9);
            std::string id = "ps_seed_" + std::to_string(day) + "_" + std::to_string(p);
            // Stored as a finished session: the last heartbeat falls on the end, and
            // duration_seconds matches the two times.
            objectAt(doc, "play_sessions")[id] = {{"id", id},
                                                  {"user_id", userId},
                                                  {"game_id", gameId},
                                                  {"started_at", isoTime(start)},
                                                  {"started_unix", start},
                                                  {"last_heartbeat_unix", start + seconds},
                                                  {"ended_at", isoTime(start + seconds)},
                                                  {"duration_seconds", seconds}};
        }
    }

    // Scores held back for a look, and one already decided.
    std::string orbit = idOf(ctx, "orbit"), moss = idOf(ctx, "moss"), demo = idOf(ctx, "demo");
    nlohmann::json& reviews = arrayAt(objectAt(dev, "score_reviews"), "g_skyforge");
    if (!orbit.empty())
        reviews.push_back({{"id", "sr_seed_1"}, {"submission_id", "sub_seed_1"}, {"leaderboard_key", "endless_depth"},
                           {"user_id", orbit}, {"value", 999999}, {"reason", "anomaly: far above the player's best"},
                           {"metadata", {{"client_version", "0.1.3"}, {"run_seconds", 41}}}, {"status", "pending_review"},
                           {"created_at", isoTime(now - 7200)}, {"resolved_at", ""}});
    // The decided case: resolved_at holds a time, one day after the score came in, where the
    // pending entry has an empty string. The 30 in the reason is the max_per_minute that configOf
    // gives each board.
    if (!moss.empty())
        reviews.push_back({{"id", "sr_seed_2"}, {"submission_id", "sub_seed_2"}, {"leaderboard_key", "endless_depth"},
                           {"user_id", moss}, {"value", 5120}, {"reason", "rate: more than 30 submissions a minute"},
                           {"metadata", nullptr}, {"status", "approved"}, {"created_at", isoTime(now - 86400 * 2)},
                           {"resolved_at", isoTime(now - 86400)}});

    // Reports players filed, one still open.
    if (!demo.empty() && !moss.empty()) {
        // Each report needs both users, one as reporter and the other as target, which is why both
        // ids are checked first.
        arrayAt(doc, "reports").push_back({{"id", "rep_seed_1"}, {"reporter_id", demo}, {"target_user_id", moss},
                                           {"reason", "spam"}, {"details", "Posts trade links in every review."},
                                           {"status", "open"}, {"created_at", isoTime(now - 5400)}});
        arrayAt(doc, "reports").push_back({{"id", "rep_seed_2"}, {"reporter_id", moss}, {"target_user_id", demo},
                                           {"reason", "other"}, {"details", "Beat my score."}, {"status", "dismissed"},
                                           {"resolution", "Not against the rules."}, {"created_at", isoTime(now - 86400 * 3)}});
    }

    // A server credential made long ago: its secret was shown once and only its hash is kept.
    arrayAt(objectAt(dev, "credentials"), "g_skyforge")
        .push_back({{"client_id", "zgc_seed_matchmaker"}, {"name", "Matchmaker"}, {"created_at", isoTime(now - 86400 * 60)},
                    {"last_used_at", isoTime(now - 3600)}, {"revoked_at", ""},
                    {"secret_hash", hashPassword(zg::randomHex(32), ctx.options.passwordHashIterations)}});

    // Set last, so that an earlier return leaves it unset, and written out by the same save as the
    // data.
    dev["seeded"] = true;
    ctx.store.save();
}

} // namespace zg::tools
