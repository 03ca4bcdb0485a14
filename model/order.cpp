#include "model/order.h"

#include "model/json_read.h"

namespace zg::model {

namespace {

// A string member of a plain object, or nothing; other types are passed over.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

} // namespace

Result<Order> parseOrder(const nlohmann::json& json) {
    FieldReader r(json, "order");
    Order o;
    o.id = r.string("id");
    if (o.id.empty()) o.id = r.string("order_id");
    if (o.id.empty()) r.fail("id", "missing required field");

    o.status = r.string("status");
    o.provider = r.string("provider");
    o.checkout_url = r.string("checkout_url");
    o.product_id = r.string("product_id");

    if (auto total = readOptionalPrice(r, "total")) {
        o.total = std::move(*total);
    } else if (auto price = readOptionalPrice(r, "price")) {
        o.total = std::move(*price);
    } else if (r.has("amount")) {
        o.total.amount = r.int64("amount");
        r.stringOr("currency", o.total.currency);
    } else if (r.has("total_amount")) {
        o.total.amount = r.int64("total_amount");
        r.stringOr("currency", o.total.currency);
    }

    if (const nlohmann::json* items = r.find("items"); items && items->is_array() && !items->empty()) {
        const nlohmann::json& first = items->front();
        if (first.is_object()) {
            if (const std::string* name = stringMember(first, "name")) o.item_name = *name;
            if (o.product_id.empty()) {
                if (const std::string* id = stringMember(first, "product_id")) o.product_id = *id;
            }
            if (const std::string* game = stringMember(first, "game_id")) o.game_id = *game;
        }
    }

    o.total.product_id = o.product_id;
    o.created_at = r.time("created_at");
    if (r.failed()) return fail(r.error());
    return o;
}

} // namespace zg::model
