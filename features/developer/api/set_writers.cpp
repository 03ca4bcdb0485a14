/*
 * Turns lists of configuration records into nlohmann::json arrays by the same loop for each record
 * type: build an object from the fixed members, add the optional ones through putIfSet, then move
 * it into the array. An empty list gives [] rather than null, because the array is created before
 * the loop. Text meant for people goes through trim, while keys, modes and enumeration words are
 * copied as they are. The functions share no state, so they can be called in any order.
 */
#include "features/developer/api/set_writers.h"

#include "features/developer/validation/form_text.h"

#include <cstdint>

namespace zg::features::developer {

using nlohmann::json;

namespace {

// An empty string leaves the member out altogether, so a reader of the body sees a missing "icon",
// not "".
void putIfSet(json& object, const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
}

// Tests for presence, not for value: a min_value of 0 is written as 0, and only an unset optional
// is left out.
void putIfSet(json& object, const char* key, const std::optional<std::int64_t>& value) {
    if (value) object[key] = *value;
}

} // namespace

json achievementsJson(const std::vector<Achievement>& list) {
    json out = json::array();
    std::int64_t position = 0;
    for (const Achievement& a : list) {
        // A braced list whose elements are all pairs starting with a string becomes a JSON object.
        // Adding an element that is not such a pair would silently turn the whole item into an
        // array.
        json item = {{"key", a.key},
                     {"name", trim(a.name)},
                     {"description", trim(a.description)},
                     {"hidden", a.hidden},
                     {"points", static_cast<std::int64_t>(a.points)},
                     {"server_authoritative", a.server_authoritative},
                     {"sort_order", position++}};
        // These come after the braced list because a member inside it would be written whether or
        // not it is set.
        putIfSet(item, "icon_url", a.icon_url);
        putIfSet(item, "icon", a.icon);
        putIfSet(item, "progress_target", a.progress_target);
        out.push_back(std::move(item));
    }
    return out;
}

json leaderboardsJson(const std::vector<Leaderboard>& list) {
    json out = json::array();
    for (const Leaderboard& b : list) {
        json item = {{"key", b.key},
                     {"name", trim(b.name)},
                     {"metric", b.metric.empty() ? std::string("score") : b.metric},
                     {"order", b.order},
                     {"aggregation", b.aggregation},
                     {"period", b.period},
                     {"trust", b.trust},
                     {"format", b.format},
                     {"max_per_minute", static_cast<std::int64_t>(b.max_per_minute)},
                     {"anomaly_detection", b.anomaly_detection}};
        putIfSet(item, "min_value", b.min_value);
        putIfSet(item, "max_value", b.max_value);
        putIfSet(item, "icon", b.icon);
        out.push_back(std::move(item));
    }
    return out;
}

json productsJson(const std::vector<Product>& list) {
    json out = json::array();
    for (const Product& p : list) {
        json prices = json::array();
        // Both pairs start with a string, so each price becomes one object such as {"currency":
        // "EUR", "amount": 499}. A product without prices still gets "prices": [].
        for (const Price& price : p.prices) prices.push_back({{"currency", price.currency}, {"amount", price.amount}});
        json item = {{"sku", p.sku},
                     {"kind", p.kind},
                     {"name", trim(p.name)},
                     {"active", p.active},
                     {"sort_order", static_cast<std::int64_t>(p.sort_order)},
                     {"prices", std::move(prices)}};
        putIfSet(item, "description", p.description);
        putIfSet(item, "icon", p.icon);
        out.push_back(std::move(item));
    }
    return out;
}

json ratingModesJson(const std::vector<RatingMode>& list) {
    json out = json::array();
    for (const RatingMode& m : list) {
        // Widening the player counts to int64 keeps them JSON integers, while k_factor and
        // initial_rating keep the type the record gives them.
        json item = {{"mode", m.mode},
                     {"k_factor", m.k_factor},
                     {"initial_rating", m.initial_rating},
                     {"min_players", static_cast<std::int64_t>(m.min_players)},
                     {"max_players", static_cast<std::int64_t>(m.max_players)}};
        putIfSet(item, "leaderboard_key", m.leaderboard_key);
        out.push_back(std::move(item));
    }
    return out;
}

json gameModesJson(const std::vector<GameMode>& list) {
    json out = json::array();
    std::int64_t position = 0;
    for (const GameMode& m : list) {
        // The post-increment runs once per element, so three modes get 0, 1 and 2. The record's
        // "mode" field is sent under the name "key" here, unlike in ratingModesJson.
        json item = {{"key", m.mode},
                     {"name", trim(m.name)},
                     {"description", trim(m.description)},
                     {"min_players", static_cast<std::int64_t>(m.min_players)},
                     {"max_players", static_cast<std::int64_t>(m.max_players)},
                     {"ranked", m.ranked},
                     {"sort_order", position++}};
        putIfSet(item, "icon", m.icon);
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace zg::features::developer
