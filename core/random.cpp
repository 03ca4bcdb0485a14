/*
 * Bytes come from getrandom, and randomHex encodes a buffer filled that way.
 */
#include "core/random.h"

#include "core/encoding.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>
#include <vector>

namespace zg {

bool randomFill(void* buffer, std::size_t size) {
    if (size > 0x7fffffffu) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // The call may return fewer bytes than asked for, so each round continues after those
        // already filled.
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::string randomHex(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    // randomHex(0) is empty too, so an empty result signals failure only for n above 0.
    if (!randomFill(bytes.data(), bytes.size())) return {};
    return toHex(bytes);
}

} // namespace zg
