/*
 * Builds the variable list for a child process as "name=value" strings. currentEnvironment copies
 * this process's own list; mergeEnvironment filters such a list through isLauncherSecret and then
 * lays the overrides over it, with environmentName deciding which entries match.
 */
#include "platform/desktop/environment.h"

#include <algorithm>
#include <array>

extern char** environ;

namespace zg::platform::desktop {

std::string_view environmentName(std::string_view entry) {
    // Searching from 1 makes "=C:=x" yield "=C:" instead of an empty name.
    auto eq = entry.find('=', 1);
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool isLauncherSecret(std::string_view name) {
    // The passwords of the scripted sign-in and of the local platform's demo accounts; a
    // game or a browser has no business seeing them.
    static constexpr std::array<std::string_view, 2> secrets{"ZG_SIGNIN_PASSWORD", "ZG_DEMO_PASSWORD"};
    return std::find(secrets.begin(), secrets.end(), name) != secrets.end();
}

Result<std::vector<std::string>> mergeEnvironment(const std::vector<std::string>& inherited,
                                                  const std::vector<std::pair<std::string, std::string>>& overrides) {
    // Every override is checked before any entry is built. Name "A=B" with value "c" would
    // otherwise read back as A holding "B=c".
    for (const auto& [name, value] : overrides) {
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos) {
            return fail(Error::Kind::InvalidData, "invalid_env", "invalid environment variable");
        }
    }
    std::vector<std::string> entries;
    entries.reserve(inherited.size() + overrides.size());
    for (const auto& entry : inherited) {
        if (!isLauncherSecret(environmentName(entry))) entries.push_back(entry);
    }
    for (const auto& [name, value] : overrides) {
        // Erasing first leaves one entry per overridden name: "A=1", "B=2" with A set to 3 becomes
        // "B=2", "A=3".
        std::erase_if(entries, [&](const std::string& entry) { return environmentName(entry) == name; });
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

} // namespace zg::platform::desktop
