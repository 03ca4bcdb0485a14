#pragma once
// The 32-byte key under which the secure store seals its files, and where it is kept:
// the desktop's Secret Service when one answers, else an owner-only key file.
#include "platform/desktop/secure_store.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zg::platform::desktop {

// Wiped when destroyed.
struct StoreKey {
    std::array<std::uint8_t, 32> bytes{};
    StoreKey() = default;
    StoreKey(const StoreKey& other) = default;
    StoreKey& operator=(const StoreKey& other) = default;
    ~StoreKey();
    bool operator==(const StoreKey& other) const;
};

// A fresh key from the kernel's generator; nullopt when it fails.
std::optional<StoreKey> generateStoreKey();

// The owner-only key file. Every read checks that the file is a regular file of
// the current user with no group or other permission bits.
std::expected<std::optional<StoreKey>, std::string> readKeyFile(const std::filesystem::path& path);
// Returns the key already in the file, or makes one and publishes it atomically
// (no two processes end up with different keys).
std::expected<StoreKey, std::string> readOrCreateKeyFile(const std::filesystem::path& path);

// The Secret Service (libsecret). "Unavailable" means no service answered.
struct SecretServiceLookup {
    enum class Status { Found, Missing, Unavailable } status = Status::Unavailable;
    StoreKey key;
    std::string error;
    bool keyRefused = false;  // Unavailable because the service did not keep a new key
};
// How long the session bus may take to answer before the key file is used instead.
inline constexpr int kSessionBusBoundMs = 1000;
SecretServiceLookup lookupSecretServiceKey(const std::string& storeId, int busBoundMs = kSessionBusBoundMs);
std::expected<void, std::string> saveSecretServiceKey(const std::string& storeId, const StoreKey& key);

// Chooses and remembers where one store's key lives.
class StoreKeyring {
public:
    StoreKeyring(std::filesystem::path folder, StoreKeySource source);

    // The key new values are sealed with; made on first use.
    std::expected<StoreKey, std::string> sealingKey();
    // Every key a stored value may be sealed with (newest source first); never makes one.
    std::expected<std::vector<StoreKey>, std::string> openingKeys();

    std::filesystem::path keyFilePath() const { return keyFile_; }
    // True when new values are sealed with a key kept in the Secret Service, not in the
    // key file beside them. A key not made yet is made (and offered to the service) first.
    bool sealsWithSecretService();

private:
    // Asks the Secret Service once per store object; later answers come from memory.
    const SecretServiceLookup& serviceLookup();
    // The lookup once a missing key was made and offered to the service: Found when the
    // service took it, Unavailable when it did not.
    const SecretServiceLookup& settledLookup();

    std::filesystem::path folder_;
    std::filesystem::path keyFile_;
    std::string storeId_;
    StoreKeySource source_;
    std::mutex mutex_;
    std::optional<SecretServiceLookup> service_;
};

} // namespace zg::platform::desktop
