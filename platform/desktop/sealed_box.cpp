/*
 * Seals and opens one value with AES-256-GCM through OpenSSL. Both directions feed the same
 * associated data, the magic followed by the name, before the payload, so a change to either makes
 * the tag check fail. Sealing reports a reason as text; opening gives just nullopt, whatever went
 * wrong.
 */
#include "platform/desktop/sealed_box.h"

#include "core/random.h"

#include <cstring>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace zg::platform::desktop {

namespace {

constexpr char kMagic[4] = {'Z', 'G', 'S', '1'};
// GCM's default nonce length in OpenSSL, which is why neither direction sets a length.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Takes the oldest queued error, then empties the thread's queue so that leftovers do not show up
// in a later message.
std::string opensslText(const char* step) {
    unsigned long code = ERR_get_error();
    char text[256] = "unknown OpenSSL error";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return std::string(step) + ": " + text;
}

// A null output buffer tells OpenSSL that the bytes are authenticated but not encrypted. The magic
// has a fixed length, so magic and name cannot run into each other ambiguously.
bool addAssociatedData(EVP_CIPHER_CTX* ctx, std::string_view name) {
    int unused = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &unused, reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic) != 1)
        return false;
    return EVP_CipherUpdate(ctx, nullptr, &unused, reinterpret_cast<const unsigned char*>(name.data()),
                            static_cast<int>(name.size())) == 1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> sealValue(const StoreKey& key, std::string_view name,
                                                   std::span<const std::uint8_t> value, std::string& error) {
    // A 5-byte value gives 37 bytes: magic at 0, nonce at 4, ciphertext at 16 and tag at 21.
    std::vector<std::uint8_t> out(kSealOverhead + value.size());
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::uint8_t* nonce = out.data() + sizeof kMagic;
    std::uint8_t* body = nonce + kNonceSize;
    // Each seal draws a new nonce; using one twice under the same key would break GCM's secrecy
    // and its authentication.
    if (!zg::randomFill(nonce, kNonceSize)) {
        error = "no random bytes for the nonce";
        return std::nullopt;
    }
    Cipher ctx(EVP_CIPHER_CTX_new());
    int written = 0, tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        !addAssociatedData(ctx.get(), name) ||
        EVP_EncryptUpdate(ctx.get(), body, &written, value.data(), static_cast<int>(value.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + written, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + value.size()) != 1) {
        error = opensslText("AES-256-GCM");
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> openValue(const StoreKey& key, std::string_view name,
                                                   std::span<const std::uint8_t> sealed) {
    // The size check comes first: it keeps memcmp in bounds and the subtraction below from
    // wrapping. Exactly 32 bytes is an empty value.
    if (sealed.size() < kSealOverhead || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    const std::uint8_t* nonce = sealed.data() + sizeof kMagic;
    const std::uint8_t* body = nonce + kNonceSize;
    std::size_t bodySize = sealed.size() - kSealOverhead;
    const std::uint8_t* tag = body + bodySize;

    std::vector<std::uint8_t> plain(bodySize);
    Cipher ctx(EVP_CIPHER_CTX_new());
    int written = 0, tail = 0;
    // The tag must be set before the final call, which compares it. Until that call succeeds,
    // plain holds unauthenticated bytes.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
              addAssociatedData(ctx.get(), name) &&
              EVP_DecryptUpdate(ctx.get(), plain.data(), &written, body, static_cast<int>(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag)) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &tail) == 1;
    // A failed open is ordinary when several keys are tried, so its errors must not linger in the
    // queue.
    ERR_clear_error();
    if (!ok) {
        // Wipes what was decrypted before the tag was found wrong.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace zg::platform::desktop
