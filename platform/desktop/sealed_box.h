#pragma once
// AES-256-GCM sealing of one secure-store value, bound to the name it is stored under.
#include "platform/desktop/store_key.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zg::platform::desktop {

// File layout: "ZGS1", 12-byte nonce, ciphertext, 16-byte tag. The magic and
// the key name are the associated data, so a file renamed to another key fails.
inline constexpr std::size_t kSealOverhead = 4 + 12 + 16;

std::optional<std::vector<std::uint8_t>> sealValue(const StoreKey& key, std::string_view name,
                                                   std::span<const std::uint8_t> value, std::string& error);
// nullopt when the data is malformed, damaged, or sealed under another key or name.
std::optional<std::vector<std::uint8_t>> openValue(const StoreKey& key, std::string_view name,
                                                   std::span<const std::uint8_t> sealed);

} // namespace zg::platform::desktop
