#pragma once
// Byte strings as the program passes them around, and their constant-time comparison.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zg {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline ByteSpan asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when equal; the time depends only on the length (which is not secret).
bool constantTimeEqual(ByteSpan a, ByteSpan b);

} // namespace zg
