#pragma once
// The completions the platform API facade hands to ApiClient::request: each turns
// the JSON answer into the caller's result type and calls the callback once. An
// error answer always reaches the callback unchanged.
#include "core/error.h"
#include "model/items.h"
#include "model/game_summary.h"
#include "model/order.h"
#include "model/user.h"
#include "services/api_client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zg::services::detail {

template <class T>
using Callback = std::function<void(Result<T>)>;

// One record read from the whole answer.
template <class T, class Reader>
JsonCallback typed(Callback<T> callback, Reader reader) {
    return [callback = std::move(callback), reader](Result<nlohmann::json> answer) {
        if (!answer) return callback(fail(std::move(answer.error())));
        callback(reader(*answer));
    };
}

// A list answer {"items": [...]}.
template <class T, class Reader>
JsonCallback items(Callback<std::vector<T>> callback, Reader reader) {
    return [callback = std::move(callback), reader](Result<nlohmann::json> answer) {
        if (!answer) return callback(fail(std::move(answer.error())));
        callback(model::parseItems<T>(*answer, reader));
    };
}

// A list answer given as {"items": [...]} or as a bare array.
template <class T, class Reader>
JsonCallback itemsOrArray(Callback<std::vector<T>> callback, Reader reader) {
    return [callback = std::move(callback), reader](Result<nlohmann::json> answer) {
        if (!answer) return callback(fail(std::move(answer.error())));
        if (answer->is_array()) {
            nlohmann::json wrapped = nlohmann::json::object();
            wrapped["items"] = std::move(*answer);
            return callback(model::parseItems<T>(wrapped, reader));
        }
        callback(model::parseItems<T>(*answer, reader));
    };
}

// An answer whose body carries nothing the caller needs.
JsonCallback ok(Callback<bool> callback);

// Element readers of the lists whose elements are not plain records.
Result<model::Player> readBlockedPlayer(const nlohmann::json& element);
Result<std::pair<std::string, std::string>> readCategoryPair(const nlohmann::json& element);
Result<std::string> readWishlistProductId(const nlohmann::json& element);

// The catalogue's paged answer; "total", "offset" and "limit" count only as JSON integers.
Result<model::Page<model::GameSummary>> readCatalogPage(const nlohmann::json& answer);

// Answers read by the methods themselves.
// The order, with the product id of the request standing in for one the answer lacks.
Result<model::Order> readCheckoutAnswer(const nlohmann::json& answer, const std::string& productId);
Result<std::string> readFriendRequestAnswer(const nlohmann::json& answer);
Result<std::string> readPlaySessionAnswer(const nlohmann::json& answer);
// A null answer (an empty body) stands for the settings that were sent.
Result<model::Privacy> readPrivacyAnswer(const nlohmann::json& answer, const model::Privacy& sent);

// Page sizes are clamped to 1..100, offsets to 0 or more.
std::int32_t clampLimit(std::int32_t limit);
std::int32_t clampOffset(std::int32_t offset);

} // namespace zg::services::detail
