#pragma once
// One purchase: its state, where it is paid, and what it costs.
#include "core/error.h"
#include "model/game_summary.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace zg::model {

struct Order {
    std::string id;
    // "created", "pending", "paid", "failed", "canceled", "cancelled", "expired", "refunded", ...
    std::string status;
    // The payment provider ("mollie", "sandbox", ...).
    std::string provider;
    // The web page where the purchase is completed.
    std::string checkout_url;
    std::string product_id;
    std::string item_name;
    std::string game_id;
    // Its product_id always equals the order's product_id.
    Price total;
    std::int64_t created_at = 0;

    friend bool operator==(const Order&, const Order&) = default;
};

Result<Order> parseOrder(const nlohmann::json& json);

} // namespace zg::model
