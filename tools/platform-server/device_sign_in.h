#pragma once
// Sign-in of a game on another device: the device asks for a code pair, shows the short
// user code, a signed-in player approves or denies it, and the device's poll turns an approval
// into a session of its own. Every function here expects store.mutex to be held.
#include "tools/platform-server/context.h"

#include <string>

namespace zg::tools {

// `userCode` picks the code (tests that type it); empty draws one. An empty answer: the
// code asked for is malformed or taken, or no random bytes could be had.
DeviceCode issueDeviceCodeLocked(Context& ctx, const std::string& deviceName, const std::string& platform,
                                 const std::string& userCode = "");
// "pending", "approved", "denied", "used" or "expired"; empty for a code never issued.
std::string deviceCodeStateLocked(Context& ctx, const std::string& userCode);

void addDeviceSignInRoutes(Router& router, Context& ctx);

} // namespace zg::tools
