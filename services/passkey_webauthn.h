#pragma once
// The browser's part of a WebAuthn ceremony, played by the launcher: base64url,
// the origin and relying-party rules, the client data, the readers of the server's
// options and the writers of the credential JSON that goes back to it.
#include "core/bytes.h"
#include "core/error.h"
#include "platform/passkeys.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services {

// RFC 4648 section 5 without "=" padding.
std::string base64UrlEncode(ByteSpan bytes);
// Padding optional; the standard alphabet's "+" and "/" are refused.
std::optional<Bytes> base64UrlDecode(std::string_view text);

// Scheme, lower-cased host and non-default port of an http(s) URL; empty when none
// can be derived (another scheme, no host, user information).
std::string originFromUrl(std::string_view url);
// The host of an origin made by originFromUrl (an IPv6 literal keeps its brackets).
std::string rpIdFromOrigin(std::string_view origin);
// A relying-party id may be the host itself or a registrable suffix of it (never a
// public suffix such as "com" or "co.uk"); IP addresses only match themselves.
bool rpIdAllowedForHost(std::string_view rpId, std::string_view host);

// {"type":…,"challenge":…,"origin":…,"crossOrigin":false}, exactly this text.
std::string buildClientDataJson(std::string_view type, ByteSpan challenge, std::string_view origin);

// kind 7 "invalid_data", "malformed passkey options: " + member.
Error passkeyOptionsError(std::string_view member);
// The object to read: the "publicKey" member when there is one (null if it is not an
// object), else the options themselves.
const nlohmann::json* publicKeyOptions(const nlohmann::json& options);
std::string jsonString(const nlohmann::json& value, const char* member);
std::optional<Bytes> jsonBytes(const nlohmann::json& value, const char* member);
Result<std::vector<Bytes>> credentialIdList(const nlohmann::json& options, const char* member);
// "timeout" as an integer, kept within 15000..600000; 120000 otherwise.
std::int32_t ceremonyTimeoutMs(const nlohmann::json& options);

Result<platform::PasskeyGetOptions> readRequestOptions(const nlohmann::json& options, const std::string& origin);
Result<platform::PasskeyCreateOptions> readCreationOptions(const nlohmann::json& options, const std::string& origin);

nlohmann::json assertionCredentialJson(const platform::PasskeyAssertion& assertion, const std::string& clientDataJson);
nlohmann::json attestationCredentialJson(const platform::PasskeyAttestation& attestation,
                                         const std::string& clientDataJson);

} // namespace zg::services
