#pragma once
// Passkeys on this desktop: FIDO2 security keys over USB and NFC through libfido2.
// There is no platform authenticator, so every passkey lives on a roaming key.
#include "platform/passkeys.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct fido_dev_io;

namespace zg::platform::desktop {

// A key to talk to: a system path (io null: libfido2's own HID transport), or a
// path handed to custom io functions (io set), as tests use for a virtual key.
struct SecurityKeyEntry {
    std::string path;
    const fido_dev_io* io = nullptr;
    std::string transport = "usb";  // "usb" or "nfc"
};
using SecurityKeyFinder = std::function<std::vector<SecurityKeyEntry>()>;

// Never fails; always returns an object. An empty finder lists the keys plugged in.
std::unique_ptr<Passkeys> makePasskeys(SecurityKeyFinder finder = {});

} // namespace zg::platform::desktop
