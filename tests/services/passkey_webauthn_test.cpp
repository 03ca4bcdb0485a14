/*
 * Checks the functions that turn a server's passkey options into authenticator requests and
 * authenticator results into the JSON sent back. They go from the small parts, base64url text,
 * origins and relying party ids, over the client data text and the timeout, to the readers for
 * whole option objects that build on them. Most tests are tables of input and expected output, and
 * the refusal tables name the option member that the error must report. Two helpers build valid
 * options, so a case states only what it changes. Nothing here needs a server, an authenticator or
 * a thread.
 */
#include "services/passkey_webauthn.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using zg::Bytes;
using namespace zg::services;

// Makes n equal bytes, for cases where only the length counts.
Bytes bytes(std::size_t n, std::uint8_t fill = 0xAB) { return Bytes(n, fill); }
std::string b64(const Bytes& b) { return base64UrlEncode(b); }

// Two bytes FB FF are 16 bits, filled up with zeros to 18: 111110 111111 111100, or 62, 63, 60,
// which the URL alphabet writes as "-_8". The ordinary alphabet would give "+/8", and the decoder
// refuses that.
TEST(PasskeyEncoding, Base64UrlIsUnpaddedOutAndStrictIn) {
    EXPECT_EQ(base64UrlEncode(Bytes{}), "");
    EXPECT_EQ(base64UrlEncode(Bytes{0xFB, 0xFF}), "-_8");
    EXPECT_EQ(base64UrlEncode(Bytes{'a'}), "YQ");
    EXPECT_EQ(base64UrlDecode("-_8"), (Bytes{0xFB, 0xFF}));
    EXPECT_EQ(base64UrlDecode("-_8="), (Bytes{0xFB, 0xFF})) << "padding accepted";
    EXPECT_EQ(base64UrlDecode(""), Bytes{});
    EXPECT_FALSE(base64UrlDecode("+/8"));
    // Four characters carry three bytes, and the fifth adds only 6 bits, too few for another byte,
    // so no input encodes to this length.
    EXPECT_FALSE(base64UrlDecode("abcde")) << "length 1 mod 4";
    EXPECT_FALSE(base64UrlDecode("ab$d"));
}

TEST(PasskeyOrigin, OriginKeepsSchemeHostAndNonDefaultPort) {
    // An empty string means that the URL gives no usable origin: user information, a scheme other
    // than http or https, no scheme at all, or no host. Scheme and host come out in lower case;
    // path, query and fragment are cut off. A port is dropped when it is empty or the scheme's
    // default, such as 443 for https.
    const std::pair<const char*, const char*> cases[] = {
        {"https://API.Example.com", "https://api.example.com"},
        {"HTTPS://api.example.com:443/v1/", "https://api.example.com"},
        {"https://api.example.com:8443/", "https://api.example.com:8443"},
        {"http://localhost:80", "http://localhost"},
        {"http://127.0.0.1:8080?x#y", "http://127.0.0.1:8080"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://[::1]", "http://[::1]"},
        {"https://host:", "https://host"},
        {"https://user@host", ""},
        {"ftp://host", ""},
        {"host/path", ""},
        {"https:///path", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(originFromUrl(url), origin) << url;
    EXPECT_EQ(rpIdFromOrigin("https://api.example.com:8443"), "api.example.com");
    // The colons inside an IPv6 address must not be taken for the start of the port, so the
    // brackets stay part of the id.
    EXPECT_EQ(rpIdFromOrigin("http://[::1]:8080"), "[::1]");
    EXPECT_EQ(rpIdFromOrigin("http://localhost"), "localhost");
}

TEST(PasskeyOrigin, RelyingPartyMustBeTheHostOrARegistrableSuffix) {
    struct Case {
        const char* rpId;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"api.zenvar.games", "api.zenvar.games", true},
        {"zenvar.games", "api.zenvar.games", true},
        {"ZENVAR.games", "api.zenvar.games", true},
        {"games", "api.zenvar.games", false},           // a public suffix
        {"co.uk", "login.example.co.uk", false},
        {"example.co.uk", "login.example.co.uk", true},
        {"github.io", "team.github.io", false},
        {"other.games", "api.zenvar.games", false},
        {"envar.games", "api.zenvar.games", false},     // not at a label boundary
        {"login.zenvar.games", "zenvar.games", false},  // longer than the host
        {"localhost", "localhost", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"0.0.1", "127.0.0.1", false},
        {"[::1]", "[::1]", true},
        {"", "localhost", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rpIdAllowedForHost(c.rpId, c.host), c.allowed) << c.rpId << " @ " << c.host;
}

// The authenticator signs a hash of this text, so the exact bytes count. The challenge FB FF 00
// gives 111110 111111 111100 000000, written "-_8A".
TEST(PasskeyClientData, ExactTextWithEscapes) {
    const Bytes challenge = {0xFB, 0xFF, 0x00};
    EXPECT_EQ(buildClientDataJson("webauthn.get", challenge, "https://api.example.com"),
              R"({"type":"webauthn.get","challenge":"-_8A","origin":"https://api.example.com","crossOrigin":false})");
    EXPECT_EQ(buildClientDataJson("t\"\\\n\x01\xC3\xA9", Bytes{}, "o"),
              "{\"type\":\"t\\\"\\\\\\n\\u0001\xC3\xA9\",\"challenge\":\"\",\"origin\":\"o\",\"crossOrigin\":false}");
}

// Integers are held between 15000 and 600000. A missing value, text, or a floating-point number
// gives 120000, even for 60000.0. The value 1 << 40 doesn't fit in 32 bits, so the limit has to be
// applied before the number is narrowed.
TEST(PasskeyOptions, TimeoutIsClampedIntegerMilliseconds) {
    const std::pair<json, std::int32_t> cases[] = {
        {json{{"timeout", 5000}}, 15000},      {json{{"timeout", 3600000}}, 600000}, {json{{"timeout", 60000}}, 60000},
        {json{{"timeout", 60000.0}}, 120000},  {json::object(), 120000},            {json{{"timeout", "60000"}}, 120000},
        {json{{"timeout", -5}}, 15000},        {json{{"timeout", 1ull << 40}}, 600000},
    };
    for (const auto& [options, ms] : cases) EXPECT_EQ(ceremonyTimeoutMs(options), ms) << options.dump();
}

// What the server's answer gives: parsed text holds every non-negative integer as an
// unsigned number, which must meet the same floor as a signed one.
TEST(PasskeyOptions, TimeoutFromJsonTextMeetsTheSameBounds) {
    // 1e4 is parsed as a floating-point number and gives the default, although its value is whole.
    // The largest case is 2^64 - 1, which read as a signed number would be -1 and end at the floor
    // instead of the ceiling.
    const std::pair<const char*, std::int32_t> cases[] = {
        {R"({"timeout":5000})", 15000},   {R"({"timeout":0})", 15000},          {R"({"timeout":14999})", 15000},
        {R"({"timeout":15000})", 15000},  {R"({"timeout":60000})", 60000},      {R"({"timeout":600001})", 600000},
        {R"({"timeout":-1})", 15000},     {R"({"timeout":1e4})", 120000},       {R"({"timeout":18446744073709551615})", 600000},
    };
    for (const auto& [text, ms] : cases) {
        const json options = json::parse(text);
        EXPECT_EQ(ceremonyTimeoutMs(options), ms) << text;
        // The same timeout goes through both readers, to show that they apply these bounds too.
        // The members added here are just what they require; without "rp" the id comes from the
        // origin's host.
        json pk = options;
        pk["challenge"] = b64(bytes(16));
        pk["user"] = {{"id", b64({7})}, {"name", "ada"}};
        pk["pubKeyCredParams"] = {{{"type", "public-key"}, {"alg", -7}}};
        auto get = readRequestOptions(pk, "https://api.example.com");
        auto create = readCreationOptions(pk, "https://api.example.com");
        ASSERT_TRUE(get && create) << text;
        EXPECT_EQ(get->timeoutMs, ms) << text;
        EXPECT_EQ(create->timeoutMs, ms) << text;
    }
}

// Smallest valid sign-in options. The 16-byte challenge is the shortest accepted, as 15 bytes are
// refused below. Members in extra are added or replace those present.
json requestOptions(json extra = json::object()) {
    json pk = {{"challenge", b64(bytes(16))}};
    pk.update(extra);
    return pk;
}

TEST(PasskeyOptions, RequestOptionsReadTheSameWrappedOrNot) {
    const std::string origin = "http://127.0.0.1:8080";
    // Neither rpId, timeout nor userVerification is given, so the checks below show the defaults:
    // the origin's host without its port, 120000 ms, and verification required.
    json pk = requestOptions({{"allowCredentials", {{{"type", "public-key"}, {"id", b64({1, 2, 3})}}}}});
    auto direct = readRequestOptions(pk, origin);
    auto wrapped = readRequestOptions(json{{"publicKey", pk}}, origin);
    ASSERT_TRUE(direct) << direct.error().message;
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(direct->rpId, "127.0.0.1");
    EXPECT_EQ(direct->allowCredentials, (std::vector<Bytes>{{1, 2, 3}}));
    EXPECT_TRUE(direct->requireUserVerification);
    EXPECT_EQ(direct->timeoutMs, 120000);
    EXPECT_EQ(direct->clientDataJson, wrapped->clientDataJson);
    EXPECT_EQ(json::parse(direct->clientDataJson)["type"], "webauthn.get");
    EXPECT_EQ(direct->window, nullptr);

    // Only "discouraged" turns verification off. "preferred" counts as required, and so does a
    // word the reader doesn't know, such as the empty one.
    const std::pair<const char*, bool> words[] = {{"required", true}, {"preferred", true}, {"", true}, {"discouraged", false}};
    for (const auto& [word, wanted] : words)
        EXPECT_EQ(readRequestOptions(requestOptions({{"userVerification", word}}), origin)->requireUserVerification, wanted);
}

TEST(PasskeyOptions, RequestOptionsRefusals) {
    const std::string origin = "https://api.zenvar.games";
    struct Case {
        json options;
        std::string origin;
        // The member the error must name.
        std::string member;
    };
    // The origin has to be in its final form already, so even a trailing slash is refused. The
    // second challenge has the right length, 22 characters for 16 bytes, and fails only because of
    // its "+" and "/". An allowCredentials entry with an empty id refuses the whole request
    // instead of being skipped.
    const Case cases[] = {
        {json::array(), origin, "publicKey"},
        {json{{"publicKey", "x"}}, origin, "publicKey"},
        {requestOptions(), "https://user@api.zenvar.games", "origin"},
        {requestOptions(), "ftp://api.zenvar.games", "origin"},
        {requestOptions(), "https://api.zenvar.games/", "origin"},
        {json{{"challenge", b64(bytes(15))}}, origin, "challenge"},
        {json{{"challenge", "q+/wq+/wq+/wq+/wq+/wqw"}}, origin, "challenge"},
        {requestOptions({{"allowCredentials", "x"}}), origin, "allowCredentials"},
        {requestOptions({{"allowCredentials", {1}}}), origin, "allowCredentials"},
        {requestOptions({{"allowCredentials", {{{"id", ""}}}}}), origin, "allowCredentials.id"},
        {requestOptions({{"rpId", "evil.example"}}), origin, "rpId"},
        {requestOptions({{"rpId", "games"}}), origin, "rpId"},
    };
    for (const auto& c : cases) {
        auto result = readRequestOptions(c.options, c.origin);
        ASSERT_FALSE(result) << c.options.dump();
        EXPECT_EQ(result.error(), passkeyOptionsError(c.member)) << c.options.dump();
    }
    // Padding is accepted on the way in, but the challenge is written anew from its decoded bytes,
    // so the client data has none.
    auto padded = readRequestOptions(json{{"challenge", b64(bytes(16)) + "=="}, {"rpId", "zenvar.games"}}, origin);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->rpId, "zenvar.games");
    EXPECT_EQ(padded->clientDataJson.find('='), std::string::npos) << "challenge written unpadded";
    // An empty list is valid and, like a missing one, names no credential.
    EXPECT_TRUE(readRequestOptions(requestOptions({{"allowCredentials", json::array()}}), origin)->allowCredentials.empty());
}

// Valid registration options, changed member by member: a null in extra removes the member, and
// another value replaces it whole. Giving "rp" with only an id therefore loses the name as well.
json creationOptions(json extra = json::object()) {
    json pk = {{"challenge", b64(bytes(32))},
               {"rp", {{"id", "127.0.0.1"}, {"name", "Zenvar"}}},
               {"user", {{"id", b64(bytes(8, 7))}, {"name", "ann"}, {"displayName", "Ann"}}},
               {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}, {{"type", "public-key"}, {"alg", -257}}}}};
    for (auto& [k, v] : extra.items()) {
        if (v.is_null())
            pk.erase(k);
        else
            pk[k] = v;
    }
    return pk;
}

TEST(PasskeyOptions, CreationOptionsDefaultsAndSelection) {
    const std::string origin = "http://127.0.0.1:8080";
    auto plain = readCreationOptions(creationOptions(), origin);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->rpId, "127.0.0.1");
    EXPECT_EQ(plain->rpName, "Zenvar");
    EXPECT_EQ(plain->userId, bytes(8, 7));
    EXPECT_EQ(plain->userName, "ann");
    EXPECT_EQ(plain->userDisplayName, "Ann");
    EXPECT_EQ(plain->algorithms, (std::vector<std::int32_t>{-7, -257}));
    EXPECT_TRUE(plain->requireResidentKey);
    EXPECT_TRUE(plain->requireUserVerification);
    EXPECT_TRUE(plain->preferPlatform);
    EXPECT_EQ(json::parse(plain->clientDataJson)["type"], "webauthn.create");

    struct Selection {
        json selection;
        bool resident, verification, platform;
    };
    // Resident key and verification are on unless discouraged. A requireResidentKey of true wins
    // over "discouraged", but only as a real boolean; the text "true" is ignored. Of the
    // attachments tried, only "cross-platform" turns off the preference for the platform's own
    // authenticator.
    const Selection selections[] = {
        {json::object(), true, true, true},
        {{{"residentKey", "discouraged"}}, false, true, true},
        {{{"residentKey", "discouraged"}, {"requireResidentKey", true}}, true, true, true},
        {{{"residentKey", "discouraged"}, {"requireResidentKey", "true"}}, false, true, true},
        {{{"userVerification", "discouraged"}}, true, false, true},
        {{{"authenticatorAttachment", "cross-platform"}}, true, true, false},
        {{{"authenticatorAttachment", "platform"}}, true, true, true},
    };
    for (const auto& s : selections) {
        auto read = readCreationOptions(creationOptions({{"authenticatorSelection", s.selection}}), origin);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->requireResidentKey, s.resident) << s.selection.dump();
        EXPECT_EQ(read->requireUserVerification, s.verification) << s.selection.dump();
        EXPECT_EQ(read->preferPlatform, s.platform) << s.selection.dump();
    }

    // The null removes "rp": the id then falls back to the origin's host and the name stays empty.
    auto noRp = readCreationOptions(creationOptions({{"rp", nullptr}}), origin);
    ASSERT_TRUE(noRp);
    EXPECT_EQ(noRp->rpId, "127.0.0.1");
    EXPECT_EQ(noRp->rpName, "");
    // Entries that can't be used are skipped without an error: another type, the floating-point
    // -7.0 and the text "-7". The rest keep the server's order, and duplicates stay, so two
    // entries of -257 come out as two.
    auto mixed = readCreationOptions(
        creationOptions({{"pubKeyCredParams", {{{"type", "other"}, {"alg", -8}}, {{"type", "public-key"}, {"alg", -7.0}},
                                               {{"type", "public-key"}, {"alg", "-7"}}, {{"type", "public-key"}, {"alg", -257}},
                                               {{"type", "public-key"}, {"alg", -257}}}}}),
        origin);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->algorithms, (std::vector<std::int32_t>{-257, -257}));
    // 64 bytes is the longest user id accepted; 65 are refused below. It also shows that the
    // user's names may be missing.
    EXPECT_EQ(readCreationOptions(creationOptions({{"user", {{"id", b64(bytes(64))}}}}), origin)->userId.size(), 64u);
}

TEST(PasskeyOptions, CreationOptionsRefusals) {
    const std::string origin = "http://127.0.0.1:8080";
    // Skipping unusable algorithms has a limit: if none is left, or the list is missing, the
    // options are refused. Errors inside a member name it with a dot, such as "user.id", while a
    // member that is missing or has the wrong type is named alone.
    const std::pair<json, std::string> cases[] = {
        {json{{"publicKey", json::array()}}, "publicKey"},
        {creationOptions({{"challenge", b64(bytes(15))}}), "challenge"},
        {creationOptions({{"user", nullptr}}), "user"},
        {creationOptions({{"user", {{"id", b64(bytes(65))}}}}), "user.id"},
        {creationOptions({{"user", {{"id", ""}}}}), "user.id"},
        {creationOptions({{"user", {{"id", "a+b/"}}}}), "user.id"},
        {creationOptions({{"pubKeyCredParams", {{{"type", "public-key"}, {"alg", "x"}}}}}), "pubKeyCredParams"},
        {creationOptions({{"pubKeyCredParams", nullptr}}), "pubKeyCredParams"},
        {creationOptions({{"excludeCredentials", {{{"id", "+"}}}}}), "excludeCredentials.id"},
        {creationOptions({{"excludeCredentials", json::object()}}), "excludeCredentials"},
        {creationOptions({{"rp", {{"id", "example.com"}}}}), "rp.id"},
    };
    for (const auto& [options, member] : cases) {
        auto result = readCreationOptions(options, origin);
        ASSERT_FALSE(result) << options.dump();
        EXPECT_EQ(result.error(), passkeyOptionsError(member)) << options.dump();
    }
    EXPECT_EQ(readCreationOptions(creationOptions(), "https://a@b").error(), passkeyOptionsError("origin"));
}

TEST(PasskeyCredentials, JsonFormsOmitEmptyOptionalMembers) {
    zg::platform::PasskeyAssertion assertion;
    assertion.credentialId = {1, 2};
    assertion.authenticatorData = {3};
    assertion.signature = {4};
    json a = assertionCredentialJson(assertion, "{}");
    // Bytes 1, 2 are 000000 010000 001000 in groups of six, or "AQI", and the client data "{}"
    // becomes "e30". The whole object is compared, so an empty userHandle, or an attachment
    // written although none was set, would fail here.
    EXPECT_EQ(a, (json{{"id", "AQI"},
                       {"rawId", "AQI"},
                       {"type", "public-key"},
                       {"response", {{"clientDataJSON", "e30"}, {"authenticatorData", "Aw"}, {"signature", "BA"}}},
                       {"clientExtensionResults", json::object()}}));
    assertion.userHandle = {5};
    assertion.authenticatorAttachment = "platform";
    a = assertionCredentialJson(assertion, "{}");
    EXPECT_EQ(a["response"]["userHandle"], "BQ");
    EXPECT_EQ(a["authenticatorAttachment"], "platform");
    // Only the two words the standard knows, "platform" and "cross-platform", are passed on. "usb"
    // is a transport, so the member is left out instead of being sent with a wrong value.
    assertion.authenticatorAttachment = "usb";
    EXPECT_FALSE(assertionCredentialJson(assertion, "{}").contains("authenticatorAttachment"));

    zg::platform::PasskeyAttestation attestation;
    attestation.credentialId = {1, 2};
    attestation.attestationObject = {9};
    json c = attestationCredentialJson(attestation, "{}");
    // Transports are empty at this point and have to be missing from the response, not present as
    // an empty array.
    EXPECT_EQ(c, (json{{"id", "AQI"},
                       {"rawId", "AQI"},
                       {"type", "public-key"},
                       {"response", {{"clientDataJSON", "e30"}, {"attestationObject", "CQ"}}},
                       {"clientExtensionResults", json::object()}}));
    // Here "usb" is valid, since it is listed as a transport. The list is written in the order the
    // authenticator gave.
    attestation.transports = {"internal", "usb"};
    attestation.authenticatorAttachment = "cross-platform";
    c = attestationCredentialJson(attestation, "{}");
    EXPECT_EQ(c["response"]["transports"], (json{"internal", "usb"}));
    EXPECT_EQ(c["authenticatorAttachment"], "cross-platform");
}

} // namespace
