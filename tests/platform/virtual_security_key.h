#pragma once
// A FIDO2 security key in memory, spoken to through libfido2's custom io functions:
// CTAPHID framing (INIT, CBOR, CANCEL) over 64-byte reports, and the CTAP2 commands
// GetInfo, MakeCredential (also as the touch request that picks one of several keys),
// GetAssertion with GetNextAssertion for several discoverable passkeys, and ClientPIN
// (PIN protocol 1: retries, key agreement, PIN token). Keys are ES256 or EdDSA; every
// credential is kept in memory. Each key answers on its own thread, as a device does,
// so a host can listen to several keys at once.
#include "platform/desktop/passkeys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {

enum class KeyTouch {
    Accept,   // the player touches the key at once
    Decline,  // the key answers "operation denied"
    TimeOut,  // the key gives up waiting for a touch
    Wait,     // blocks until touch() or a CTAP cancel
};

struct VirtualKeyOptions {
    std::optional<std::string> pin;  // a PIN is set
    int pinRetries = 8;
    bool builtInVerification = false;  // a fingerprint reader: "uv" without a PIN
    // Refuses every ceremony without verification: "PIN required", or "PIN not set"
    // when the key has none (a key configured to always verify its user).
    bool alwaysVerify = false;
    std::vector<std::int32_t> algorithms = {-7, -8};
    KeyTouch touch = KeyTouch::Accept;
    // Takes every report and answers none, not even the host's opening of the channel:
    // a key that hung.
    bool silent = false;
};

struct VirtualCredential {
    std::string rpId;
    std::vector<std::uint8_t> id;
    std::vector<std::uint8_t> userId;
    std::string userName, userDisplayName;
    std::int32_t algorithm = 0;
    bool resident = false;
    std::uint32_t signCount = 0;
};

class VirtualSecurityKey {
public:
    explicit VirtualSecurityKey(VirtualKeyOptions options = {});
    ~VirtualSecurityKey();
    VirtualSecurityKey(const VirtualSecurityKey&) = delete;
    VirtualSecurityKey& operator=(const VirtualSecurityKey&) = delete;

    // What a passkey layer's finder lists for this key.
    platform::desktop::SecurityKeyEntry entry() const;

    void setTouch(KeyTouch touch);
    // Ends a Wait as a touch would.
    void touch();
    // Blocks until a ceremony waits for a touch (no clock: woken by the key itself).
    void awaitWaitingForTouch();

    int pinRetries() const;
    void setPinRetries(int retries);
    std::vector<VirtualCredential> credentials() const;
    // CTAP2 commands received, by command byte (0x01 MakeCredential, 0x02 GetAssertion,
    // 0x04 GetInfo, 0x06 ClientPIN, 0x08 GetNextAssertion).
    int commandCount(std::uint8_t command) const;
    // Whether a PIN token the key issued came with the last MakeCredential/GetAssertion.
    bool lastRequestCarriedPin() const;
    // Touch requests (the host asking which key the player wants) and how many of them
    // a CTAP cancel ended.
    int touchRequests() const;
    int cancelledWaits() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace zg::test
