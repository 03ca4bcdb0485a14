#pragma once
// Random bytes from the kernel's cryptographic generator.
#include <cstddef>
#include <string>

namespace zg {

// True when all `size` bytes (at most 2^31 - 1) were filled.
bool randomFill(void* buffer, std::size_t size);
// 2n lower-case hex characters from n random bytes; empty when the generator fails.
std::string randomHex(std::size_t n);

} // namespace zg
