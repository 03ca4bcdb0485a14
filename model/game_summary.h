#pragma once
// The catalogue entry of a game (its store tile), prices and purchasable products.
#include "core/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zg::model {

class FieldReader;

// Money never travels as floating point: `amount` counts the currency's smallest
// unit (EUR 1999 is 19.99; JPY counts whole yen).
struct Price {
    std::int64_t amount = 0;
    std::string currency = "EUR";
    std::string product_id;

    friend bool operator==(const Price&, const Price&) = default;
};

struct GameSummary {
    std::string id;
    std::string slug;
    std::string name;
    std::string short_description;
    std::string developer;
    std::string publisher;
    std::string cover_url;
    std::string hero_url;
    std::string logo_url;
    std::vector<std::string> categories;
    std::vector<std::string> platforms;
    std::optional<Price> price;
    // As sent ("YYYY-MM-DD"), not converted to a time.
    std::string release_date;
    std::string series_id;
    std::string latest_version;
    // Not said, owned, or not owned.
    std::optional<bool> owned;

    friend bool operator==(const GameSummary&, const GameSummary&) = default;
};

struct Product {
    std::string id;
    std::string game_id;
    // "game", "edition" or "dlc".
    std::string kind;
    std::string name;
    std::string icon;
    // Its product_id is the product's own id unless the price names another.
    Price price;

    friend bool operator==(const Product&, const Product&) = default;
};

Result<Price> parsePrice(const nlohmann::json& json);
Result<GameSummary> parseGameSummary(const nlohmann::json& json);
Result<Product> parseProduct(const nlohmann::json& json);

// The price object under `key`; nothing when absent (or failed, recorded on `outer`).
std::optional<Price> readOptionalPrice(FieldReader& outer, const char* key);
// The products under `key`; the first bad one is recorded on `outer` and ends the list.
std::vector<Product> readProductList(FieldReader& outer, const char* key);

} // namespace zg::model
