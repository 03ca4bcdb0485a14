/*
 * Carries out passkey registration and sign-in wholly in memory. create() makes a P-256 key pair,
 * keeps it with its record and returns the public half inside an attestation object; get() picks a
 * kept credential and signs the authenticator data together with the hash of the client data. Both
 * pass through Impl::userAccepts first, which answers at once or blocks on a condition variable
 * until cancel() or the time-out. Options, credentials and the waiting flags share one mutex, and
 * the blocking wait gives it up, so other threads can cancel or look at the state meanwhile.
 */
#include "platform/desktop/software_passkeys.h"

#include "core/random.h"
#include "core/sha256.h"
#include "platform/desktop/cbor_writer.h"
#include "platform/desktop/passkey_errors.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zg::platform::desktop {

namespace {

constexpr std::int32_t kEs256 = -7;
// Bits of the flags byte. With user verification on, create() sends 0x01 | 0x04 | 0x40 = 0x45 and
// get() sends 0x05, since an assertion carries no key data.
constexpr std::uint8_t kUserPresent = 0x01;
constexpr std::uint8_t kUserVerified = 0x04;
constexpr std::uint8_t kAttestedData = 0x40;
constexpr std::size_t kMaxUserHandle = 64;
// The shortest wait for a blocked ceremony: a caller's time-out of 0 or 500 still waits 10000 ms.
constexpr std::int32_t kMinTimeoutMs = 10000;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// The key pair stays beside the record, not in it, so credentials() can copy records out without
// the private key.
struct Credential {
    SoftwareCredential record;
    std::shared_ptr<EVP_PKEY> key;
};

// Writes the lowest `bytes` bytes of the value, highest first: 32 in two bytes takes shift 8, then
// 0, and gives 00 20. Higher bits are dropped.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The 37 bytes that start both kinds of authenticator data: 32 of hash, 1 of flags, 4 of counter.
// get() uses them as they are; create() appends the credential to them.
std::vector<std::uint8_t> authenticatorDataHead(const std::string& rpId, std::uint8_t flags, std::uint32_t counter) {
    zg::Sha256Digest rpHash = zg::sha256(zg::asBytes(rpId));
    std::vector<std::uint8_t> data(rpHash.begin(), rpHash.end());
    data.push_back(flags);
    appendBigEndian(data, counter, 4);
    return data;
}

bool coordinate(EVP_PKEY* key, const char* name, std::vector<std::uint8_t>& out) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return false;
    out.assign(32, 0);
    // A big number drops its leading zeros, but a COSE coordinate has a fixed width. One with 31
    // significant bytes is written as a zero byte and then those 31.
    bool ok = BN_bn2binpad(value, out.data(), 32) == 32;
    BN_free(value);
    return ok;
}

// COSE_Key of an ES256 public key: {1: 2 (EC2), 3: -7, -1: 1 (P-256), -2: x, -3: y}.
bool coseKey(EVP_PKEY* key, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> x, y;
    if (!coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X, x) || !coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y, y)) return false;
    CborWriter cbor;
    // The map announces five pairs, so exactly ten items must follow, each key before its value.
    cbor.map(5);
    cbor.integer(1);
    cbor.integer(2);
    cbor.integer(3);
    cbor.integer(kEs256);
    cbor.integer(-1);
    cbor.integer(1);
    cbor.integer(-2);
    cbor.bytes(x);
    cbor.integer(-3);
    cbor.bytes(y);
    out = cbor.take();
    return true;
}

bool publicKeyDer(EVP_PKEY* key, std::vector<std::uint8_t>& out) {
    int size = i2d_PUBKEY(key, nullptr);
    if (size <= 0) return false;
    out.resize(static_cast<std::size_t>(size));
    // i2d_PUBKEY moves the pointer it is given past what it wrote, so it gets a copy of the
    // buffer's address. The first call, with null, only measured the size.
    unsigned char* cursor = out.data();
    return i2d_PUBKEY(key, &cursor) == size;
}

bool signEs256(EVP_PKEY* key, const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>& signature) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    std::size_t size = 0;
    // The first EVP_DigestSign has no output buffer and reports the largest size a signature may
    // take.
    bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, nullptr, &size, message.data(), message.size()) == 1;
    if (ok) {
        signature.resize(size);
        ok = EVP_DigestSign(ctx, signature.data(), &size, message.data(), message.size()) == 1;
        // A DER-coded ECDSA signature varies in length, so the buffer is cut down to what was
        // really written.
        signature.resize(size);
    }
    EVP_MD_CTX_free(ctx);
    return ok;
}

} // namespace

struct SoftwarePasskeys::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    SoftwarePasskeyOptions options;
    std::vector<Credential> credentials;
    bool waiting = false;
    bool cancelRequested = false;

    // The dialog's part of a ceremony: answers at once, or blocks like a dialog
    // nobody closes until cancel() or the time-out. False means cancelled.
    bool userAccepts(std::unique_lock<std::mutex>& lock, std::int32_t timeoutMs) {
        // Declining comes before waiting: with both options set, the ceremony is refused without
        // blocking.
        if (options.decline) return false;
        if (!options.waitForCancel) return true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, kMinTimeoutMs));
        waiting = true;
        cancelRequested = false;
        // The wait releases the mutex, without which cancel() could not get in. The predicate
        // ignores stray wake-ups, and the result is not looked at because cancel and time-out both
        // end in false.
        wake.wait_until(lock, deadline, [&] { return cancelRequested; });
        waiting = false;
        cancelRequested = false;
        return false;
    }
};

SoftwarePasskeys::SoftwarePasskeys(SoftwarePasskeyOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
}

SoftwarePasskeys::~SoftwarePasskeys() { cancel(); }

bool SoftwarePasskeys::supported() const { return true; }

std::expected<PasskeyAttestation, zg::Error> SoftwarePasskeys::create(const PasskeyCreateOptions& options) {
    if (options.userId.empty() || options.userId.size() > kMaxUserHandle) return zg::fail(passkeyBadUserHandle());
    std::vector<std::int32_t> algorithms = options.algorithms;
    // An empty list means no preference and gets a default that contains ES256, so the search
    // below succeeds. A list that lacks -7 is refused.
    if (algorithms.empty()) algorithms = {kEs256, -257};
    if (std::find(algorithms.begin(), algorithms.end(), kEs256) == algorithms.end())
        return zg::fail(passkeyNoAlgorithm());

    // userAccepts gives this lock up only in a wait that ends in false. On the path that makes a
    // key, the exclusion check and the final push_back therefore share one unbroken hold.
    std::unique_lock lock(impl_->mutex);
    for (const Credential& held : impl_->credentials) {
        // An excluded id counts only against credentials of the same relying party. The check
        // precedes the dialog, so a duplicate is reported even when options.decline is set.
        if (held.record.rpId != options.rpId) continue;
        for (const auto& excluded : options.excludeCredentials)
            if (excluded == held.record.credentialId) return zg::fail(passkeyExists());
    }
    if (!impl_->userAccepts(lock, options.timeoutMs)) return zg::fail(passkeyCancelled());

    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Credential credential;
    credential.record.rpId = options.rpId;
    credential.record.userHandle = options.userId;
    credential.record.userName = options.userName;
    credential.record.credentialId.resize(32);
    // Each failure here returns before the credential list is touched, and the unique_ptr frees
    // the key.
    if (!key || !coseKey(key.get(), credential.record.cosePublicKey) ||
        !publicKeyDer(key.get(), credential.record.publicKeyDer) ||
        !zg::randomFill(credential.record.credentialId.data(), credential.record.credentialId.size()))
        return zg::fail(passkeyFailed("the authenticator could not make a key"));

    std::uint8_t flags = kUserPresent | kAttestedData | (impl_->options.userVerified ? kUserVerified : 0);
    std::vector<std::uint8_t> authData = authenticatorDataHead(options.rpId, flags, 0);
    authData.insert(authData.end(), 16, 0); // AAGUID: none for a software authenticator
    // The id's length goes before the id as 00 20, because a reader needs it to find where the id
    // ends and the COSE key begins.
    appendBigEndian(authData, credential.record.credentialId.size(), 2);
    authData.insert(authData.end(), credential.record.credentialId.begin(), credential.record.credentialId.end());
    authData.insert(authData.end(), credential.record.cosePublicKey.begin(), credential.record.cosePublicKey.end());

    CborWriter attestation;
    attestation.map(3);
    attestation.text("fmt");
    attestation.text("none");
    attestation.text("attStmt");
    // The "none" format has nothing to state, but its entry must still be there, as an empty map,
    // to make up the three pairs.
    attestation.map(0);
    attestation.text("authData");
    attestation.bytes(authData);

    PasskeyAttestation result;
    result.credentialId = credential.record.credentialId;
    result.attestationObject = attestation.take();
    result.authenticatorAttachment = "platform";
    result.transports = {"internal"};
    credential.key = std::shared_ptr<EVP_PKEY>(key.release(), KeyFree{});
    // New credentials go to the end; get() relies on this order to find the newest.
    impl_->credentials.push_back(std::move(credential));
    return result;
}

std::expected<PasskeyAssertion, zg::Error> SoftwarePasskeys::get(const PasskeyGetOptions& options) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->userAccepts(lock, options.timeoutMs)) return zg::fail(passkeyCancelled());

    Credential* chosen = nullptr;
    // Walks from newest to oldest and stops at the first match. With an allow list of two held
    // ids, the one made later wins, whatever their order in the list.
    for (auto it = impl_->credentials.rbegin(); it != impl_->credentials.rend() && !chosen; ++it) {
        if (it->record.rpId != options.rpId) continue;
        bool allowed = options.allowCredentials.empty() ||
                       std::find(options.allowCredentials.begin(), options.allowCredentials.end(),
                                 it->record.credentialId) != options.allowCredentials.end();
        if (allowed) chosen = &*it;
    }
    if (!chosen) return zg::fail(passkeyNotFound());

    // The counter rises before signing, so the first assertion carries 1, not the 0 sent at
    // registration. A failed signature uses up its number.
    std::uint32_t counter = ++chosen->record.signCount;
    std::uint8_t flags = kUserPresent | (impl_->options.userVerified ? kUserVerified : 0);
    PasskeyAssertion result;
    result.authenticatorData = authenticatorDataHead(options.rpId, flags, counter);
    zg::Sha256Digest clientHash = zg::sha256(zg::asBytes(options.clientDataJson));
    // The signature covers the returned authenticator data and then the client data hash, 37 + 32
    // = 69 bytes. The bytes signed and the bytes returned must stay the same, or the server cannot
    // verify them.
    std::vector<std::uint8_t> signedBytes = result.authenticatorData;
    signedBytes.insert(signedBytes.end(), clientHash.begin(), clientHash.end());
    if (!signEs256(chosen->key.get(), signedBytes, result.signature))
        return zg::fail(passkeyFailed("the authenticator could not sign"));
    result.credentialId = chosen->record.credentialId;
    result.userHandle = chosen->record.userHandle;
    return result;
}

void SoftwarePasskeys::cancel() {
    std::lock_guard lock(impl_->mutex);
    // A cancel with no ceremony waiting is not remembered, so it cannot end the next one.
    if (!impl_->waiting) return;
    impl_->cancelRequested = true;
    impl_->wake.notify_all();
}

void SoftwarePasskeys::setOptions(const SoftwarePasskeyOptions& options) {
    std::lock_guard lock(impl_->mutex);
    // A ceremony already blocked keeps waiting even if waitForCancel is turned off here; its wait
    // looks only at cancelRequested.
    impl_->options = options;
}

std::vector<SoftwareCredential> SoftwarePasskeys::credentials() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<SoftwareCredential> records;
    for (const Credential& credential : impl_->credentials) records.push_back(credential.record);
    return records;
}

bool SoftwarePasskeys::ceremonyWaiting() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->waiting;
}

std::unique_ptr<SoftwarePasskeys> makeSoftwarePasskeys(SoftwarePasskeyOptions options) {
    return std::make_unique<SoftwarePasskeys>(options);
}

} // namespace zg::platform::desktop
