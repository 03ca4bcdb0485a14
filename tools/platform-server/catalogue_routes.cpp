// Store browsing: games, reviews, categories, series, announcements and the wishlist.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/store_listing.h"

#include <algorithm>
#include <cctype>

namespace zg::tools {

namespace {

// Takes the text by value and changes that copy, so the caller's string stays as it was. The cast
// to unsigned char matters: std::tolower is undefined for a negative char, which a byte of a UTF-8
// letter can be. Folding works on single bytes, so "É" is not matched with "é" in the default C
// locale.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The comparison is exact: a slug in another case finds nothing.
bool hasCategory(const nlohmann::json& game, const std::string& slug) {
    for (const auto& c : field(game, "categories"))
        if (c == slug) return true;
    return false;
}

// The lock is held until the answer is built, because `found` keeps pointers into the shared game
// list instead of copies. Filtering comes first, then sorting, then the page is cut, so `total`
// counts the matches and not just the page.
HttpResponse listGames(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    int limit = 0, offset = 0;
    pageBounds(req, 50, limit, offset);
    // Lowercased once here, and the names and descriptions are lowercased to match, so "STAR"
    // finds "Dark Starship". An empty query skips the text filter.
    std::string q = lower(req.queryValue("q"));
    std::string category = req.queryValue("category");
    std::string sort = req.queryValue("sort", "popular");
    std::vector<const nlohmann::json*> found;
    for (const auto& game : storeGames(ctx)) {
        if (!listedInStore(game)) continue;
        // A match in either the name or the short description is enough; the game is dropped only
        // when both miss.
        if (!q.empty() && lower(game.value("name", "")).find(q) == std::string::npos &&
            lower(game.value("short_description", "")).find(q) == std::string::npos)
            continue;
        if (!category.empty() && !hasCategory(game, category)) continue;
        found.push_back(&game);
    }
    // A price record without an amount counts as 0, which puts its game among the cheapest.
    auto price = [](const nlohmann::json* g) { return field(*g, "price").value("amount", 0LL); };
    // Stable, so games that tie keep their order from the list and pages do not shuffle between
    // requests. Release dates are compared as text, which follows the calendar as long as they are
    // written year first. An unknown `sort` value falls through to popularity, highest first.
    std::stable_sort(found.begin(), found.end(), [&](const nlohmann::json* a, const nlohmann::json* b) {
        if (sort == "new") return a->value("release_date", "") > b->value("release_date", "");
        if (sort == "name") return lower(a->value("name", "")) < lower(b->value("name", ""));
        if (sort == "price") return price(a) < price(b);
        return a->value("popularity", 0) > b->value("popularity", 0);
    });
    nlohmann::json items = nlohmann::json::array();
    // Summaries are built for the requested page only. With 45 matches, offset 40 and limit 50
    // give 5 items, and an offset of 45 or more gives an empty list with the same total. The cast
    // relies on pageBounds having raised a negative offset to 0.
    for (std::size_t i = static_cast<std::size_t>(offset); i < found.size() && items.size() < static_cast<std::size_t>(limit); ++i)
        items.push_back(gameSummary(ctx, *found[i], *who));
    return HttpResponse::json(200, {{"items", items}, {"total", found.size()}, {"offset", offset}, {"limit", limit}});
}

HttpResponse gameNotFound() { return HttpResponse::error(404, "game_not_found", "This game is not in the store."); }

// An unknown game and one this player may not see get the same 404, so the answer does not reveal
// that a hidden game exists.
HttpResponse getGame(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game || !visibleTo(ctx, *game, *who)) return gameNotFound();
    return HttpResponse::json(200, gameDetail(ctx, *game, *who));
}

HttpResponse listReviews(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game || !visibleTo(ctx, *game, *who)) return gameNotFound();
    std::vector<nlohmann::json> reviews;
    // Reviews are keyed by user id under the game's own id, so the lookup uses the record's id
    // even when the address held the slug. Authors go through playerOrRival because some exist
    // only in the catalogue.
    for (const auto& [userId, review] : field(field(ctx.store.doc, "reviews"), game->value("id", "")).items())
        reviews.push_back({{"user", playerOrRival(ctx, userId)}, {"recommended", review.value("recommended", true)},
                           {"body", review.value("body", "")}, {"created_at", review.value("created_at", "")}});
    // Newest first, by comparing the timestamps as text; a review without one sorts last.
    std::stable_sort(reviews.begin(), reviews.end(),
                     [](const auto& a, const auto& b) { return a.value("created_at", "") > b.value("created_at", ""); });
    int limit = 0, offset = 0;
    pageBounds(req, 50, limit, offset);
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = static_cast<std::size_t>(offset); i < reviews.size() && items.size() < static_cast<std::size_t>(limit); ++i)
        items.push_back(reviews[i]);
    return HttpResponse::json(200, {{"items", items}, {"total", reviews.size()}, {"offset", offset}, {"limit", limit}});
}

// The body is parsed and checked before the lock is taken, so a malformed request does not hold up
// other handlers. The checks then run from sign-in to game to ownership, and nothing is written
// until they have passed.
HttpResponse putReview(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* game = findGame(ctx, req.param(0));
    if (!game) return gameNotFound();
    // A game record without this flag counts as having reviews turned off.
    if (!game->value("reviews_enabled", false))
        return HttpResponse::error(403, "reviews_disabled", "Reviews are turned off for this game.");
    // Copied from the record because the address may carry the slug, while entitlements and
    // reviews are stored under the id.
    std::string gameId = game->value("id", "");
    if (!ownsGame(ctx, who->userId, gameId))
        return HttpResponse::error(403, "not_owned", "Only players who own this game can review it.");
    // A missing or non-string text becomes an empty one instead of an error, so a player can
    // recommend a game without writing anything.
    std::string text = body.contains("body") && body["body"].is_string() ? body["body"].get<std::string>() : "";
    if (text.size() > 8000) return HttpResponse::error(400, "review_too_long", "A review has at most 8000 characters.");
    // Anything but a real boolean, such as the string "false", counts as a recommendation.
    bool recommended = body.contains("recommended") && body["recommended"].is_boolean() ? body["recommended"].get<bool>() : true;
    // The whole record is replaced, so a second PUT by the same player overwrites the first review
    // and renews its date. That keeps one review per player and game.
    objectAt(objectAt(ctx.store.doc, "reviews"), gameId)[who->userId] = {
        {"recommended", recommended}, {"body", text}, {"created_at", isoNow()}};
    ctx.store.save();
    return HttpResponse::ok();
}

// The identity is checked for an error but does not shape the answer: the categories are the same
// for each caller.
HttpResponse listCategories(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : field(ctx.catalogue, "categories")) items.push_back(item);
    return HttpResponse::json(200, {{"items", items}});
}

// A game's news reaches players once the game is in the store; its studio sees it at once.
// A studio's news (no game) goes to every player, as the platform's own does.
bool announcementShown(Context& ctx, const nlohmann::json& a, const Identity& who) {
    const std::string gameId = a.value("game_id", "");
    if (gameId.empty()) return true;
    const nlohmann::json* game = findGame(ctx, gameId);
    // News that names a game missing from the store's list is hidden from everyone, its studio
    // included.
    if (!game) return false;
    if (listedInStore(*game)) return true;
    const nlohmann::json* listing = findDevGame(ctx, gameId);
    // Order matters here: `listing` is tested before it is dereferenced, and an anonymous visitor
    // is turned away before a role is looked up with an empty user id.
    return who.signedIn() && listing && studioRoleOf(ctx, listing->value("org_id", ""), who.userId) != StudioRole::None;
}

HttpResponse listAnnouncements(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    // Catalogue news comes first and developer news after it, each in stored order; the two are
    // not merged by date.
    std::vector<nlohmann::json> shown;
    for (const auto& item : field(ctx.catalogue, "announcements"))
        if (announcementShown(ctx, item, *who)) shown.push_back(item);
    // Then those developers posted, kept in the state.
    for (const auto& item : field(ctx.store.doc, "announcements"))
        if (announcementShown(ctx, item, *who)) shown.push_back(item);
    return HttpResponse::json(200, {{"items", shown}});
}

HttpResponse listSeries(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& s : field(ctx.catalogue, "series")) items.push_back(seriesRecord(ctx, s, *who));
    return HttpResponse::json(200, {{"items", items}});
}

// The series itself has no visibility check. seriesRecord leaves out unlisted games, so a series
// whose games are all unlisted is still returned, with empty lists.
HttpResponse getSeries(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* s = findSeries(ctx, req.param(0));
    if (!s) return HttpResponse::error(404, "series_not_found", "No such series.");
    return HttpResponse::json(200, seriesRecord(ctx, *s, *who));
}

// An anonymous visitor gets an empty list instead of a sign-in error, unlike changeWishlist, which
// requires an account.
HttpResponse getWishlist(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    if (who->signedIn())
        for (const auto& id : field(field(ctx.store.doc, "wishlists"), who->userId)) items.push_back(id);
    return HttpResponse::json(200, {{"items", items}});
}

// Serves both PUT and DELETE, and repeating either is harmless: adding an id twice leaves one
// entry, and removing one that is not on the list still answers ok.
HttpResponse changeWishlist(Context& ctx, const HttpRequest& req, bool add) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string productId = req.param(0);
    // The list holds product ids (editions and DLC), so a game's id is accepted only if a product
    // carries it too.
    if (!findProduct(ctx, productId)) return HttpResponse::error(404, "product_not_found", "No such product.");
    // A reference into the stored document, so the changes below edit the state itself and save()
    // then writes it out.
    nlohmann::json& list = arrayAt(objectAt(ctx.store.doc, "wishlists"), who->userId);
    auto it = std::find(list.begin(), list.end(), productId);
    if (add && it == list.end()) list.push_back(productId);
    if (!add && it != list.end()) list.erase(it);
    ctx.store.save();
    return HttpResponse::ok();
}

} // namespace

// The handlers capture `ctx` by reference, so it must outlive the router. Each `{}` in a path is
// what the handler reads as param(0).
void addCatalogueRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/catalog/games", [&ctx](const HttpRequest& r) { return listGames(ctx, r); });
    router.add("GET", "/v1/catalog/games/{}", [&ctx](const HttpRequest& r) { return getGame(ctx, r); });
    router.add("GET", "/v1/catalog/games/{}/reviews", [&ctx](const HttpRequest& r) { return listReviews(ctx, r); });
    // The path ends in "me" because the reviewer comes from the signed-in identity; a player
    // cannot name someone else's review.
    router.add("PUT", "/v1/catalog/games/{}/reviews/me", [&ctx](const HttpRequest& r) { return putReview(ctx, r); });
    router.add("GET", "/v1/catalog/categories", [&ctx](const HttpRequest& r) { return listCategories(ctx, r); });
    router.add("GET", "/v1/catalog/announcements", [&ctx](const HttpRequest& r) { return listAnnouncements(ctx, r); });
    router.add("GET", "/v1/catalog/series", [&ctx](const HttpRequest& r) { return listSeries(ctx, r); });
    router.add("GET", "/v1/catalog/series/{}", [&ctx](const HttpRequest& r) { return getSeries(ctx, r); });
    router.add("GET", "/v1/wishlist", [&ctx](const HttpRequest& r) { return getWishlist(ctx, r); });
    router.add("PUT", "/v1/wishlist/{}", [&ctx](const HttpRequest& r) { return changeWishlist(ctx, r, true); });
    router.add("DELETE", "/v1/wishlist/{}", [&ctx](const HttpRequest& r) { return changeWishlist(ctx, r, false); });
}

} // namespace zg::tools
