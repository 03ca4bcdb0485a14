#pragma once
// A secure store that answers as a store whose key sits in a keyring: what a desktop with a
// Secret Service gives, for tests that run where none answers. Values still go through the
// wrapped store.
#include "platform/desktop/secure_store.h"
#include "platform/secure_store.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace zg::test {

class KeyringStandIn final : public platform::SecureStore {
public:
    explicit KeyringStandIn(std::unique_ptr<platform::SecureStore> inner) : inner_(std::move(inner)) {}

    std::expected<void, zg::Error> put(const std::string& key, std::span<const std::uint8_t> value) override {
        return inner_->put(key, value);
    }
    std::expected<std::vector<std::uint8_t>, zg::Error> get(const std::string& key) override { return inner_->get(key); }
    std::expected<void, zg::Error> remove(const std::string& key) override { return inner_->remove(key); }
    bool protectsCopies() override { return true; }

private:
    std::unique_ptr<platform::SecureStore> inner_;
};

// The sealed-file store in `folder`, answering as it does on a desktop with a keyring.
inline std::unique_ptr<platform::SecureStore> sealedStoreWithKeyring(const std::filesystem::path& folder) {
    platform::desktop::SecureStoreOptions options;
    options.keySource = platform::desktop::StoreKeySource::KeyFile;
    return std::make_unique<KeyringStandIn>(platform::desktop::makeSecureStore(folder, options));
}

} // namespace zg::test
