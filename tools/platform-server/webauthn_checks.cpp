/*
 * Checks the parts of a WebAuthn registration or sign-in against the server's own origin, id and
 * challenge. On registration, attestationAuthData extracts the bytes that readAuthenticatorData
 * splits into credential id and public key, and coseKeyAlgorithm tells whether that key is
 * supported. On sign-in, signatureVerifies uses such a key on the authenticator and client data.
 * The functions hold no state; keeping credentials and comparing sign counters is up to the
 * caller.
 */
#include "tools/platform-server/webauthn_checks.h"

#include "core/cbor_reader.h"
#include "core/encoding.h"
#include "core/sha256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace zg::tools {

namespace {

constexpr std::int32_t kEs256 = -7;
constexpr std::int32_t kEdDsa = -8;
constexpr std::size_t kHeadSize = 37;  // rpIdHash 32, flags 1, signCount 4

std::unexpected<WebAuthnFault> fault(std::string code, std::string message) {
    return std::unexpected(WebAuthnFault{std::move(code), std::move(message)});
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// The pointer refers into key and is valid only while that value lives. Null stands for a missing
// label as well as for another type.
const Bytes* bytesAt(const CborValue& key, std::int64_t label) {
    const CborValue* v = key.find(label);
    return v && v->isBytes() ? &v->bytes : nullptr;
}

std::int64_t integerAt(const CborValue& key, std::int64_t label, std::int64_t fallback) {
    const CborValue* v = key.find(label);
    return v && v->isInteger() ? v->integer : fallback;
}

// EC2 P-256 {1: 2, 3: -7, -1: 1, -2: x, -3: y} or OKP Ed25519 {1: 1, 3: -8, -1: 6, -2: x}.
KeyPtr publicKeyOf(ByteSpan coseKey, std::int32_t* algorithm) {
    auto key = readCborExactly(coseKey);
    if (!key || !key->isMap()) return nullptr;
    // The fallback 0 matches none of the accepted values, so a key with a missing label ends as
    // unsupported.
    const std::int64_t kty = integerAt(*key, 1, 0), alg = integerAt(*key, 3, 0), crv = integerAt(*key, -1, 0);
    const Bytes* x = bytesAt(*key, -2);
    if (kty == 2 && alg == kEs256 && crv == 1) {
        const Bytes* y = bytesAt(*key, -3);
        if (!x || !y || x->size() != 32 || y->size() != 32) return nullptr;
        // 0x04 marks an uncompressed point, followed by x and y: 1 + 32 + 32 = 65 bytes.
        Bytes point{0x04};
        point.insert(point.end(), x->begin(), x->end());
        point.insert(point.end(), y->begin(), y->end());
        OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        EVP_PKEY* made = nullptr;
        // If a step fails, made stays null and the caller gets an empty KeyPtr. The frees below
        // run either way, and OpenSSL's free functions accept null.
        if (ctx && params && EVP_PKEY_fromdata_init(ctx) == 1)
            EVP_PKEY_fromdata(ctx, &made, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        if (made && algorithm) *algorithm = kEs256;
        return KeyPtr(made);
    }
    if (kty == 1 && alg == kEdDsa && crv == 6) {
        if (!x || x->size() != 32) return nullptr;
        KeyPtr made(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x->data(), x->size()));
        if (made && algorithm) *algorithm = kEdDsa;
        return made;
    }
    return nullptr;
}

} // namespace

std::string base64Url(ByteSpan bytes) {
    std::string text = base64Encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::optional<Bytes> fromBase64Url(std::string_view input) {
    std::string text(input);
    // The standard alphabet's own characters are refused before the translation, which would
    // otherwise let two spellings through for the same bytes.
    if (text.find_first_of("+/") != std::string::npos) return std::nullopt;
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (!text.empty() && text.back() == '=') text.pop_back();
    // One left-over character carries only 6 bits and cannot form a byte. A 32-byte challenge has
    // 43 characters, so one "=" is added to reach 44.
    if (text.size() % 4 == 1) return std::nullopt;
    while (text.size() % 4 != 0) text.push_back('=');
    return base64Decode(text);
}

RelyingParty relyingPartyOf(const std::string& baseUrl) {
    RelyingParty rp;
    const auto scheme = baseUrl.find("://");
    const auto hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const auto hostEnd = baseUrl.find('/', hostStart);
    // The origin keeps scheme and port but no path or trailing slash, because checkClientData
    // compares it as exact text with what the browser sends.
    rp.origin = baseUrl.substr(0, hostEnd);
    std::string authority = baseUrl.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // A bracketed IPv6 host contains colons itself, so it is cut at the bracket. Otherwise the
    // last colon starts the port: "localhost:8080" gives "localhost", and without a colon the
    // whole text stays.
    if (!authority.empty() && authority.front() == '[') rp.id = authority.substr(0, authority.find(']') + 1);
    else rp.id = authority.substr(0, authority.rfind(':'));
    return rp;
}

Checked<void> checkClientData(const Bytes& clientDataJson, std::string_view type, const Bytes& challenge,
                              const RelyingParty& rp) {
    // With exceptions switched off, malformed JSON yields a discarded value, which the object test
    // below turns into a fault.
    const auto data = nlohmann::json::parse(clientDataJson.begin(), clientDataJson.end(), nullptr, false);
    if (!data.is_object()) return fault("invalid_client_data", "The client data is not a JSON object.");
    if (data.value("type", "") != type) return fault("invalid_client_data", "The client data names another ceremony.");
    const auto sent = fromBase64Url(data.value("challenge", ""));
    // The decoded bytes are compared, so padding in the sent text makes no difference.
    if (!sent || !constantTimeEqual(*sent, challenge))
        return fault("challenge_mismatch", "The client data carries another challenge.");
    if (data.value("origin", "") != rp.origin)
        return fault("origin_mismatch", "The client data names another origin than " + rp.origin + ".");
    // Absent or false passes; every other value, even one that is not a boolean, is refused.
    if (data.contains("crossOrigin") && data["crossOrigin"] != false)
        return fault("origin_mismatch", "Cross-origin ceremonies are refused.");
    return {};
}

Checked<AuthenticatorData> readAuthenticatorData(ByteSpan data, bool attested, const RelyingParty& rp) {
    // This length makes all fixed offsets up to data[36] readable.
    if (data.size() < kHeadSize) return fault("invalid_authenticator_data", "The authenticator data is too short.");
    const auto rpHash = sha256(asBytes(rp.id));
    if (!constantTimeEqual(data.first(32), rpHash))
        return fault("rp_id_mismatch", "The authenticator signed for another relying party than " + rp.id + ".");
    AuthenticatorData out;
    out.flags = data[32];
    // Highest byte first: 0, 0, 1, 2 gives 258.
    out.signCount = (std::uint32_t(data[33]) << 24) | (std::uint32_t(data[34]) << 16) | (std::uint32_t(data[35]) << 8) |
                    std::uint32_t(data[36]);
    if (!out.userPresent()) return fault("user_not_present", "The authenticator did not confirm the user's presence.");
    // Bit 0x40 announces credential data. It must agree with what the caller expects: present on
    // registration, absent on sign-in.
    const bool hasAttested = out.flags & 0x40;
    if (attested != hasAttested)
        return fault("invalid_authenticator_data",
                     attested ? "The authenticator data holds no new credential." : "Unexpected credential data.");
    if (!attested) return out;
    ByteSpan rest = data.subspan(kHeadSize);
    // 16 bytes of authenticator model id and 2 bytes of length come before the credential id.
    if (rest.size() < 18) return fault("invalid_authenticator_data", "The credential data is too short.");
    const std::size_t idLength = (std::size_t(rest[16]) << 8) | rest[17];
    rest = rest.subspan(18);
    if (idLength == 0 || idLength > 1023 || rest.size() < idLength)
        return fault("invalid_authenticator_data", "The credential id is missing or too long.");
    out.credentialId.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(idLength));
    rest = rest.subspan(idLength);
    std::size_t used = 0;
    // used receives the length of the key's CBOR item, so extension data that may follow is not
    // stored as part of the key.
    if (!readCbor(rest, &used)) return fault("invalid_authenticator_data", "The credential public key is not CBOR.");
    out.publicKey.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(used));
    return out;
}

Checked<Bytes> attestationAuthData(ByteSpan attestationObject) {
    auto object = readCborExactly(attestationObject);
    if (!object || !object->isMap()) return fault("invalid_attestation", "The attestation object is not a CBOR map.");
    const CborValue* fmt = object->find("fmt");
    const CborValue* authData = object->find("authData");
    const CborValue* statement = object->find("attStmt");
    if (!fmt || !fmt->isText() || !authData || !authData->isBytes() || !statement || !statement->isMap())
        return fault("invalid_attestation", "The attestation object lacks fmt, attStmt or authData.");
    // Returned as a copy, since authData points into object, which ends with this function.
    return authData->bytes;
}

Checked<std::int32_t> coseKeyAlgorithm(ByteSpan coseKey) {
    std::int32_t algorithm = 0;
    // The key is built only to prove that it can be used, and is freed at once.
    if (!publicKeyOf(coseKey, &algorithm))
        return fault("unsupported_key", "The credential's public key is not an ES256 or EdDSA key.");
    return algorithm;
}

bool signatureVerifies(ByteSpan coseKey, ByteSpan authenticatorData, ByteSpan clientDataJson, ByteSpan signature) {
    std::int32_t algorithm = 0;
    KeyPtr key = publicKeyOf(coseKey, &algorithm);
    if (!key) return false;
    // The signed message is the authenticator data followed by the SHA-256 hash of the client
    // data, in that order; the raw client data is not part of it.
    Bytes message(authenticatorData.begin(), authenticatorData.end());
    const auto clientHash = sha256(clientDataJson);
    message.insert(message.end(), clientHash.begin(), clientHash.end());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally and takes no digest, hence the null. EVP_DigestVerify can also
    // return negative values on errors, so only exactly 1 counts as verified.
    const bool ok = ctx &&
                    EVP_DigestVerifyInit(ctx, nullptr, algorithm == kEs256 ? EVP_sha256() : nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

} // namespace zg::tools
