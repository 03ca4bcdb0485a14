#pragma once
// A series of games (one franchise) and the store's categories.
#include "core/error.h"
#include "model/game_summary.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::model {

struct SeriesEntry {
    GameSummary game;
    // Place in release order, ascending; entries keep the answer's order.
    std::int32_t order = 0;
    // "main", "spinoff", "remaster" or anything else (an add-on).
    std::string relation;

    friend bool operator==(const SeriesEntry&, const SeriesEntry&) = default;
};

struct Series {
    std::string id;
    std::string slug;
    std::string name;
    std::string description;
    std::string logo_url;
    std::string hero_url;
    std::vector<SeriesEntry> entries;
    // Games shown beside the series without belonging to it.
    std::vector<GameSummary> related;

    friend bool operator==(const Series&, const Series&) = default;
};

struct Category {
    std::string slug;
    std::string name;
    std::string group;
    std::string icon;

    friend bool operator==(const Category&, const Category&) = default;
};

Result<Series> parseSeries(const nlohmann::json& json);

// The category list {"items": [...]}: elements that are not objects or lack a slug
// or a name are skipped; a non-string value reads as ""; "kind" stands in for a
// missing group. Only a body that is not such a list fails.
Result<std::vector<Category>> parseCategories(const nlohmann::json& json);

} // namespace zg::model
