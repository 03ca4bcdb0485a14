/*
 * Loads an Ed25519 private key from a PEM file, or makes a new one, and signs messages with it.
 * loadOrCreate must return true before anything else is used: it sets the key first and then
 * derives the public half and the key id from it. The object owns the OpenSSL key and frees it
 * when destroyed, also after a failed load.
 */
#include "tools/platform-server/signing_key.h"

#include "core/sha256.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <sys/stat.h>

namespace zg::tools {

SigningKey::~SigningKey() {
    if (key_) EVP_PKEY_free(key_);
}

bool SigningKey::loadOrCreate(const std::filesystem::path& pemFile, std::string& error) {
    if (!pemFile.empty() && std::filesystem::exists(pemFile)) {
        if (FILE* f = std::fopen(pemFile.c_str(), "rb")) {
            key_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
        // A file that exists but holds no readable Ed25519 key is an error; it is never
        // overwritten with a fresh key.
        if (!key_ || EVP_PKEY_get_base_id(key_) != EVP_PKEY_ED25519) {
            error = "cannot read the signing key " + pemFile.string();
            return false;
        }
    } else {
        key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        if (!key_) {
            error = "cannot make an Ed25519 key";
            return false;
        }
        if (!pemFile.empty()) {
            // Owner-only from the start: the private key never exists readable by others.
            mode_t old = umask(077);
            FILE* f = std::fopen(pemFile.c_str(), "wb");
            umask(old);
            bool written = f && PEM_write_PrivateKey(f, key_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
            if (f) std::fclose(f);
            if (!written) {
                error = "cannot write the signing key " + pemFile.string();
                return false;
            }
        }
    }
    std::size_t length = 32;
    publicKey_.assign(32, 0);
    if (EVP_PKEY_get_raw_public_key(key_, publicKey_.data(), &length) != 1 || length != 32) {
        error = "cannot read the public half of the signing key";
        return false;
    }
    // Derived from the public key alone, so the same PEM file gives the same id in each run.
    keyId_ = "local-" + zg::sha256Hex(zg::ByteSpan(publicKey_)).substr(0, 16);
    return true;
}

zg::Bytes SigningKey::sign(zg::ByteSpan message) const {
    zg::Bytes signature(64);
    std::size_t length = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest is null because Ed25519 does its own hashing; OpenSSL takes the message in one
    // call.
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1 &&
              EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    // Callers must check for an empty result, which means that signing failed.
    if (!ok || length != 64) return {};
    return signature;
}

} // namespace zg::tools
