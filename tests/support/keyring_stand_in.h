#pragma once
// A secure store that answers as a store whose key sits in a keyring: what a desktop with a
// Secret Service gives, for tests that run where none answers. Values still go through the
// wrapped store.
#include "platform/secure_store.h"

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

} // namespace zg::test
