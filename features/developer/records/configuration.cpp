/*
 * Reads game modes, rating modes, store products and the public catalog from JSON into records,
 * filling gaps with fallbacks instead of failing. Only game modes are sorted, while the other
 * lists keep the order of the answer. The catalog function alone takes a Result, so it also
 * decides which request failures count as an empty list.
 */
#include "features/developer/records/configuration.h"

#include "features/developer/records/json_fields.h"

#include <algorithm>

namespace zg::features::developer {

using nlohmann::json;

GameMode parseGameMode(const json& value) {
    GameMode mode;
    mode.mode = jsonString(value, "key");
    // "key" wins when both are present, and "mode" is read only when "key" gives an empty string.
    if (mode.mode.empty()) mode.mode = jsonString(value, "mode");
    mode.name = jsonString(value, "name");
    // Must follow the fallback above, because it copies the final identifier: {"mode":"duo"} gives
    // both mode and name "duo".
    if (mode.name.empty()) mode.name = mode.mode;
    mode.description = jsonString(value, "description");
    mode.icon = jsonString(value, "icon");
    mode.min_players = lowBits32(jsonInt(value, "min_players", 1));
    // Uses the minimum just read as its fallback, so the order of these two lines matters.
    // {"min_players":4} gives 4 to 4, and an answer with neither gives 1 to 1.
    mode.max_players = lowBits32(jsonInt(value, "max_players", mode.min_players));
    mode.ranked = jsonBool(value, "ranked", false);
    mode.sort_order = lowBits32(jsonInt64(value, "sort_order"));
    return mode;
}

std::vector<GameMode> parseGameModes(const json& answer) {
    std::vector<GameMode> modes = readList<GameMode>(answer, parseGameMode);
    // The stable sort keeps modes with equal sort_order in the order of the answer, so ties do not
    // change places between loads.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const GameMode& a, const GameMode& b) { return a.sort_order < b.sort_order; });
    return modes;
}

RatingMode parseRatingMode(const json& value) {
    RatingMode mode;
    mode.mode = jsonString(value, "mode");
    // Present but not a number reads 0, which the validators then refuse, rather than
    // silently keeping the default the developer did not choose.
    const auto number = [&](const char* key, double& field) {
        // A missing member leaves the record's own default in place. The is_number test comes
        // before get, which would throw on a string: "k_factor":"32" therefore reads 0.
        if (const json* member = jsonField(value, key)) field = member->is_number() ? member->get<double>() : 0.0;
    };
    number("k_factor", mode.k_factor);
    number("initial_rating", mode.initial_rating);
    mode.min_players = lowBits32(jsonInt(value, "min_players", 2));
    mode.max_players = lowBits32(jsonInt(value, "max_players", 4));
    mode.leaderboard_key = jsonString(value, "leaderboard_key");
    return mode;
}

std::vector<RatingMode> parseRatingModes(const json& answer) { return readList<RatingMode>(answer, parseRatingMode); }

Product parseProduct(const json& value) {
    Product product;
    product.sku = jsonString(value, "sku");
    product.kind = jsonString(value, "kind");
    product.name = jsonString(value, "name");
    product.description = jsonString(value, "description");
    // A product without this member counts as active.
    product.active = jsonBool(value, "active", true);
    product.sort_order = lowBits32(jsonInt64(value, "sort_order"));
    product.id = jsonString(value, "id");
    // A missing "prices" or one that is not an array leaves the price list empty, and the product
    // is still returned.
    if (const json* prices = jsonField(value, "prices"); prices != nullptr && prices->is_array()) {
        for (const json& price : *prices)
            product.prices.push_back({jsonString(price, "currency"), jsonInt64(price, "amount")});
    }
    product.icon = jsonString(value, "icon");
    return product;
}

std::vector<Product> parseProducts(const json& answer) { return readList<Product>(answer, parseProduct); }

Result<std::vector<CatalogProduct>> catalogProductsFromAnswer(const Result<json>& answer) {
    if (!answer) {
        // A 404 becomes a successful empty list, so callers see no products instead of an error.
        // Any other failure is passed on unchanged.
        if (answer.error().status == 404) return std::vector<CatalogProduct>{};
        return fail(answer.error());
    }
    std::vector<CatalogProduct> products;
    // Editions come before DLC in the result, whatever their order in the answer. A key that is
    // missing or not an array is skipped without dropping the other.
    for (const char* key : {"editions", "dlc"}) {
        const json* list = jsonField(*answer, key);
        if (list == nullptr || !list->is_array()) continue;
        for (const json& entry : *list) {
            CatalogProduct product;
            product.id = jsonString(entry, "id");
            product.kind = jsonString(entry, "kind");
            product.name = jsonString(entry, "name");
            // An entry without a price is still listed, with the currency and amount a new
            // CatalogProduct starts with.
            if (const json* price = jsonField(entry, "price")) {
                product.currency = jsonString(*price, "currency");
                product.amount = jsonInt64(*price, "amount");
            }
            products.push_back(std::move(product));
        }
    }
    return products;
}

} // namespace zg::features::developer
