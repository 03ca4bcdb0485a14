#include "core/secret_text.h"

#include <openssl/crypto.h>

namespace zg {

void wipeSecret(std::string& secret) {
    // The whole buffer: a text that shrank may have left bytes past its end.
    if (secret.capacity() > 0) OPENSSL_cleanse(secret.data(), secret.capacity());
    secret.clear();
    secret.shrink_to_fit();
}

} // namespace zg
