/*
 * Moves a pending order to paid, cancelled or expired. Each change here first requires the pending
 * status, so a second pay or cancel returns false and changes nothing. Staleness is tested when an
 * order is touched, not by a timer, and each change is saved at once.
 */
#include "tools/platform-server/orders.h"

#include "tools/platform-server/route_tables.h"

#include <cstdio>

namespace zg::tools {

namespace {
constexpr long long kOrderLifetimeSeconds = 30 * 60;
}

nlohmann::json* findOrder(Context& ctx, const std::string& orderId) {
    nlohmann::json& orders = objectAt(ctx.store.doc, "orders");
    auto it = orders.find(orderId);
    // The pointer leads into the store's own document, so changes made through it are what save()
    // writes.
    return it == orders.end() ? nullptr : &*it;
}

bool expireIfStale(Context& ctx, nlohmann::json& order) {
    if (order.value("status", "") != "pending") return false;
    // With a lifetime of 1800 seconds, an order created at 1000 is still pending at 2799 and
    // expires at 2800.
    if (unixNow() - order.value("created_unix", 0LL) < kOrderLifetimeSeconds) return false;
    order["status"] = "expired";
    order["updated_at"] = isoNow();
    ctx.store.save();
    return true;
}

bool payOrder(Context& ctx, nlohmann::json& order) {
    // Expiry runs first, so that an order past its lifetime fails the pending test below.
    expireIfStale(ctx, order);
    if (order.value("status", "") != "pending") return false;
    const nlohmann::json& item = order["items"][0];
    grantEntitlementLocked(ctx, order.value("user_id", ""), item.value("product_id", ""), item.value("game_id", ""),
                           item.value("kind", "game"), "purchase");
    order["status"] = "paid";
    order["updated_at"] = isoNow();
    ctx.store.save();
    return true;
}

bool cancelOrder(Context& ctx, nlohmann::json& order) {
    expireIfStale(ctx, order);
    if (order.value("status", "") != "pending") return false;
    order["status"] = "cancelled";
    order["updated_at"] = isoNow();
    ctx.store.save();
    return true;
}

nlohmann::json orderRecord(const nlohmann::json& order) {
    nlohmann::json out = order;
    out.erase("user_id");
    out.erase("created_unix");
    out.erase("idempotency_key");
    return out;
}

std::string formatPrice(long long minorUnits, const std::string& currency) {
    char text[64];
    // The two-digit remainder keeps its leading zero: 1905 in EUR gives "19.05 EUR".
    std::snprintf(text, sizeof text, "%lld.%02lld %s", minorUnits / 100, minorUnits % 100, currency.c_str());
    return text;
}

} // namespace zg::tools
