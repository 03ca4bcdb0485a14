#pragma once
// Number parsing and conversion that refuse out-of-range values instead of wrapping.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zg {

// Whole text must be a decimal integer (optional leading '-') within range.
std::optional<std::int64_t> parseInt64(std::string_view text);
std::optional<std::uint64_t> parseUint64(std::string_view text);
// Nullopt for NaN, infinities and values outside int64 after truncation toward zero.
std::optional<std::int64_t> doubleToInt64(double value);

} // namespace zg
