#pragma once
// A player's review of a game.
#include "core/error.h"
#include "model/user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace zg::model {

struct Review {
    // From "user", else "author"; all empty when neither is sent.
    Player user;
    bool recommended = true;
    std::string body;
    std::int64_t created_at = 0;

    friend bool operator==(const Review&, const Review&) = default;
};

Result<Review> parseReview(const nlohmann::json& json);

} // namespace zg::model
