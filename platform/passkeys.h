#pragma once
// Registration and sign-in ceremonies of an authenticator, with every byte string
// owned by the records (encoding for the server is the caller's work).
#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zg::platform {

// An authenticator that verifies the user by PIN asks for it through this, on the
// ceremony's thread; the call blocks until the player answers. An empty answer means
// the player declined. The PIN is used for the one ceremony and never kept or logged.
struct PasskeyPinRequest {
    int retriesLeft = -1;        // -1 when the authenticator did not say
    bool afterWrongPin = false;  // the previous answer was refused
};
using PasskeyPinPrompt = std::function<std::optional<std::string>(const PasskeyPinRequest&)>;

// Several keys are plugged in: the ceremony waits for the player to touch the one to
// use. Told on the ceremony's thread, true when the wait begins and false when it ends.
using PasskeyTouchNotice = std::function<void(bool waiting)>;

// One passkey a key holds for the site, as the key names its account (names may be
// empty: a key names accounts only after it verified the player).
struct PasskeyAccount {
    std::vector<std::uint8_t> userHandle;
    std::string name;         // the account name the site registered (an e-mail, a handle)
    std::string displayName;
};
// Which of several passkeys signs in, asked on the ceremony's thread; blocks until the
// player answers. Nothing means the player declined.
using PasskeyAccountChooser = std::function<std::optional<std::size_t>(const std::vector<PasskeyAccount>&)>;

struct PasskeyCreateOptions {
    std::string rpId;
    std::string rpName;                 // empty: rpId is shown
    std::vector<std::uint8_t> userId;   // user handle, 1 to 64 bytes
    std::string userName;
    std::string userDisplayName;        // empty: userName is used
    std::string clientDataJson;         // exact text; the authenticator hashes these bytes
    std::vector<std::int32_t> algorithms; // COSE ids in the server's order; empty: -7 then -257
    std::vector<std::vector<std::uint8_t>> excludeCredentials;
    bool requireResidentKey = false;
    bool requireUserVerification = false; // false: preferred
    bool preferPlatform = false;
    std::int32_t timeoutMs = 0;         // raised to at least 10000
    void* window = nullptr;             // parent of the system dialog; may be null
    PasskeyPinPrompt pinPrompt;         // empty: a key that needs its PIN cannot be used
    PasskeyTouchNotice touchNotice;     // may be empty
};

struct PasskeyAttestation {
    std::vector<std::uint8_t> credentialId;
    std::vector<std::uint8_t> attestationObject; // CBOR, as the authenticator produced it
    std::string authenticatorAttachment;         // "platform", "cross-platform" or empty
    std::vector<std::string> transports;         // from "internal", "usb", "nfc", "ble"
};

struct PasskeyGetOptions {
    std::string rpId;
    std::string clientDataJson;
    std::vector<std::vector<std::uint8_t>> allowCredentials; // empty: any discoverable credential
    bool requireUserVerification = false;
    std::int32_t timeoutMs = 0;
    void* window = nullptr;
    PasskeyPinPrompt pinPrompt;
    PasskeyTouchNotice touchNotice;
    PasskeyAccountChooser chooseAccount;  // empty: the newest passkey signs in
};

struct PasskeyAssertion {
    std::vector<std::uint8_t> credentialId;
    std::vector<std::uint8_t> authenticatorData;
    std::vector<std::uint8_t> signature;  // over authenticatorData || SHA-256(clientDataJson)
    std::vector<std::uint8_t> userHandle; // may be empty
    std::string authenticatorAttachment;
};

// create and get block their (worker) thread for the whole ceremony; cancel and the
// destructor may be called from another thread meanwhile and make the blocked call
// return "passkey_cancelled". Errors (status 0):
//   kind 10 "passkey_unsupported", kind 7 "passkey_failed" (bad user handle),
//   kind 4 "passkey_cancelled", kind 8 "passkey_not_found", kind 7 "passkey_exists",
//   kind 11 "passkey_failed"; of security keys also kind 8 "passkey_no_device" and
//   kind 3 "passkey_pin_required", "passkey_pin_not_set", "passkey_pin_blocked".
class Passkeys {
public:
    virtual ~Passkeys() = default;

    virtual bool supported() const = 0;
    virtual std::expected<PasskeyAttestation, zg::Error> create(const PasskeyCreateOptions& options) = 0;
    virtual std::expected<PasskeyAssertion, zg::Error> get(const PasskeyGetOptions& options) = 0;
    // Ends the running ceremony, if any; does nothing otherwise.
    virtual void cancel() = 0;
};

} // namespace zg::platform
