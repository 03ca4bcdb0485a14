#pragma once
// Small secrets kept under short keys, readable only by the same user on the same computer.
#include "core/error.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zg::platform {

// Keys are 1 to 64 bytes of ASCII letters, digits, '-', '.' and '_', not starting
// with '.'; any other key fails every operation with "invalid_key" (kind 7).
// Values are arbitrary bytes well below 1 MiB.
//
// Errors: "not_found" (kind 8) from get is the only one meaning nothing is stored;
// otherwise "io_error" / "encrypt_failed" (kind 5), "decrypt_failed" (kind 6: damaged,
// moved, or sealed for another user), "invalid_data" (kind 7: too large).
// All operations are safe to call concurrently from any thread; they block on the disk.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // Stores or replaces the value; a failed put leaves the previous value intact.
    virtual std::expected<void, zg::Error> put(const std::string& key, std::span<const std::uint8_t> value) = 0;
    // The value last put under the key.
    virtual std::expected<std::vector<std::uint8_t>, zg::Error> get(const std::string& key) = 0;
    // Forgets the key; removing a key that is not stored succeeds.
    virtual std::expected<void, zg::Error> remove(const std::string& key) = 0;
    // False when a copy of the store's files alone opens its values (its key lies beside
    // them): a secret that must not outlive such a copy is then not put at all. May ask the
    // desktop once, so callers keep the answer.
    virtual bool protectsCopies() { return true; }
};

} // namespace zg::platform
