#pragma once
// Orders of the sandbox payment provider. Functions expect store.mutex held.
#include "tools/platform-server/context.h"

namespace zg::tools {

nlohmann::json* findOrder(Context& ctx, const std::string& orderId);
// Marks an unpaid order older than its lifetime as expired; true when it changed.
bool expireIfStale(Context& ctx, nlohmann::json& order);
// Pays a pending order: grants its product and turns it "paid".
bool payOrder(Context& ctx, nlohmann::json& order);
bool cancelOrder(Context& ctx, nlohmann::json& order);
// The order as the client reads it (the owner's id stays on the server).
nlohmann::json orderRecord(const nlohmann::json& order);

std::string formatPrice(long long minorUnits, const std::string& currency);

} // namespace zg::tools
