/*
 * Checks a server's WebAuthn options against the caller's origin, turns them into the platform's
 * get or create options, and later wraps the authenticator's answer as credential JSON.
 * readRequestOptions and readCreationOptions both unwrap the options, check origin and challenge,
 * settle the relying-party id against the origin's host, read the rest and build the client data
 * text last. A failed check returns an error naming the member. That client data text must reach
 * assertionCredentialJson or attestationCredentialJson unchanged, because the ceremony is bound to
 * a hash of its bytes. Only the public suffix list is kept between calls.
 */
#include "services/passkey_webauthn.h"

#include "core/encoding.h"

#include <libpsl.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace zg::services {

namespace {

// The cast matters: std::tolower is undefined for negative values other than EOF, which a signed
// char yields for bytes above 0x7F.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool looksLikeIpAddress(std::string_view host) {
    if (!host.empty() && host.front() == '[') return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Loaded on first use and never freed, so the pointer stays valid for the life of the process.
// psl_builtin gives null when libpsl was built without a list; psl_latest then looks for one on
// the system. A null from both is remembered too.
const psl_ctx_t* publicSuffixes() {
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* builtin = psl_builtin();
        return builtin ? builtin : psl_latest(nullptr);
    }();
    return ctx;
}

void appendJsonString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as
    // signed chars they would be negative and fall under the control-character test.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0x0F]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

// The user-verification word: empty, "required" and "preferred" ask for it.
bool wantsUserVerification(const std::string& word) {
    // Any other word, "discouraged" among them, gives false. Since jsonString turns a missing or
    // non-string member into an empty string, absence counts as asking for verification.
    return word.empty() || word == "required" || word == "preferred";
}

// Range-checks before narrowing, so a large value cannot wrap into a valid one: 4294967289 is
// refused, although a bare 32-bit cast would make it -7. Unsigned and signed values are read apart
// because a uint64 above the int64 maximum does not survive a signed read.
std::optional<std::int32_t> integerMember(const nlohmann::json& object, const char* member) {
    const auto it = object.find(member);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

Result<std::string> checkedOrigin(const std::string& origin) {
    if (origin.empty() || originFromUrl(origin) != origin) return fail(passkeyOptionsError("origin"));
    return origin;
}

// The minimum counts decoded bytes, not characters: 16 bytes take 22 base64url characters.
Result<Bytes> challengeOf(const nlohmann::json& pk) {
    auto challenge = jsonBytes(pk, "challenge");
    if (!challenge || challenge->size() < 16) return fail(passkeyOptionsError("challenge"));
    return std::move(*challenge);
}

} // namespace

std::string base64UrlEncode(ByteSpan bytes) {
    std::string text = base64Encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return text;
}

// Translates to the standard alphabet and restores the padding before calling base64Decode: "-_8"
// becomes "+/8=", which is the two bytes FB FF.
std::optional<Bytes> base64UrlDecode(std::string_view input) {
    if (input.find_first_of("+/") != std::string_view::npos) return std::nullopt;
    std::string text(input);
    for (char& c : text) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    // One character left over carries only 6 bits, too few for a byte, so no padding could
    // complete such a text.
    if (text.size() % 4 == 1) return std::nullopt;
    while (text.size() % 4 != 0) text.push_back('=');
    return base64Decode(text);
}

std::string originFromUrl(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    const std::string scheme = lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = url.substr(sep + 3);
    std::string authority = lower(rest.substr(0, rest.find_first_of("/?#")));
    if (authority.empty() || authority.find('@') != std::string::npos) return {};
    const auto colon = authority.rfind(':');
    // A closing bracket after the last colon means the colon belongs to an IPv6 literal: "[::1]"
    // has no port, while in "[::1]:8443" the last colon does start one.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
            authority.erase(colon);
    }
    return scheme + "://" + authority;
}

std::string rpIdFromOrigin(std::string_view origin) {
    const auto sep = origin.find("://");
    std::string_view host = sep == std::string_view::npos ? origin : origin.substr(sep + 3);
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        return close == std::string_view::npos ? std::string() : std::string(host.substr(0, close + 1));
    }
    const auto colon = host.rfind(':');
    return std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
}

bool rpIdAllowedForHost(std::string_view rpIdText, std::string_view hostText) {
    const std::string rpId = lower(rpIdText);
    const std::string host = lower(hostText);
    if (rpId.empty() || host.empty()) return false;
    // Equality is settled before the address and suffix tests, so an IP address or a single-label
    // name such as "localhost" can still be its own relying-party id.
    if (rpId == host) return true;
    if (looksLikeIpAddress(host) || looksLikeIpAddress(rpId)) return false;
    // The suffix must start at a label boundary. For host "login.example.com" (17) and id
    // "example.com" (11), the character at index 5 is the dot, so it passes; "notexample.com" has
    // a "t" at index 2 and fails. The size test comes first and keeps these subtractions from
    // wrapping.
    if (host.size() <= rpId.size() + 1 || host.compare(host.size() - rpId.size(), rpId.size(), rpId) != 0 ||
        host[host.size() - rpId.size() - 1] != '.')
        return false;
    const psl_ctx_t* suffixes = publicSuffixes();
    // Without a suffix list no suffix can be shown to be registrable.
    return suffixes && psl_is_public_suffix(suffixes, rpId.c_str()) == 0;
}

// Written by hand to fix the member order: nlohmann::json sorts keys by default and would put
// "challenge" before "type".
std::string buildClientDataJson(std::string_view type, ByteSpan challenge, std::string_view origin) {
    std::string out = "{\"type\":";
    appendJsonString(out, type);
    out += ",\"challenge\":";
    appendJsonString(out, base64UrlEncode(challenge));
    out += ",\"origin\":";
    appendJsonString(out, origin);
    out += ",\"crossOrigin\":false}";
    return out;
}

Error passkeyOptionsError(std::string_view member) {
    return Error(Error::Kind::InvalidData, "invalid_data", "malformed passkey options: " + std::string(member));
}

// The result points into the argument, so it is valid only while the caller's options live and
// stay unmodified.
const nlohmann::json* publicKeyOptions(const nlohmann::json& options) {
    if (!options.is_object()) return nullptr;
    const auto it = options.find("publicKey");
    if (it == options.end()) return &options;
    return it->is_object() ? &*it : nullptr;
}

// Missing, wrongly typed and empty members all come back as an empty string; callers that need to
// tell them apart cannot use this.
std::string jsonString(const nlohmann::json& value, const char* member) {
    if (!value.is_object()) return {};
    const auto it = value.find(member);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<Bytes> jsonBytes(const nlohmann::json& value, const char* member) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(member);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return base64UrlDecode(it->get_ref<const std::string&>());
}

// A missing or null list is simply empty, but one bad entry fails the whole list, so a malformed
// credential id is reported and not silently dropped.
Result<std::vector<Bytes>> credentialIdList(const nlohmann::json& options, const char* member) {
    std::vector<Bytes> ids;
    const auto it = options.find(member);
    if (it == options.end() || it->is_null()) return ids;
    if (!it->is_array()) return fail(passkeyOptionsError(member));
    for (const auto& entry : *it) {
        if (!entry.is_object()) return fail(passkeyOptionsError(member));
        auto id = jsonBytes(entry, "id");
        if (!id || id->empty()) return fail(passkeyOptionsError(std::string(member) + ".id"));
        ids.push_back(std::move(*id));
    }
    return ids;
}

// Clamping happens in 64 bits before the cast, so a huge value ends at 600000 without wrapping;
// 5000 becomes 15000. A fractional number such as 60000.5 is not an integer and gets the default.
std::int32_t ceremonyTimeoutMs(const nlohmann::json& options) {
    const auto it = options.find("timeout");
    if (it == options.end() || !it->is_number_integer()) return 120000;
    // JSON text reads every non-negative integer as unsigned, so both forms take the
    // same floor and ceiling.
    if (it->is_number_unsigned())
        return static_cast<std::int32_t>(std::clamp<std::uint64_t>(it->get<std::uint64_t>(), 15000, 600000));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 15000, 600000));
}

Result<platform::PasskeyGetOptions> readRequestOptions(const nlohmann::json& options, const std::string& originText) {
    const nlohmann::json* pk = publicKeyOptions(options);
    if (!pk) return fail(passkeyOptionsError("publicKey"));
    auto origin = checkedOrigin(originText);
    if (!origin) return fail(origin.error());
    auto challenge = challengeOf(*pk);
    if (!challenge) return fail(challenge.error());

    platform::PasskeyGetOptions out;
    const std::string host = rpIdFromOrigin(*origin);
    out.rpId = jsonString(*pk, "rpId");
    // The fallback also covers an "rpId" that is not a string. The chosen id is still checked
    // against the host below, so both routes meet the same rule.
    if (out.rpId.empty()) out.rpId = host;
    if (!rpIdAllowedForHost(out.rpId, host)) return fail(passkeyOptionsError("rpId"));
    auto allow = credentialIdList(*pk, "allowCredentials");
    if (!allow) return fail(allow.error());
    out.allowCredentials = std::move(*allow);
    out.requireUserVerification = wantsUserVerification(jsonString(*pk, "userVerification"));
    out.timeoutMs = ceremonyTimeoutMs(*pk);
    out.clientDataJson = buildClientDataJson("webauthn.get", *challenge, *origin);
    return out;
}

Result<platform::PasskeyCreateOptions> readCreationOptions(const nlohmann::json& options,
                                                           const std::string& originText) {
    const nlohmann::json* pk = publicKeyOptions(options);
    if (!pk) return fail(passkeyOptionsError("publicKey"));
    auto origin = checkedOrigin(originText);
    if (!origin) return fail(origin.error());
    auto challenge = challengeOf(*pk);
    if (!challenge) return fail(challenge.error());

    platform::PasskeyCreateOptions out;
    const std::string host = rpIdFromOrigin(*origin);
    if (const auto rp = pk->find("rp"); rp != pk->end() && rp->is_object()) {
        out.rpId = jsonString(*rp, "id");
        out.rpName = jsonString(*rp, "name");
    }
    if (out.rpId.empty()) out.rpId = host;
    if (!rpIdAllowedForHost(out.rpId, host)) return fail(passkeyOptionsError("rp.id"));

    const auto user = pk->find("user");
    if (user == pk->end() || !user->is_object()) return fail(passkeyOptionsError("user"));
    auto userId = jsonBytes(*user, "id");
    // The user id must decode to 1 to 64 bytes, the size range WebAuthn sets for a user handle.
    if (!userId || userId->empty() || userId->size() > 64) return fail(passkeyOptionsError("user.id"));
    out.userId = std::move(*userId);
    out.userName = jsonString(*user, "name");
    out.userDisplayName = jsonString(*user, "displayName");

    if (const auto params = pk->find("pubKeyCredParams"); params != pk->end() && params->is_array()) {
        for (const auto& entry : *params) {
            // Entries of another type or without a usable "alg" are skipped, so one unknown entry
            // does not spoil the list. Server order is kept, and the request fails only if nothing
            // remains.
            if (!entry.is_object() || jsonString(entry, "type") != "public-key") continue;
            if (auto alg = integerMember(entry, "alg")) out.algorithms.push_back(*alg);
        }
    }
    if (out.algorithms.empty()) return fail(passkeyOptionsError("pubKeyCredParams"));

    auto exclude = credentialIdList(*pk, "excludeCredentials");
    if (!exclude) return fail(exclude.error());
    out.excludeCredentials = std::move(*exclude);

    // These defaults hold when "authenticatorSelection" is absent or not an object; when it is
    // present, all three are worked out again from its members.
    std::string verification = "required";
    out.requireResidentKey = true;
    out.preferPlatform = true;
    if (const auto sel = pk->find("authenticatorSelection"); sel != pk->end() && sel->is_object()) {
        const std::string residentKey = jsonString(*sel, "residentKey");
        const auto legacy = sel->find("requireResidentKey");
        const bool legacyRequired = legacy != sel->end() && legacy->is_boolean() && legacy->get<bool>();
        // "preferred" and a missing word both count as required. Only another word, such as
        // "discouraged", turns this off, and then only if the older boolean member is not true.
        out.requireResidentKey =
            residentKey == "required" || residentKey == "preferred" || residentKey.empty() || legacyRequired;
        verification = jsonString(*sel, "userVerification");
        out.preferPlatform = jsonString(*sel, "authenticatorAttachment") != "cross-platform";
    }
    out.requireUserVerification = wantsUserVerification(verification);
    out.timeoutMs = ceremonyTimeoutMs(*pk);
    out.clientDataJson = buildClientDataJson("webauthn.create", *challenge, *origin);
    return out;
}

namespace {

// Any other word, the empty one included, leaves the member out of the JSON.
void addAttachment(nlohmann::json& credential, const std::string& attachment) {
    if (attachment == "platform" || attachment == "cross-platform") credential["authenticatorAttachment"] = attachment;
}

} // namespace

// Takes the same clientDataJson the ceremony ran with: the signature covers its hash, so text that
// was rebuilt with even one different byte would fail verification on the server.
nlohmann::json assertionCredentialJson(const platform::PasskeyAssertion& assertion, const std::string& clientDataJson) {
    const std::string id = base64UrlEncode(assertion.credentialId);
    nlohmann::json response = {{"clientDataJSON", base64UrlEncode(asBytes(clientDataJson))},
                               {"authenticatorData", base64UrlEncode(assertion.authenticatorData)},
                               {"signature", base64UrlEncode(assertion.signature)}};
    // The member is left out when the authenticator returned no user handle, so the server does
    // not receive an empty string as one.
    if (!assertion.userHandle.empty()) response["userHandle"] = base64UrlEncode(assertion.userHandle);
    nlohmann::json credential = {{"id", id},
                                 {"rawId", id},
                                 {"type", "public-key"},
                                 {"response", std::move(response)},
                                 {"clientExtensionResults", nlohmann::json::object()}};
    addAttachment(credential, assertion.authenticatorAttachment);
    return credential;
}

// Shares the outer shape of assertionCredentialJson, but the response carries the attestation
// object in place of authenticator data and signature, and "transports" only when some are known.
nlohmann::json attestationCredentialJson(const platform::PasskeyAttestation& attestation,
                                         const std::string& clientDataJson) {
    const std::string id = base64UrlEncode(attestation.credentialId);
    nlohmann::json response = {{"clientDataJSON", base64UrlEncode(asBytes(clientDataJson))},
                               {"attestationObject", base64UrlEncode(attestation.attestationObject)}};
    if (!attestation.transports.empty()) response["transports"] = attestation.transports;
    nlohmann::json credential = {{"id", id},
                                 {"rawId", id},
                                 {"type", "public-key"},
                                 {"response", std::move(response)},
                                 {"clientExtensionResults", nlohmann::json::object()}};
    addAttachment(credential, attestation.authenticatorAttachment);
    return credential;
}

} // namespace zg::services
