#pragma once
// The errors every passkey authenticator of this layer answers with.
#include "core/error.h"

namespace zg::platform::desktop {

zg::Error passkeyUnsupported();
zg::Error passkeyNoAlgorithm();
zg::Error passkeyBadUserHandle();
zg::Error passkeyCancelled();
zg::Error passkeyNotFound();
zg::Error passkeyExists();
zg::Error passkeyFailed(const std::string& message);
// Security keys.
zg::Error passkeyNoDevice();
zg::Error passkeyPinRequired();
zg::Error passkeyPinNotSet();
zg::Error passkeyPinBlocked();
zg::Error passkeyPinAuthBlocked();

} // namespace zg::platform::desktop
