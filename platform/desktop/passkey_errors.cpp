/*
 * Pairs each passkey failure with a fixed kind and code, and all but one with a fixed message.
 * Some failures share a code and differ only in kind or message, so a caller that branches on the
 * code alone treats them alike.
 */
#include "platform/desktop/passkey_errors.h"

namespace zg::platform::desktop {

using Kind = zg::Error::Kind;

zg::Error passkeyUnsupported() {
    return zg::Error(Kind::Unsupported, "passkey_unsupported", "Passkeys are not supported on Linux.", 0);
}

// Shares its code with passkeyUnsupported; only the message tells them apart.
zg::Error passkeyNoAlgorithm() {
    return zg::Error(Kind::Unsupported, "passkey_unsupported",
                     "the server offered no signature algorithm this authenticator supports", 0);
}

// Shares "passkey_failed" with passkeyFailed, but as InvalidData instead of Internal.
zg::Error passkeyBadUserHandle() {
    return zg::Error(Kind::InvalidData, "passkey_failed", "invalid passkey user handle", 0);
}

zg::Error passkeyCancelled() {
    return zg::Error(Kind::Cancelled, "passkey_cancelled", "The passkey request was cancelled or timed out.", 0);
}

zg::Error passkeyNotFound() {
    return zg::Error(Kind::NotFound, "passkey_not_found", "No passkey for Zenvar Games was found on this device.", 0);
}

zg::Error passkeyExists() {
    return zg::Error(Kind::InvalidData, "passkey_exists", "This authenticator already holds a passkey for your account.",
                     0);
}

// The one error here whose message comes from the caller; it is passed on unchanged.
zg::Error passkeyFailed(const std::string& message) { return zg::Error(Kind::Internal, "passkey_failed", message, 0); }

zg::Error passkeyNoDevice() {
    return zg::Error(Kind::NotFound, "passkey_no_device",
                     "No security key was found. Plug in your security key and try again.", 0);
}

zg::Error passkeyPinRequired() {
    return zg::Error(Kind::Unauthorized, "passkey_pin_required",
                     "Your security key needs its PIN, and no PIN could be asked for.", 0);
}

zg::Error passkeyPinNotSet() {
    return zg::Error(Kind::Unauthorized, "passkey_pin_not_set",
                     "Your security key has no PIN yet. Set a PIN for it, then try again.", 0);
}

// Only a reset of the key ends this state, and a reset also erases the passkeys stored on it.
zg::Error passkeyPinBlocked() {
    return zg::Error(Kind::Unauthorized, "passkey_pin_blocked",
                     "Your security key's PIN is blocked after too many wrong tries. Reset the key to use it again.",
                     0);
}

// Same code as passkeyPinBlocked, but replugging the key is enough here, so the message must not
// suggest a reset.
zg::Error passkeyPinAuthBlocked() {
    return zg::Error(Kind::Unauthorized, "passkey_pin_blocked",
                     "Too many wrong PINs in a row. Unplug your security key, plug it in again and retry.", 0);
}

} // namespace zg::platform::desktop
