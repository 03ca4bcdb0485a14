/*
 * Derives a six-digit code from a hex secret and a time, and compares an entered code with those
 * of three neighbouring steps. Nothing is kept between calls.
 */
#include "tools/platform-server/totp.h"

#include "core/bytes.h"
#include "core/encoding.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

namespace zg::tools {

std::string totpCode(const std::string& secretHex, long long unixSeconds) {
    auto key = zg::fromHex(secretHex);
    // The empty result means no code could be made; totpAccepts skips it, as happens for the step
    // before time 0.
    if (!key || unixSeconds < 0) return {};
    unsigned long long counter = static_cast<unsigned long long>(unixSeconds) / 30;
    unsigned char message[8];
    // The counter goes in with its highest byte first: second 59 gives counter 1, so only
    // message[7] is 1.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key->data(), static_cast<int>(key->size()), message, sizeof message, digest, &length);
    if (length < 20) return {};
    // The offset is 0 to 15, so the four bytes read end at index 18 at most, inside the 20-byte
    // digest.
    int offset = digest[length - 1] & 0x0f;
    unsigned value = (static_cast<unsigned>(digest[offset] & 0x7f) << 24) | (static_cast<unsigned>(digest[offset + 1]) << 16) |
                     (static_cast<unsigned>(digest[offset + 2]) << 8) | static_cast<unsigned>(digest[offset + 3]);
    char text[8];
    // Padding keeps leading zeros, so 42 becomes "000042" and has the length totpAccepts demands.
    std::snprintf(text, sizeof text, "%06u", value % 1000000u);
    return text;
}

bool totpAccepts(const std::string& secretHex, const std::string& code, long long unixSeconds) {
    if (code.size() != 6) return false;
    for (long long step = -1; step <= 1; ++step) {
        std::string expected = totpCode(secretHex, unixSeconds + step * 30);
        if (!expected.empty() && zg::constantTimeEqual(zg::asBytes(expected), zg::asBytes(code))) return true;
    }
    return false;
}

} // namespace zg::tools
