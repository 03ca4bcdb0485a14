#pragma once
// The environment a child process starts with.
#include "core/error.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zg::platform::desktop {

// The name part of one "name=value" entry: everything before the first "=" at position 1 or
// later (a leading "=" belongs to the name); an entry without one is all name.
std::string_view environmentName(std::string_view entry);

// Variables the launcher reads for itself that must never reach a child.
bool isLauncherSecret(std::string_view name);

// `inherited` (entries "name=value") without the launcher's secrets, with every override
// applied in order: names compare case-sensitively, a later override of the same name wins,
// an empty value defines the variable as empty. An override with an empty name, a name
// holding "=" or NUL, or a value holding NUL fails with "invalid_env".
Result<std::vector<std::string>> mergeEnvironment(const std::vector<std::string>& inherited,
                                                  const std::vector<std::pair<std::string, std::string>>& overrides);

// The launcher's own environment as it is now.
std::vector<std::string> currentEnvironment();

} // namespace zg::platform::desktop
