// CBOR from authenticators: the client's reading of a security key's answer, and the
// relying party's reading of attestation objects, authenticator data and credential keys
// (the local platform server's checks of a passkey registration or sign-in). The first
// byte picks the reader, the rest is its input.
#include "core/cbor_reader.h"
#include "tools/platform-server/webauthn_checks.h"

#include <cstdlib>

namespace {

// The answers every step of the walk can take.
void walk(const zg::CborValue& value) {
    (void)value.find(1);
    (void)value.find(-1);
    (void)value.find("fmt");
    (void)value.find("authData");
    for (const auto& item : value.items) walk(item);
    for (const auto& [key, inner] : value.entries) {
        walk(key);
        walk(inner);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const zg::ByteSpan input(data + 1, size - 1);
    static const zg::tools::RelyingParty rp = zg::tools::relyingPartyOf("http://127.0.0.1:8080");
    switch (data[0] % 5) {
    case 0:
        if (auto item = zg::readCborExactly(input)) walk(*item);
        break;
    case 1: {
        // Items that follow one another, read in turn.
        zg::ByteSpan rest = input;
        std::size_t used = 0;
        while (!rest.empty()) {
            auto item = zg::readCbor(rest, &used);
            if (!item) break;
            // An item always takes at least one byte, and never more than there are.
            if (used == 0 || used > rest.size()) std::abort();
            walk(*item);
            rest = rest.subspan(used);
        }
        break;
    }
    case 2:
        if (auto authData = zg::tools::attestationAuthData(input))
            (void)zg::tools::readAuthenticatorData(*authData, true, rp);
        break;
    case 3:
        (void)zg::tools::readAuthenticatorData(input, data[0] & 8, rp);
        break;
    case 4:
        (void)zg::tools::coseKeyAlgorithm(input);
        break;
    }
    return 0;
}
