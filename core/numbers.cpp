/*
 * Text is accepted only when from_chars consumes all of it, and a double only when its truncated
 * value fits, so callers get an exact result or nullopt.
 */
#include "core/numbers.h"

#include <charconv>
#include <cmath>

namespace zg {

std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" stops before the end, and " 7" or "+7" does not parse at all; each gives nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseUint64(std::string_view text) {
    if (text.empty() || text.front() == '-') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> doubleToInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // 3.9 becomes 3 and -0.5 becomes 0.
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    // Casting an out-of-range double is undefined behaviour, so the range test has to come first.
    return static_cast<std::int64_t>(t);
}

} // namespace zg
