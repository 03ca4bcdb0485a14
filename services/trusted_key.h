#pragma once
// A manifest-signing key the installer trusts.
#include <array>
#include <cstdint>
#include <string>

namespace zg::services {

struct TrustedKey {
    std::string keyId;
    std::array<std::uint8_t, 32> publicKey{};
};

} // namespace zg::services
