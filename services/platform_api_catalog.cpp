// Catalogue, store and commerce reads of the platform API facade.
#include "services/platform_api.h"

#include "services/detail/api_adapters.h"

namespace zg::services {

using detail::items;
using detail::itemsOrArray;
using detail::ok;
using detail::typed;

// Builds the query string step by step. An empty sort becomes "popular", so an empty query with q
// "chess" starts "/catalog/games?sort=popular&q=chess". Since sort is always there, later keys can
// start with "&" unconditionally.
void PlatformApi::catalog(const CatalogQuery& query, ApiCallback<model::Page<model::GameSummary>> callback) {
    // Keys always in this order; every text is encoded so it cannot add keys of its own.
    std::string path = "/catalog/games?sort=" + urlEncode(query.sort.empty() ? "popular" : query.sort);
    // An empty search text or category is left out altogether rather than sent as an empty filter.
    if (!query.q.empty()) path += "&q=" + urlEncode(query.q);
    if (!query.category.empty()) path += "&category=" + urlEncode(query.category);
    // Paging numbers from the caller pass through the shared clamps first; leaderboardEntries uses
    // the same two.
    path += "&offset=" + std::to_string(detail::clampOffset(query.offset));
    path += "&limit=" + std::to_string(detail::clampLimit(query.limit));
    send("GET", std::move(path), nullptr, typed(std::move(callback), detail::readCatalogPage));
}

// Takes an id or a slug in the same path segment, without telling the server which it is. It must
// not be empty, or the path would name no game.
void PlatformApi::game(const std::string& idOrSlug, ApiCallback<model::GameDetail> callback) {
    send("GET", "/catalog/games/" + urlEncode(idOrSlug), nullptr, typed(std::move(callback), model::parseGameDetail));
}

// The items adapter applies parseReview to the entries of the list, where typed would read the
// answer as one object.
void PlatformApi::reviews(const std::string& gameId, ApiCallback<std::vector<model::Review>> callback) {
    send("GET", "/catalog/games/" + urlEncode(gameId) + "/reviews", nullptr,
         items<model::Review>(std::move(callback), model::parseReview));
}

void PlatformApi::categories(ApiCallback<std::vector<std::pair<std::string, std::string>>> callback) {
    send("GET", "/catalog/categories", nullptr,
         items<std::pair<std::string, std::string>>(std::move(callback), detail::readCategoryPair));
}

// Read with itemsOrArray, as wishlist is, while the other lists here use items. Keep the adapter
// matched to the endpoint when copying one of these methods.
void PlatformApi::seriesList(ApiCallback<std::vector<model::Series>> callback) {
    send("GET", "/catalog/series", nullptr, itemsOrArray<model::Series>(std::move(callback), model::parseSeries));
}

// Shares parseSeries with seriesList, so a change to that parser affects both the list and the
// single read.
void PlatformApi::series(const std::string& seriesId, ApiCallback<model::Series> callback) {
    send("GET", "/catalog/series/" + urlEncode(seriesId), nullptr, typed(std::move(callback), model::parseSeries));
}

void PlatformApi::announcements(ApiCallback<std::vector<model::Announcement>> callback) {
    send("GET", "/catalog/announcements", nullptr,
         items<model::Announcement>(std::move(callback), model::parseAnnouncement));
}

// Each entry is reduced to its product id, the same kind of id setWishlisted takes.
void PlatformApi::wishlist(ApiCallback<std::vector<std::string>> callback) {
    send("GET", "/wishlist", nullptr, itemsOrArray<std::string>(std::move(callback), detail::readWishlistProductId));
}

// The verb carries the wanted state and there is no body: true sends PUT and false sends DELETE to
// the same path. It sets rather than toggles, so repeating a call asks for the same end state.
void PlatformApi::setWishlisted(const std::string& productId, bool wishlisted, ApiCallback<bool> callback) {
    send(wishlisted ? "PUT" : "DELETE", "/wishlist/" + urlEncode(productId), nullptr, ok(std::move(callback)));
}

void PlatformApi::orders(ApiCallback<std::vector<model::Order>> callback) {
    send("GET", "/commerce/orders", nullptr, items<model::Order>(std::move(callback), model::parseOrder));
}

// One order comes through the same parser as the entries of orders.
void PlatformApi::order(const std::string& orderId, ApiCallback<model::Order> callback) {
    send("GET", "/commerce/orders/" + urlEncode(orderId), nullptr, typed(std::move(callback), model::parseOrder));
}

void PlatformApi::entitlements(ApiCallback<std::vector<model::Entitlement>> callback) {
    send("GET", "/entitlements", nullptr, items<model::Entitlement>(std::move(callback), model::parseEntitlement));
}

} // namespace zg::services
