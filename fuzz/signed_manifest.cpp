// A build manifest as the installer takes it: signed by a key it trusts, so every input gets
// past the signature check to the reader and the value checks behind it. The platform
// server's own signing key signs each input.
#include "services/manifest.h"
#include "tools/platform-server/signing_key.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const zg::tools::SigningKey& signer() {
    static const zg::tools::SigningKey* key = [] {
        auto* made = new zg::tools::SigningKey;
        std::string error;
        if (!made->loadOrCreate({}, error)) std::abort();
        return made;
    }();
    return *key;
}

const std::vector<zg::services::TrustedKey>& trustedKeys() {
    static const std::vector<zg::services::TrustedKey> keys = [] {
        zg::services::TrustedKey key;
        key.keyId = signer().keyId();
        std::copy(signer().publicKey().begin(), signer().publicKey().end(), key.publicKey.begin());
        return std::vector<zg::services::TrustedKey>{key};
    }();
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zg::ByteSpan manifest(data, size);
    const zg::Bytes signature = signer().sign(manifest);
    const auto read = zg::services::verifyManifest(manifest, signature, signer().keyId(), trustedKeys());
    // What the installer then relies on: a manifest that passed is valid by itself.
    if (read && !zg::services::validateManifest(*read)) std::abort();
    return 0;
}
