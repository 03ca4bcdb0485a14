#include "platform/desktop/xdg_dirs.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zg::platform::desktop {

namespace {

// Relative values are to be ignored, so a stray setting cannot point the
// program's files into whatever folder it happens to be started from.
std::filesystem::path fromVariable(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
    std::filesystem::path home = homeFolder();
    if (home.empty()) return {};
    return home / fallback;
}

} // namespace

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::filesystem::path dataHome() { return fromVariable("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path configHome() { return fromVariable("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path stateHome() { return fromVariable("XDG_STATE_HOME", ".local/state"); }

} // namespace zg::platform::desktop
