/*
 * Derives PBKDF2-HMAC-SHA256 hashes and checks passwords against them. The stored text carries its
 * own iteration count and salt, so verification repeats the derivation with those values, and
 * older hashes stay checkable when new ones use another count.
 */
#include "tools/platform-server/password_hash.h"

#include "core/bytes.h"
#include "core/encoding.h"
#include "core/random.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace zg::tools {

namespace {

zg::Bytes derive(const std::string& password, const zg::Bytes& salt, int iterations) {
    zg::Bytes out(32);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), static_cast<int>(out.size()), out.data());
    return out;
}

} // namespace

std::string hashPassword(const std::string& password, int iterations) {
    zg::Bytes salt(16);
    // A fresh salt for each call makes equal passwords give different texts.
    zg::randomFill(salt.data(), salt.size());
    return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + zg::toHex(salt) + "$" +
           zg::toHex(derive(password, salt, iterations));
}

bool verifyPassword(const std::string& password, const std::string& stored) {
    std::size_t a = stored.find('$');
    // The three searches can run before any test: npos + 1 wraps to 0, so a failed one merely
    // restarts at the front.
    std::size_t b = stored.find('$', a + 1);
    std::size_t c = stored.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
    if (stored.substr(0, a) != "pbkdf2_sha256") return false;
    int iterations = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
    auto salt = zg::fromHex(stored.substr(b + 1, c - b - 1));
    auto hash = zg::fromHex(stored.substr(c + 1));
    // atoi gives 0 for text that is not a number, which ends here.
    if (iterations <= 0 || !salt || !hash) return false;
    // The comparison time does not tell how many leading bytes matched.
    return zg::constantTimeEqual(derive(password, *salt, iterations), *hash);
}

} // namespace zg::tools
