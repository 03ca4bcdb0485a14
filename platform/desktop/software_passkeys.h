#pragma once
// An in-memory authenticator behind the Passkeys interface: ES256 keys made with
// OpenSSL, "none" attestation, authenticator data in CBOR. It lets the passkey
// ceremonies run end to end against a real server without a hardware or system
// authenticator (tests, demo builds). Credentials live only as long as the object.
#include "platform/passkeys.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zg::platform::desktop {

struct SoftwarePasskeyOptions {
    bool userVerified = true;   // sets the UV flag in the authenticator data
    // Ceremonies wait until cancel() or the ceremony time-out instead of answering,
    // as a system dialog the user never closes would.
    bool waitForCancel = false;
    // Ceremonies answer at once as a user who closed the dialog.
    bool decline = false;
};

struct SoftwareCredential {
    std::string rpId;
    std::vector<std::uint8_t> credentialId;
    std::vector<std::uint8_t> userHandle;
    std::string userName;
    std::vector<std::uint8_t> cosePublicKey; // COSE_Key as in the attested credential data
    std::vector<std::uint8_t> publicKeyDer;  // the same key as SubjectPublicKeyInfo DER
    std::uint32_t signCount = 0;
};

class SoftwarePasskeys final : public Passkeys {
public:
    explicit SoftwarePasskeys(SoftwarePasskeyOptions options = {});
    ~SoftwarePasskeys() override;
    SoftwarePasskeys(const SoftwarePasskeys&) = delete;
    SoftwarePasskeys& operator=(const SoftwarePasskeys&) = delete;

    bool supported() const override;
    // Only ES256 (-7) is offered. Every credential is discoverable.
    std::expected<PasskeyAttestation, zg::Error> create(const PasskeyCreateOptions& options) override;
    // With an empty allow list the newest credential for the relying party answers.
    std::expected<PasskeyAssertion, zg::Error> get(const PasskeyGetOptions& options) override;
    void cancel() override;

    void setOptions(const SoftwarePasskeyOptions& options);
    std::vector<SoftwareCredential> credentials() const;
    // True while a create or get call is blocked waiting (waitForCancel).
    bool ceremonyWaiting() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<SoftwarePasskeys> makeSoftwarePasskeys(SoftwarePasskeyOptions options = {});

} // namespace zg::platform::desktop
