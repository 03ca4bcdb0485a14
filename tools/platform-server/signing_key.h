#pragma once
// The Ed25519 key that signs build manifests: made fresh, or kept as a PEM file in the data folder.
#include "core/bytes.h"

#include <filesystem>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace zg::tools {

class SigningKey {
public:
    SigningKey() = default;
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // An empty path makes a key for this run only.
    bool loadOrCreate(const std::filesystem::path& pemFile, std::string& error);
    zg::Bytes sign(zg::ByteSpan message) const;

    const std::string& keyId() const { return keyId_; }
    const zg::Bytes& publicKey() const { return publicKey_; }

private:
    EVP_PKEY* key_ = nullptr;
    zg::Bytes publicKey_;
    std::string keyId_;
};

} // namespace zg::tools
