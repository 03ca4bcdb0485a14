/*
 * Tests the passkey layer for security keys with none plugged in, and the software authenticator
 * through registration, sign-in, refusals and cancelling. The tests play the relying party:
 * `parseAttestation` decodes the attestation object, takes the credential id and public key out of
 * the authenticator data, and `verifies` checks later assertions with that key. Authenticator data
 * is read by fixed offsets: the relying party hash in bytes 0 to 31, flags at 32, a counter at 33
 * to 36, and after a registration the id length at 53 and the credential id from 55.
 */
#include "platform/desktop/passkeys.h"
#include "platform/desktop/software_passkeys.h"

#include "core/sha256.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <thread>
#include <variant>

using namespace zg::platform;
using namespace zg::platform::desktop;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Just enough CBOR to read what an authenticator returns: integers, byte and
// text strings, maps. Anything else fails the test.
struct Cbor;
using CborMap = std::vector<std::pair<Cbor, Cbor>>;
// One decoded value, whose type is the variant's active alternative. Maps keep their entries in
// encoded order, so `find` returns the first match if a key is repeated.
struct Cbor {
    std::variant<std::int64_t, Bytes, std::string, CborMap> value;
    // The pointer leads into this map and is valid only while the map lives. A missing key fails
    // the test and gives null; calling this on a value that isn't a map throws from `std::get`.
    const Cbor* find(const Cbor& key) const {
        for (const auto& [k, v] : std::get<CborMap>(value)) {
            // The integer 1 and the text "1" are different keys. Equal indexes also make sure that
            // the `std::get` calls below ask the searched key for the type it holds.
            if (k.value.index() != key.value.index()) continue;
            if (auto* n = std::get_if<std::int64_t>(&k.value); n && *n == std::get<std::int64_t>(key.value)) return &v;
            if (auto* t = std::get_if<std::string>(&k.value); t && *t == std::get<std::string>(key.value)) return &v;
        }
        ADD_FAILURE() << "CBOR map key missing";
        return nullptr;
    }
};

struct CborReader {
    // A reference, so the buffer has to outlive the reader.
    const Bytes& data;
    std::size_t at = 0;

    // Decodes the number that follows from a head byte's low five bits. Below 24 they are the
    // number itself; 24 to 27 say that 1, 2, 4 or 8 big-endian bytes hold it. For 0x19 0x01 0x00
    // the info is 25, two bytes are read, and the result is 256.
    std::uint64_t argument(std::uint8_t info) {
        if (info < 24) return info;
        int width = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : 8;
        std::uint64_t v = 0;
        // `at()` throws at the end of the data, so a number that is cut short ends the test
        // instead of reading on.
        for (int i = 0; i < width; ++i) v = (v << 8) | data.at(at++);
        return v;
    }
    Cbor item() {
        // The top three bits are the major type and the low five go to `argument`. 0xa3 gives
        // major 5 and n = 3: a map of three entries.
        std::uint8_t head = data.at(at++);
        std::uint8_t major = head >> 5;
        std::uint64_t n = argument(head & 0x1f);
        switch (major) {
        case 0: return {static_cast<std::int64_t>(n)};
        // Negative integers are stored as -1 - n: head byte 0x26 is major 1 with n = 6, which
        // gives -7.
        case 1: return {-1 - static_cast<std::int64_t>(n)};
        case 2: {
            Bytes b(data.begin() + at, data.begin() + at + n);
            at += n;
            return {b};
        }
        case 3: {
            std::string s(data.begin() + at, data.begin() + at + n);
            at += n;
            return {s};
        }
        case 5: {
            CborMap map;
            for (std::uint64_t i = 0; i < n; ++i) {
                // Both calls move `at`, so key and value are read in separate statements; as two
                // arguments of one call their order would not be fixed.
                Cbor key = item();
                Cbor value = item();
                map.emplace_back(std::move(key), std::move(value));
            }
            return {map};
        }
        }
        // Arrays, tags and simple values end up here. The failure is recorded and an integer 0
        // returned, so decoding goes on in a test that has already failed.
        ADD_FAILURE() << "unexpected CBOR major type " << int(major);
        return {};
    }
};

// `consumed` is counted from `offset` and not from the start of the data, so callers can add it to
// the offset to find where the item ends.
Cbor readCbor(const Bytes& data, std::size_t& consumed, std::size_t offset = 0) {
    CborReader reader{data, offset};
    Cbor item = reader.item();
    consumed = reader.at - offset;
    return item;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// An EC P-256 public key from the COSE_Key's x and y, as a relying party builds it.
KeyPtr keyFromCose(const Cbor& cose) {
    // In a COSE elliptic curve key, label -2 holds the x coordinate and -3 the y coordinate.
    const Bytes& x = std::get<Bytes>(cose.find({std::int64_t{-2}})->value);
    const Bytes& y = std::get<Bytes>(cose.find({std::int64_t{-3}})->value);
    // 0x04 marks an uncompressed point: the two coordinates follow in full, which makes 65 bytes
    // for P-256.
    Bytes point = {0x04};
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    // The builder keeps only a pointer to these bytes until `OSSL_PARAM_BLD_to_param` runs, so
    // `point` must stay alive and unchanged until then.
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    // Starts as null so that `EVP_PKEY_fromdata` allocates the key; the returned KeyPtr then owns
    // it.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return KeyPtr(key);
}

// The signed message is the authenticator data followed by the SHA-256 of the client data JSON, in
// that order. `EVP_DigestVerify` hashes this message once more, as ES256 asks. A wrong signature
// and a failed setup both give false.
bool verifies(EVP_PKEY* key, const Bytes& authData, const std::string& clientDataJson, const Bytes& signature) {
    zg::Sha256Digest hash = zg::sha256(zg::asBytes(clientDataJson));
    Bytes message = authData;
    message.insert(message.end(), hash.begin(), hash.end());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Big-endian, so bytes 00 00 00 02 give 2. The top byte is made unsigned before its shift, since a
// shift by 24 could reach an int's sign bit. The data must hold at least 37 bytes.
std::uint32_t counterOf(const Bytes& authData) {
    return (std::uint32_t(authData[33]) << 24) | (authData[34] << 16) | (authData[35] << 8) | authData[36];
}

// A request that is accepted as it stands; tests change single fields to provoke a refusal.
PasskeyCreateOptions registration(const std::string& rpId = "games.example") {
    PasskeyCreateOptions options;
    options.rpId = rpId;
    options.rpName = "Zenvar Games";
    options.userId = {1, 2, 3, 4};
    options.userName = "player@example.com";
    options.clientDataJson = R"({"type":"webauthn.create","challenge":"abc","origin":"https://games.example"})";
    // EdDSA, ES256 and RS256. ES256 is not first, so the authenticator has to look past an
    // algorithm it refuses when offered alone.
    options.algorithms = {-8, -7, -257};
    return options;
}

// Has no allow list, so the choice among the relying party's credentials is left to the
// authenticator.
PasskeyGetOptions signIn(const std::string& rpId = "games.example") {
    PasskeyGetOptions options;
    options.rpId = rpId;
    options.clientDataJson = R"({"type":"webauthn.get","challenge":"xyz","origin":"https://games.example"})";
    return options;
}

// What a relying party keeps from a registration. The whole authenticator data stays, because
// later assertions are compared with its hash part.
struct Registered {
    Bytes credentialId;
    Bytes authData;
    KeyPtr key;
};

// Checks with EXPECT throughout, as gtest's ASSERT macros can't be used in a function that returns
// a value.
Registered parseAttestation(const PasskeyAttestation& attestation) {
    std::size_t used = 0;
    Cbor object = readCbor(attestation.attestationObject, used);
    // Bytes left over after the outer map would mean a malformed object.
    EXPECT_EQ(used, attestation.attestationObject.size());
    EXPECT_EQ(std::get<std::string>(object.find({std::string("fmt")})->value), "none");
    EXPECT_TRUE(std::get<CborMap>(object.find({std::string("attStmt")})->value).empty());
    Registered result;
    result.authData = std::get<Bytes>(object.find({std::string("authData")})->value);
    const Bytes& a = result.authData;
    // Two big-endian bytes: 0x00 0x10 means an id of 16 bytes at 55 to 70, with the COSE key
    // starting at 71.
    std::size_t idLength = (std::size_t(a.at(53)) << 8) | a.at(54);
    result.credentialId.assign(a.begin() + 55, a.begin() + 55 + idLength);
    std::size_t coseUsed = 0;
    Cbor cose = readCbor(a, coseUsed, 55 + idLength);
    EXPECT_EQ(55 + idLength + coseUsed, a.size()) << "nothing follows the credential's key";
    EXPECT_EQ(std::get<std::int64_t>(cose.find({std::int64_t{1}})->value), 2);  // EC2
    EXPECT_EQ(std::get<std::int64_t>(cose.find({std::int64_t{3}})->value), -7); // ES256
    EXPECT_EQ(std::get<std::int64_t>(cose.find({std::int64_t{-1}})->value), 1); // P-256
    result.key = keyFromCose(cose);
    EXPECT_TRUE(result.key);
    return result;
}

// Security keys are the authenticators here: the layer is always there, and with no
// key plugged in a ceremony says so instead of waiting.
TEST(PasskeysOnThisDesktop, AreSupportedAndSayPlainlyWhenNoKeyIsPluggedIn) {
    EXPECT_TRUE(makePasskeys()->supported());
    // The callback supplies the list of plugged-in keys, so the outcome does not depend on the
    // machine running the test.
    auto passkeys = makePasskeys([] { return std::vector<SecurityKeyEntry>{}; });
    EXPECT_TRUE(passkeys->supported());
    auto created = passkeys->create(registration());
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), zg::Error(zg::Error::Kind::NotFound, "passkey_no_device",
                                         "No security key was found. Plug in your security key and try again.", 0));
    PasskeyCreateOptions badHandle = registration();
    badHandle.userId.clear();
    EXPECT_EQ(passkeys->create(badHandle).error().message, "invalid passkey user handle")
        << "the user handle is checked before any key is looked for";
    auto got = passkeys->get(signIn());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code, "passkey_no_device");
    passkeys->cancel();
}

TEST(SoftwarePasskeys, RegistrationProducesANoneAttestationWithTheCredentialKey) {
    SoftwarePasskeys passkeys;
    EXPECT_TRUE(passkeys.supported());
    auto created = passkeys.create(registration());
    ASSERT_TRUE(created.has_value()) << created.error().message;
    EXPECT_EQ(created->authenticatorAttachment, "platform");
    EXPECT_EQ(created->transports, std::vector<std::string>{"internal"});

    Registered reg = parseAttestation(*created);
    zg::Sha256Digest rpHash = zg::sha256(zg::asBytes(std::string("games.example")));
    EXPECT_TRUE(std::equal(rpHash.begin(), rpHash.end(), reg.authData.begin()));
    EXPECT_EQ(reg.authData[32], 0x01 | 0x04 | 0x40) << "user present, verified, attested data";
    // The counter starts at 0; the first assertion reports 1.
    EXPECT_EQ(counterOf(reg.authData), 0u);
    // These 16 bytes are the AAGUID, which identifies the authenticator's model.
    EXPECT_EQ(Bytes(reg.authData.begin() + 37, reg.authData.begin() + 53), Bytes(16, 0));
    EXPECT_EQ(reg.credentialId, created->credentialId);
    EXPECT_FALSE(reg.credentialId.empty());

    auto held = passkeys.credentials();
    ASSERT_EQ(held.size(), 1u);
    // `d2i_PUBKEY` moves the pointer it is given past the bytes it read, so it needs a variable of
    // its own.
    const unsigned char* der = held[0].publicKeyDer.data();
    KeyPtr exported(d2i_PUBKEY(nullptr, &der, static_cast<long>(held[0].publicKeyDer.size())));
    ASSERT_TRUE(exported);
    // Compared with 1 because `EVP_PKEY_eq` can also return negative values, which would count as
    // true.
    EXPECT_EQ(EVP_PKEY_eq(exported.get(), reg.key.get()), 1);
    EXPECT_EQ(held[0].userHandle, (Bytes{1, 2, 3, 4}));
}

TEST(SoftwarePasskeys, AssertionsVerifyWithTheRegisteredKey) {
    SoftwarePasskeys passkeys;
    Registered first = parseAttestation(passkeys.create(registration()).value());
    // A second account at the same relying party, so an answer from the wrong credential would be
    // noticed.
    PasskeyCreateOptions secondOptions = registration();
    secondOptions.userId = {9};
    Registered second = parseAttestation(passkeys.create(secondOptions).value());

    PasskeyGetOptions options = signIn();
    options.allowCredentials = {first.credentialId};
    // `round` doubles as the expected counter: 0 at registration, then 1 and 2.
    for (std::uint32_t round = 1; round <= 2; ++round) {
        auto assertion = passkeys.get(options);
        ASSERT_TRUE(assertion.has_value()) << assertion.error().message;
        EXPECT_EQ(assertion->credentialId, first.credentialId);
        EXPECT_EQ(assertion->userHandle, (Bytes{1, 2, 3, 4}));
        // 32 bytes of hash, 1 of flags and 4 of counter: a sign-in attaches no credential data.
        // The size is asserted because the next checks index into these bytes.
        ASSERT_EQ(assertion->authenticatorData.size(), 37u);
        EXPECT_TRUE(std::equal(first.authData.begin(), first.authData.begin() + 32, assertion->authenticatorData.begin()));
        EXPECT_EQ(assertion->authenticatorData[32], 0x01 | 0x04);
        EXPECT_EQ(counterOf(assertion->authenticatorData), round);
        EXPECT_TRUE(verifies(first.key.get(), assertion->authenticatorData, options.clientDataJson, assertion->signature));
        // One added space changes the client data hash, so the same signature must no longer fit.
        EXPECT_FALSE(verifies(first.key.get(), assertion->authenticatorData, options.clientDataJson + " ",
                              assertion->signature));
        EXPECT_FALSE(verifies(second.key.get(), assertion->authenticatorData, options.clientDataJson,
                              assertion->signature));
    }

    // Without an allow list the newest credential of the relying party answers.
    auto any = passkeys.get(signIn());
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(any->credentialId, second.credentialId);
    EXPECT_TRUE(verifies(second.key.get(), any->authenticatorData, signIn().clientDataJson, any->signature));

    passkeys.setOptions({.userVerified = false});
    auto unverified = passkeys.get(signIn());
    ASSERT_TRUE(unverified.has_value());
    // Only the user-present bit is left; 0x04, user verified, is gone.
    EXPECT_EQ(unverified->authenticatorData[32], 0x01);
}

TEST(SoftwarePasskeys, RefusalsCarryTheirCodes) {
    SoftwarePasskeys passkeys;
    struct Case {
        const char* what;
        PasskeyCreateOptions options;
        zg::Error::Kind kind;
        const char* code;
    };
    std::vector<Case> cases;
    cases.push_back({"no user handle", registration(), zg::Error::Kind::InvalidData, "passkey_failed"});
    // Each row begins as a valid request and then has one field spoilt, so that field must be the
    // cause of the refusal.
    cases.back().options.userId.clear();
    cases.push_back({"65-byte handle", registration(), zg::Error::Kind::InvalidData, "passkey_failed"});
    // One byte over the limit; 64 bytes are accepted further down.
    cases.back().options.userId.assign(65, 7);
    cases.push_back({"EdDSA only", registration(), zg::Error::Kind::Unsupported, "passkey_unsupported"});
    cases.back().options.algorithms = {-8};
    cases.push_back({"RS256 only", registration(), zg::Error::Kind::Unsupported, "passkey_unsupported"});
    cases.back().options.algorithms = {-257};
    for (const Case& c : cases) {
        auto result = passkeys.create(c.options);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what;
    }
    EXPECT_EQ(passkeys.create(cases[0].options).error().message, "invalid passkey user handle");
    // A refused registration must leave no credential behind.
    EXPECT_TRUE(passkeys.credentials().empty());

    PasskeyCreateOptions longest = registration();
    longest.userId.assign(64, 7);
    longest.algorithms.clear(); // the default list holds ES256
    auto created = passkeys.create(longest);
    ASSERT_TRUE(created.has_value());

    PasskeyCreateOptions again = registration();
    // The first id matches nothing, so the search has to go on to the second entry.
    again.excludeCredentials = {Bytes{0}, created->credentialId};
    auto exists = passkeys.create(again);
    ASSERT_FALSE(exists.has_value());
    EXPECT_EQ(exists.error().code, "passkey_exists");
    EXPECT_EQ(exists.error().kind, zg::Error::Kind::InvalidData);
    again.rpId = "other.example";
    EXPECT_TRUE(passkeys.create(again).has_value()) << "exclusions are per relying party";

    PasskeyGetOptions unknown = signIn();
    // The relying party does have a credential here, but not one on the allow list.
    unknown.allowCredentials = {Bytes{1, 2, 3}};
    EXPECT_EQ(passkeys.get(unknown).error().code, "passkey_not_found");
    // The other way to find nothing: no allow list, and no credential for this relying party.
    auto elsewhere = passkeys.get(signIn("nowhere.example"));
    ASSERT_FALSE(elsewhere.has_value());
    EXPECT_EQ(elsewhere.error().kind, zg::Error::Kind::NotFound);
    EXPECT_EQ(elsewhere.error().message, "No passkey for Zenvar Games was found on this device.");
}

TEST(SoftwarePasskeys, CancelEndsAWaitingCeremonyAndIsANoOpOtherwise) {
    SoftwarePasskeys passkeys;
    passkeys.cancel(); // nothing runs: nothing changes
    // Made before waiting is switched on, so the sign-in below has a credential and the final
    // count starts from 1.
    ASSERT_TRUE(passkeys.create(registration()).has_value());

    passkeys.setOptions({.waitForCancel = true});
    for (int ceremony = 0; ceremony < 2; ++ceremony) {
        std::atomic<bool> done{false};
        std::optional<zg::Error> error;
        // A waiting ceremony blocks its caller, so it runs on a worker while this thread cancels
        // it.
        std::thread worker([&] {
            if (ceremony == 0) error = passkeys.create(registration()).error();
            else error = passkeys.get(signIn()).error();
            done = true;
        });
        while (!passkeys.ceremonyWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(done.load());
        // Called only after the ceremony was seen waiting: an earlier cancel would have nothing to
        // end, and the worker would then wait on and block the join.
        passkeys.cancel();
        // `error` is not atomic, so it is read only after the join.
        worker.join();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, zg::Error::Kind::Cancelled);
        EXPECT_EQ(error->code, "passkey_cancelled");
        EXPECT_EQ(error->message, "The passkey request was cancelled or timed out.");
    }
    EXPECT_EQ(passkeys.credentials().size(), 1u) << "a cancelled registration keeps nothing";

    // `waitForCancel` is back at its default here, so the refusal comes without a call to
    // `cancel`; it carries the same code as a cancel.
    passkeys.setOptions({.decline = true});
    EXPECT_EQ(passkeys.get(signIn()).error().code, "passkey_cancelled");
}

} // namespace
