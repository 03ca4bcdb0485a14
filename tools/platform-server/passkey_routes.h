#pragma once
// The WebAuthn relying party: passkey registration and sign-in ceremonies, the
// player's passkey list and removal.
#include "tools/platform-server/context.h"

namespace zg::tools {

void addPasskeyRoutes(Router& router, Context& ctx);

} // namespace zg::tools
