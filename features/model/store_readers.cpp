/*
 * Reads two store documents that share an {"items": [...]} envelope. A wrong envelope fails the
 * whole read, whereas an unusable element is skipped and the rest are kept. An empty array is a
 * success with an empty list, and the order of the document is preserved.
 */
#include "features/model/store_readers.h"

#include "features/model/json_fields.h"

namespace zg::features {

Result<std::vector<model::Category>> readCategories(const nlohmann::json& document) {
    if (!document.is_object()) return fail(Error::Kind::InvalidData, "invalid_data", "categories");
    auto items = document.find("items");
    if (items == document.end() || !items->is_array())
        return fail(Error::Kind::InvalidData, "invalid_data", "categories");
    std::vector<model::Category> out;
    for (const auto& element : *items) {
        if (!element.is_object()) continue;
        model::Category category{stringField(element, "slug"), stringField(element, "name"),
                                 stringField(element, "group"), stringField(element, "icon")};
        // Runs when "group" is missing, empty or not a string, since stringField gives "" for
        // each. {"slug": "rpg", "name": "RPG", "kind": "genre"} gets the group "genre"; group and
        // icon may stay empty without the element being dropped.
        if (category.group.empty()) category.group = stringField(element, "kind");
        if (category.slug.empty() || category.name.empty()) continue;
        out.push_back(std::move(category));
    }
    return out;
}

Result<std::vector<std::string>> readWishlist(const nlohmann::json& document) {
    if (!document.is_object()) return fail(Error::Kind::InvalidData, "invalid_data", "wishlist");
    auto items = document.find("items");
    if (items == document.end() || !items->is_array())
        return fail(Error::Kind::InvalidData, "invalid_data", "wishlist");
    std::vector<std::string> out;
    for (const auto& element : *items) {
        if (element.is_string()) {
            out.push_back(element.get<std::string>());
        } else if (element.is_object()) {
            auto product = element.find("product");
            // A "product" whose "id" is absent or not a string falls through to "product_id".
            // Duplicate ids are kept.
            if (product != element.end() && product->is_object() && product->contains("id") &&
                product->at("id").is_string()) {
                out.push_back(product->at("id").get<std::string>());
            } else if (element.contains("product_id") && element.at("product_id").is_string()) {
                out.push_back(element.at("product_id").get<std::string>());
            }
        }
    }
    return out;
}

} // namespace zg::features
