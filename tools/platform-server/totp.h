#pragma once
// Six-digit time-based two-step codes (30-second steps, HMAC-SHA1), as authenticator apps make them.
#include <string>

namespace zg::tools {

std::string totpCode(const std::string& secretHex, long long unixSeconds);
// Accepts the code of the current step and of one step either side, for clock drift.
bool totpAccepts(const std::string& secretHex, const std::string& code, long long unixSeconds);

} // namespace zg::tools
