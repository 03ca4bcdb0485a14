#pragma once
// The Linux secure store: one sealed owner-only file per key in a folder.
//
// Each file is AES-256-GCM under a 32-byte per-store key, bound to its key name.
// Other local users are kept out by the file modes and owner checks; a copy of
// the folder alone is useless while the key sits in the Secret Service (the
// login keyring). With the key-file fallback a copy of the whole folder opens,
// so the protection is then that of the file permissions. Nothing here stands
// against programs running as the same user, or against an older sealed file
// of the same key being put back.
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
