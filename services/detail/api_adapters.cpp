/*
 * Reads API answers into model types and small values, reporting a malformed one as an error. The
 * functions keep no state: each works from its arguments and returns a fresh result. Identifiers
 * and statuses are required, while display names and page numbers have fallbacks.
 */
#include "services/detail/api_adapters.h"

#include <algorithm>
#include <limits>

namespace zg::services::detail {

namespace {

Error invalid(const char* message) { return Error(Error::Kind::InvalidData, "invalid_data", message, 0); }

// The value of a JSON integer member, 0 for anything else (floats included). An
// unsigned value above INT64_MAX is refused as well rather than wrapped.
std::int64_t pageCount(const nlohmann::json& answer, const char* key) {
    auto it = answer.find(key);
    if (it == answer.end()) return 0;
    // The unsigned test comes first because is_number_integer() is also true for unsigned values.
    // 18446744073709551615 gives 0 here, where a plain cast would give -1.
    if (it->is_number_unsigned()) {
        auto u = it->get<nlohmann::json::number_unsigned_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return static_cast<std::int64_t>(u);
    }
    // Only negative integers get this far, and they are returned as they are: -5 stays -5.
    if (it->is_number_integer()) return it->get<nlohmann::json::number_integer_t>();
    return 0;
}

// Null when the value is not an object, the key is missing or its value is not a string. The
// pointer looks into `value`, so callers copy the string while that JSON still lives.
const std::string* stringMember(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

} // namespace

// Only success or failure counts: the body is not looked at, so even a null answer reports true.
JsonCallback ok(Callback<bool> callback) {
    return [callback = std::move(callback)](Result<nlohmann::json> answer) {
        if (!answer) return callback(fail(std::move(answer.error())));
        callback(true);
    };
}

// Takes both {"user": {...}} and a bare player. When "user" is missing or not an object, the
// element itself is parsed, and parsePlayer decides whether it is valid.
Result<model::Player> readBlockedPlayer(const nlohmann::json& element) {
    if (element.is_object()) {
        auto user = element.find("user");
        if (user != element.end() && user->is_object()) return model::parsePlayer(*user);
    }
    return model::parsePlayer(element);
}

// The slug is required, but a missing or non-string name falls back to it: {"slug":"rpg"} gives
// ("rpg", "rpg").
Result<std::pair<std::string, std::string>> readCategoryPair(const nlohmann::json& element) {
    const std::string* slug = stringMember(element, "slug");
    if (!slug) return fail(invalid("category: expected {slug,name}"));
    const std::string* name = stringMember(element, "name");
    return std::pair<std::string, std::string>(*slug, name ? *name : *slug);
}

// The string "p1" and the object {"product_id":"p1"} both give "p1".
Result<std::string> readWishlistProductId(const nlohmann::json& element) {
    if (element.is_string()) return element.get_ref<const std::string&>();
    if (const std::string* id = stringMember(element, "product_id")) return *id;
    return fail(invalid("wishlist: expected product ids"));
}

Result<model::Page<model::GameSummary>> readCatalogPage(const nlohmann::json& answer) {
    auto games = model::parseItems(answer, model::parseGameSummary);
    if (!games) return fail(std::move(games.error()));
    model::Page<model::GameSummary> page;
    page.items = std::move(*games);
    page.total = pageCount(answer, "total");
    page.offset = pageCount(answer, "offset");
    page.limit = pageCount(answer, "limit");
    return page;
}

Result<model::Order> readCheckoutAnswer(const nlohmann::json& answer, const std::string& productId) {
    auto order = model::parseOrder(answer);
    if (!order) return order;
    // The order's total always names the order's product; filling one without the
    // other would leave the purchase dialog showing a price for no product.
    if (order->product_id.empty()) {
        // Reached only when the parsed order has no product id; an order that names its product
        // keeps both fields as parsed.
        order->product_id = productId;
        order->total.product_id = productId;
    }
    return order;
}

// A missing or non-string status is an error, but an empty string passes through as the status.
Result<std::string> readFriendRequestAnswer(const nlohmann::json& answer) {
    if (const std::string* status = stringMember(answer, "status")) return *status;
    return fail(invalid("malformed friend request response"));
}

Result<std::string> readPlaySessionAnswer(const nlohmann::json& answer) {
    if (const std::string* id = stringMember(answer, "id")) return *id;
    return fail(invalid("malformed play session response"));
}

// Null is tested before parsing, so an empty answer yields the sent settings instead of going to
// the parser.
Result<model::Privacy> readPrivacyAnswer(const nlohmann::json& answer, const model::Privacy& sent) {
    if (answer.is_null()) return sent;
    return model::parsePrivacy(answer);
}

// A limit of 0 becomes 1 and 250 becomes 100; below, an offset of -5 becomes 0.
std::int32_t clampLimit(std::int32_t limit) { return std::clamp<std::int32_t>(limit, 1, 100); }
std::int32_t clampOffset(std::int32_t offset) { return std::max<std::int32_t>(offset, 0); }

} // namespace zg::services::detail
