#pragma once
// The two readers of the store's own document shapes: lenient per element, strict
// about the {"items": [...]} envelope.
#include "core/error.h"
#include "model/series.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zg::features {

// Elements that are not objects, or lack a slug or a name, are dropped; a member that
// is not a string reads as ""; "kind" stands in for a missing group. Error
// "invalid_data" "categories" without the envelope.
Result<std::vector<model::Category>> readCategories(const nlohmann::json& document);

// Product ids: a string element as it is; an object's "product"."id", else its
// "product_id"; anything else dropped. Error "invalid_data" "wishlist" without the
// envelope.
Result<std::vector<std::string>> readWishlist(const nlohmann::json& document);

} // namespace zg::features
