#pragma once
// Sign-in of a game on another device: the device asks for a code pair, shows the short
// user code, a signed-in player approves or denies it, and the device's poll turns an approval
// into a session of its own. Every function here expects store.mutex to be held.
#include "tools/platform-server/context.h"

#include <string>

namespace zg::tools {

DeviceCode issueDeviceCodeLocked(Context& ctx, const std::string& deviceName, const std::string& platform);
// "pending", "approved", "denied", "used" or "expired"; empty for a code never issued.
std::string deviceCodeStateLocked(Context& ctx, const std::string& userCode);

void addDeviceSignInRoutes(Router& router, Context& ctx);

} // namespace zg::tools
