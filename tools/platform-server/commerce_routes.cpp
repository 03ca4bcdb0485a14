// Checkout, orders and entitlements.
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/orders.h"
#include "tools/platform-server/route_tables.h"

namespace zg::tools {

namespace {

HttpResponse checkout(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    // Held to the end, so that the search for an earlier order, the ownership checks and the
    // insert are one step. Two resends arriving together could otherwise both miss the other's
    // order.
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string key = req.header("idempotency-key");
    // This search comes before the product checks, so a resend still finds its order when the
    // product has since become owned. The match is on user and key alone; the product in the body
    // is not compared.
    if (!key.empty()) {
        // A resend after a lost answer gets the same order, never a second charge.
        for (auto& [id, order] : objectAt(ctx.store.doc, "orders").items())
            if (order.value("user_id", "") == who->userId && order.value("idempotency_key", "") == key) {
                expireIfStale(ctx, order);
                return HttpResponse::json(200, orderRecord(order));
            }
    }
    std::string productId = body.contains("product_id") && body["product_id"].is_string() ? body["product_id"].get<std::string>() : "";
    const nlohmann::json* product = findProduct(ctx, productId);
    if (!product) return HttpResponse::error(404, "product_not_found", "This product is not for sale.");
    std::string currency = body.contains("currency") && body["currency"].is_string() ? body["currency"].get<std::string>() : "";
    // price starts at the card's price and moves only if an entry of "prices" has the wanted
    // currency. With a EUR card and a USD entry, a request for GBP leaves it on EUR, and the
    // comparison below the loop refuses it.
    const nlohmann::json* price = &field(*product, "price");
    if (currency.empty()) currency = price->value("currency", "EUR");
    // A studio may price a product in several currencies; the card shows one of them.
    for (const auto& p : field(*product, "prices"))
        if (p.value("currency", "") == currency) price = &p;
    if (currency != price->value("currency", "EUR"))
        return HttpResponse::error(400, "unsupported_currency", "This product is sold in " + price->value("currency", "EUR") + ".");
    std::string gameId = product->value("game_id", "");
    std::string kind = product->value("kind", "game");
    // Anything but a DLC is refused once the game is owned through whichever product, so an owner
    // of the plain game cannot order its deluxe edition. A DLC is refused here only if that same
    // product is owned.
    if (ownedProducts(ctx, who->userId).count(productId) || (kind != "dlc" && ownsGame(ctx, who->userId, gameId)))
        return HttpResponse::error(409, "already_owned", "You already own this.");
    if (kind == "dlc" && !ownsGame(ctx, who->userId, gameId))
        return HttpResponse::error(409, "base_game_required", "Buy the game first to add this content.");

    std::string id = newId("ord_");
    // The amount comes from the product record, never from the request body.
    long long amount = price->value("amount", 0LL);
    nlohmann::json order = {
        {"id", id},
        {"user_id", who->userId},
        {"status", "pending"},
        {"provider", "sandbox"},
        {"checkout_url", ctx.baseUrl + "/checkout/" + id},
        {"product_id", productId},
        {"items", {{{"product_id", productId}, {"name", product->value("name", "")}, {"game_id", gameId}, {"kind", kind},
                    {"price", {{"amount", amount}, {"currency", currency}}}}}},
        {"total", {{"amount", amount}, {"currency", currency}, {"product_id", productId}}},
        {"created_at", isoNow()},
        {"updated_at", isoNow()},
        {"created_unix", unixNow()},
    };
    // Stored only when sent; an order without a key reads as "" in the search above, which runs
    // only for keys that are not empty.
    if (!key.empty()) order["idempotency_key"] = key;
    // A reference into the document, so the changes made below for a free order land in the stored
    // record. After the move, order must not be read any more.
    nlohmann::json& stored = objectAt(ctx.store.doc, "orders")[id];
    stored = std::move(order);
    if (amount == 0) {
        // Nothing to pay: fulfilled at once, no checkout page.
        payOrder(ctx, stored);
        stored["status"] = "fulfilled";
        stored["checkout_url"] = "";
    }
    // Saved after the free-order changes and before the answer, so one write covers the order and
    // its fulfilment.
    ctx.store.save();
    return HttpResponse::json(201, orderRecord(stored));
}

HttpResponse orders(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    std::vector<nlohmann::json> items;
    for (auto& [id, order] : objectAt(ctx.store.doc, "orders").items()) {
        // An anonymous caller has an empty user id, which would equal the default of an order
        // without "user_id". The signedIn test prevents that match, so such a caller gets an empty
        // list with status 200.
        if (order.value("user_id", "") != who->userId || !who->signedIn()) continue;
        expireIfStale(ctx, order);
        items.push_back(orderRecord(order));
    }
    // Newest first. The timestamps are compared as text, which relies on them all having the same
    // ISO layout.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.value("created_at", "") > b.value("created_at", ""); });
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse getOrder(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json* order = findOrder(ctx, req.param(0));
    // Someone else's order gets the same answer as an unknown id, so the reply does not reveal
    // that the order exists.
    if (!order || order->value("user_id", "") != who->userId)
        return HttpResponse::error(404, "order_not_found", "No such order.");
    expireIfStale(ctx, *order);
    return HttpResponse::json(200, orderRecord(*order));
}

HttpResponse entitlements(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& e : field(ctx.store.doc, "entitlements")) {
        if (e.value("user_id", "") != who->userId) continue;
        // Works on a copy, because erasing user_id from the stored entry would cut its link to the
        // owner.
        nlohmann::json item = e;
        item.erase("user_id");
        items.push_back(item);
    }
    return HttpResponse::json(200, {{"items", items}});
}

} // namespace

void addCommerceRoutes(Router& router, Context& ctx) {
    router.add("POST", "/v1/commerce/checkout", [&ctx](const HttpRequest& r) { return checkout(ctx, r); });
    router.add("GET", "/v1/commerce/orders", [&ctx](const HttpRequest& r) { return orders(ctx, r); });
    router.add("GET", "/v1/commerce/orders/{}", [&ctx](const HttpRequest& r) { return getOrder(ctx, r); });
    router.add("GET", "/v1/entitlements", [&ctx](const HttpRequest& r) { return entitlements(ctx, r); });
}

} // namespace zg::tools
