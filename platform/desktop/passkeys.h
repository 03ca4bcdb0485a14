#pragma once
// Passkeys on this desktop: no platform authenticator exists, so the object made
// here reports supported() false and every ceremony "passkey_unsupported".
#include "platform/passkeys.h"

#include <memory>

namespace zg::platform::desktop {

// Never fails; always returns an object.
std::unique_ptr<Passkeys> makePasskeys();

} // namespace zg::platform::desktop
