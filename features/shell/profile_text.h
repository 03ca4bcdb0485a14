#pragma once
// Texts of the Profile page worked out from numbers.
#include <cstdint>
#include <string>

namespace zg::features {

// " · Member since March 2024" from the UTC date of `createdAt`; empty for 0.
std::string memberSinceSuffix(std::int64_t createdAt);
// Whole minutes below an hour ("59 min"), else whole hours ("1 h").
std::string playtimeTotal(std::int64_t seconds);

} // namespace zg::features
