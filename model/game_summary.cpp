/*
 * Parses prices, products and catalogue entries, the building blocks that the game page reuses.
 * The two helpers read from a caller's FieldReader and leave failures on it instead of returning
 * them. Their callers must therefore check that reader before trusting the value.
 */
#include "model/game_summary.h"

#include "model/json_read.h"

namespace zg::model {

Result<Price> parsePrice(const nlohmann::json& json) {
    FieldReader r(json, "price");
    Price p;
    p.amount = r.int64("amount");
    // An absent or empty currency keeps the default "EUR" already in the record.
    r.stringOr("currency", p.currency);
    p.product_id = r.string("product_id");
    if (r.failed()) return fail(r.error());
    return p;
}

std::optional<Price> readOptionalPrice(FieldReader& outer, const char* key) {
    Price price;
    // The empty result alone does not tell an absent price from a bad one; the error on outer
    // does.
    if (!outer.nested(key, parsePrice, price)) return std::nullopt;
    return price;
}

std::vector<Product> readProductList(FieldReader& outer, const char* key) {
    return outer.list<Product>(key, parseProduct);
}

Result<GameSummary> parseGameSummary(const nlohmann::json& json) {
    FieldReader r(json, "game");
    GameSummary g;
    r.require("id");
    g.id = r.string("id");
    g.slug = r.string("slug");
    g.name = r.string("name");
    g.short_description = r.string("short_description");
    g.developer = r.string("developer");
    g.publisher = r.string("publisher");
    g.cover_url = r.string("cover_url");
    g.hero_url = r.string("hero_url");
    g.logo_url = r.string("logo_url");
    g.categories = r.strings("categories");
    g.platforms = r.strings("platforms");
    g.price = readOptionalPrice(r, "price");
    g.release_date = r.string("release_date");
    g.series_id = r.string("series_id");
    // Without this test, an answer that does not mention ownership would read as "not owned".
    if (r.has("owned")) g.owned = r.boolean("owned", false);
    g.latest_version = r.string("latest_version");
    if (r.failed()) return fail(r.error());
    return g;
}

Result<Product> parseProduct(const nlohmann::json& json) {
    FieldReader r(json, "product");
    Product p;
    r.require("id");
    p.id = r.string("id");
    p.game_id = r.string("game_id");
    p.kind = r.string("kind");
    p.name = r.string("name");
    p.icon = r.string("icon");
    // The result can be ignored: an absent price keeps amount 0, and a bad one is on r for the
    // check below.
    r.nested("price", parsePrice, p.price);
    // Has to follow both reads: product "p1" whose price names no product_id gets "p1" here.
    if (p.price.product_id.empty()) p.price.product_id = p.id;
    if (r.failed()) return fail(r.error());
    return p;
}

} // namespace zg::model
