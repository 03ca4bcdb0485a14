/*
 * Gives a user a product, records it in the store and pushes the change to that user.
 */
#include "tools/platform-server/route_tables.h"

namespace zg::tools {

void grantEntitlementLocked(Context& ctx, const std::string& userId, const std::string& productId,
                            const std::string& gameId, const std::string& kind, const std::string& source) {
    nlohmann::json& all = arrayAt(ctx.store.doc, "entitlements");
    // A revoked entitlement does not count, so the product can be granted again. A repeated grant
    // returns here, before the save and the push.
    for (const auto& e : all)
        if (e.value("user_id", "") == userId && e.value("product_id", "") == productId && !e.contains("revoked_at")) return;
    all.push_back({{"id", newId("ent_")}, {"user_id", userId}, {"product_id", productId}, {"game_id", gameId},
                   {"kind", kind}, {"source", source}, {"granted_at", isoNow()}});
    ctx.store.save();
    ctx.hub.pushToUser(userId, "entitlement.changed", {{"product_id", productId}, {"game_id", gameId}});
}

} // namespace zg::tools
