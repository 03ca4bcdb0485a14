#pragma once
// A game's modes, rating modes, products with prices, and the products the public store
// lists for it.
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::features::developer {

struct GameMode {
    std::string mode;  // read from "key", else "mode"
    std::string name;  // the mode id when the answer has no name
    std::string description;
    std::string icon;
    std::int32_t min_players = 1;
    std::int32_t max_players = 1;  // the minimum when the answer has none
    bool ranked = false;
    std::int32_t sort_order = 0;

    friend bool operator==(const GameMode&, const GameMode&) = default;
};

struct RatingMode {
    std::string mode;
    double k_factor = 32.0;
    double initial_rating = 1500.0;
    std::int32_t min_players = 2;
    std::int32_t max_players = 4;
    std::string leaderboard_key;  // empty: ratings are not mirrored to a board

    friend bool operator==(const RatingMode&, const RatingMode&) = default;
};

struct Price {
    std::string currency;     // ISO 4217, e.g. "EUR"
    std::int64_t amount = 0;  // minor units: 999 = 9.99

    friend bool operator==(const Price&, const Price&) = default;
};

struct Product {
    std::string sku;
    std::string kind = "game";  // "game", "edition" or "dlc"
    std::string name;
    std::string description;
    bool active = true;
    std::int32_t sort_order = 0;
    std::vector<Price> prices;
    std::string id;
    std::string icon;

    friend bool operator==(const Product&, const Product&) = default;
};

struct CatalogProduct {
    std::string id;
    std::string kind;
    std::string name;
    std::string currency;
    std::int64_t amount = 0;

    friend bool operator==(const CatalogProduct&, const CatalogProduct&) = default;
};

GameMode parseGameMode(const nlohmann::json& value);
// Stably sorted by sort_order.
std::vector<GameMode> parseGameModes(const nlohmann::json& answer);
RatingMode parseRatingMode(const nlohmann::json& value);
std::vector<RatingMode> parseRatingModes(const nlohmann::json& answer);
Product parseProduct(const nlohmann::json& value);
std::vector<Product> parseProducts(const nlohmann::json& answer);

// The public catalogue page of a game as its editions, then its add-ons. A 404 means
// the store has no page for the game yet and gives an empty list; other errors pass
// through unchanged.
Result<std::vector<CatalogProduct>> catalogProductsFromAnswer(const Result<nlohmann::json>& answer);

} // namespace zg::features::developer
