/*
 * Loads the catalogue from a JSON file and turns its demo data into the first state of the store.
 * loadCatalogue() must run before seedState(), which reads ctx.catalogue. Accounts are created
 * first, because the later sections look up their ids by handle; an entry whose account is not
 * found is skipped. Friends, saves, playtime and similar data belong to the one account with the
 * handle "demo". A flag in the document keeps the seeding from being repeated.
 */
#include "tools/platform-server/seed.h"

#include "tools/platform-server/accounts.h"
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/demo_catalogue.h"

#include "core/log.h"

#include <fstream>
#include <sstream>

namespace zg::tools {

zg::Result<void> loadCatalogue(Context& ctx, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return zg::fail(zg::Error::Kind::Io, "catalogue_missing", "cannot open the catalogue " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // takes the same error path as an array or a number.
    nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
    if (!value.is_object())
        return zg::fail(zg::Error::Kind::InvalidData, "catalogue_invalid", "the catalogue " + file.string() + " is not a JSON object");
    // Works on the local value, so ctx.catalogue is replaced only once loading has succeeded.
    growCatalogue(value);
    ctx.catalogue = std::move(value);
    return {};
}

static std::string seededId(Context& ctx, const std::string& handle) {
    nlohmann::json* user = findUserByLogin(ctx, handle);
    return user ? user->value("id", "") : std::string();
}

// Scores and reviews name an account by handle or a rival by id.
static std::string scorerId(Context& ctx, const std::string& handleOrRival) {
    // A rival wins over an account with the same name, and its id is used as it stands.
    if (findRival(ctx, handleOrRival)) return handleOrRival;
    return seededId(ctx, handleOrRival);
}

// A bare number cannot carry days_ago, so it gets the fallback; so does an object that leaves it
// out.
static long long daysAgo(const nlohmann::json& entry, long long fallback) {
    return entry.is_object() ? entry.value("days_ago", fallback) : fallback;
}

void seedState(Context& ctx) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json& doc = ctx.store.doc;
    if (doc.value("seeded", false)) return;
    for (const auto& account : field(ctx.catalogue, "accounts")) {
        AccountSpec spec;
        spec.email = account.value("email", "");
        spec.handle = account.value("handle", "");
        spec.displayName = account.value("display_name", "");
        spec.password = ctx.options.demoPassword;
        spec.emailVerified = account.value("email_verified", true);
        spec.twoStep = account.value("two_step", false);
        spec.roles = account.value("roles", std::vector<std::string>{});
        auto id = createAccountLocked(ctx, spec);
        // One failed account is logged and the rest continue. Its handle then resolves to an empty
        // id below, unless an existing account already answers to it.
        if (!id) {
            zg::log(zg::LogLevel::Error, "server", "cannot seed account %s: %s", spec.handle.c_str(), id.error().message.c_str());
            continue;
        }
        nlohmann::json& user = objectAt(doc, "users")[*id];
        if (account.contains("bio")) user["bio"] = account["bio"];
    }
    std::string demo = seededId(ctx, "demo");
    const nlohmann::json& social = field(ctx.catalogue, "demo_social");
    for (const auto& handle : field(social, "friends")) {
        std::string other = seededId(ctx, handle.get<std::string>());
        if (other.empty() || demo.empty()) continue;
        std::string since = isoTime(unixNow() - 86400 * 30);
        // Friendship is stored under both users, so both directions are written; goOffline() reads
        // just the list of the user who left.
        objectAt(objectAt(doc, "friends"), demo)[other] = since;
        objectAt(objectAt(doc, "friends"), other)[demo] = since;
    }
    for (const auto& handle : field(social, "incoming_requests")) {
        std::string other = seededId(ctx, handle.get<std::string>());
        if (other.empty() || demo.empty()) continue;
        arrayAt(doc, "friend_requests")
            .push_back({{"id", newId("fr_")}, {"from", other}, {"to", demo}, {"created_at", isoTime(unixNow() - 3600)}});
    }
    for (const auto& entry : field(social, "presence").items()) {
        std::string other = seededId(ctx, entry.key());
        if (other.empty()) continue;
        // A copy, so the catalogue entry stays unchanged while the user id and the time are added
        // to the stored one.
        nlohmann::json presence = entry.value();
        presence["user_id"] = other;
        presence["updated_at"] = isoNow();
        objectAt(doc, "presence")[other] = presence;
    }
    for (const auto& gameId : field(social, "owned_games")) {
        if (demo.empty()) break;
        arrayAt(doc, "entitlements")
            .push_back({{"id", newId("ent_")}, {"user_id", demo}, {"product_id", "prod_" + gameId.get<std::string>()},
                        {"game_id", gameId}, {"kind", "game"}, {"source", "gift"},
                        {"granted_at", isoTime(unixNow() - 86400 * 10)}});
    }
    // Each note is an hour older than the one before: 600, 4200 and 7800 seconds ago for the first
    // three, so the catalogue lists them newest first.
    long long offset = 0;
    for (const auto& n : field(social, "notifications")) {
        if (demo.empty()) break;
        nlohmann::json note = {{"id", newId("n_")}, {"type", n.value("type", "system")}, {"data", n.contains("data") ? n["data"] : nlohmann::json::object()},
                               {"created_at", isoTime(unixNow() - 600 - offset)}};
        offset += 3600;
        arrayAt(objectAt(doc, "notifications"), demo).push_back(note);
    }
    for (const auto& entry : field(social, "achievements").items()) {
        if (demo.empty()) break;
        for (const auto& key : entry.value())
            objectAt(objectAt(objectAt(doc, "unlocks"), demo), entry.key())[key.get<std::string>()] = isoTime(unixNow() - 7200);
    }
    for (const auto& entry : field(social, "saves").items()) {
        if (demo.empty()) break;
        objectAt(objectAt(doc, "saves"), demo)[entry.key()] = entry.value();
    }
    // A number is seconds played, last played a day ago; an object may say how long ago.
    for (const auto& entry : field(social, "playtime").items()) {
        if (demo.empty()) break;
        const nlohmann::json& e = entry.value();
        // 7200 means 7200 seconds, last played 86400 seconds ago; {"seconds": 500, "days_ago": 3}
        // means 500 seconds, last played 259200 seconds ago.
        long long seconds = e.is_object() ? e.value("seconds", 0LL) : e.get<long long>();
        objectAt(objectAt(doc, "play_stats"), demo)[entry.key()] = {
            {"playtime_seconds", seconds}, {"last_played_at", isoTime(unixNow() - 86400 * daysAgo(e, 1))}};
    }
    for (const auto& gameId : field(social, "favorites")) {
        if (demo.empty()) break;
        // Favorites are keys of an object, so a repeated id counts once, while the wishlist below
        // is an array that keeps repeats.
        objectAt(objectAt(doc, "favorites"), demo)[gameId.get<std::string>()] = true;
    }
    for (const auto& productId : field(social, "wishlist")) {
        if (demo.empty()) break;
        arrayAt(objectAt(doc, "wishlists"), demo).push_back(productId);
    }
    // Leaderboard entries by the seeded players, so boards never look empty.
    for (const auto& game : field(ctx.catalogue, "games")) {
        for (const auto& board : field(game, "leaderboards")) {
            for (const auto& entry : field(board, "seed_entries").items()) {
                std::string who = scorerId(ctx, entry.key());
                if (who.empty()) continue;
                // Keyed by game, board and scorer, so a scorer has one value per board and a later
                // entry for the same id replaces it.
                objectAt(objectAt(objectAt(doc, "scores"), game.value("id", "")), board.value("key", ""))[who] = {
                    {"value", entry.value()}, {"updated_at", isoTime(unixNow() - 5000)}};
            }
        }
    }
    for (const auto& game : field(ctx.catalogue, "games")) {
        for (const auto& review : field(game, "seed_reviews")) {
            std::string who = scorerId(ctx, review.value("handle", ""));
            if (who.empty()) continue;
            // One review per scorer and game; a second entry for the same handle replaces the
            // first. Without days_ago it is dated 3 days back.
            objectAt(objectAt(doc, "reviews"), game.value("id", ""))[who] = {
                {"recommended", review.value("recommended", true)}, {"body", review.value("body", "")},
                {"created_at", isoTime(unixNow() - 86400 * daysAgo(review, 3))}};
        }
    }
    // Set after all sections and saved with them, so a later call on this state returns at the
    // first check and adds no second set of requests, entitlements or notes.
    doc["seeded"] = true;
    ctx.store.save();
}

} // namespace zg::tools
