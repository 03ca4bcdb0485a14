#pragma once
// The Linux secure store: one sealed owner-only file per key in a folder.
#include "platform/secure_store.h"

#include <filesystem>
#include <memory>

namespace zg::platform::desktop {

// Where the store's 32-byte sealing key lives.
enum class StoreKeySource {
    Automatic,     // the desktop's Secret Service when one answers, else the key file
    SecretService, // the Secret Service only
    KeyFile,       // the owner-only key file only
};

struct SecureStoreOptions {
    StoreKeySource keySource = StoreKeySource::Automatic;
};

// Touches no file and cannot fail; the folder and the key are made by the first put.
std::unique_ptr<SecureStore> makeSecureStore(const std::filesystem::path& folder);
std::unique_ptr<SecureStore> makeSecureStore(const std::filesystem::path& folder, const SecureStoreOptions& options);

} // namespace zg::platform::desktop
