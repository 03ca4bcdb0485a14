/*
 * ORs together the XOR of each byte pair, so a difference never ends the loop early.
 */
#include "core/bytes.h"

namespace zg {

bool constantTimeEqual(ByteSpan a, ByteSpan b) {
    if (a.size() != b.size()) return false;
    volatile std::uint8_t acc = 0;
    for (std::size_t i = 0; i < a.size(); ++i) acc = acc | static_cast<std::uint8_t>(a[i] ^ b[i]);
    return acc == 0;
}

} // namespace zg
