#pragma once
// The relying party's checks of what an authenticator sent through a client: the
// client data, the authenticator data, the credential's public key and signatures.
#include "core/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zg::tools {

std::string base64Url(ByteSpan bytes);
// Padding optional; "+" and "/" refused.
std::optional<Bytes> fromBase64Url(std::string_view text);

// What every check failure names: a stable code and a message for the answer.
struct WebAuthnFault {
    std::string code;
    std::string message;
};
template <class T>
using Checked = std::expected<T, WebAuthnFault>;

// The origin and relying-party id this server stands for, from its base URL.
struct RelyingParty {
    std::string origin;  // "http://127.0.0.1:PORT"
    std::string id;      // "127.0.0.1"
};
RelyingParty relyingPartyOf(const std::string& baseUrl);

// The decoded client data must name `type`, the ceremony's challenge and our origin.
Checked<void> checkClientData(const Bytes& clientDataJson, std::string_view type, const Bytes& challenge,
                              const RelyingParty& rp);

struct AuthenticatorData {
    std::uint8_t flags = 0;
    std::uint32_t signCount = 0;
    Bytes credentialId;  // attested credential data, when present
    Bytes publicKey;     // COSE_Key bytes, when present
    bool userPresent() const { return flags & 0x01; }
    bool userVerified() const { return flags & 0x04; }
};
// Reads the fixed head (and the attested credential data when `attested`), checks the
// relying-party id hash and the user-presence flag.
Checked<AuthenticatorData> readAuthenticatorData(ByteSpan data, bool attested, const RelyingParty& rp);

// The "authData" of a CBOR attestation object. Attestation statements are not judged:
// this relying party asks for none.
Checked<Bytes> attestationAuthData(ByteSpan attestationObject);

// The COSE algorithm of a key this server accepts (ES256 -7, EdDSA -8), or a fault.
Checked<std::int32_t> coseKeyAlgorithm(ByteSpan coseKey);
// Signature over authenticatorData || SHA-256(clientDataJson) with the COSE key.
bool signatureVerifies(ByteSpan coseKey, ByteSpan authenticatorData, ByteSpan clientDataJson, ByteSpan signature);

} // namespace zg::tools
