/*
 * Chooses the folders of a run: the platform's own when no profile is given, otherwise three
 * subfolders of one root. The log path is derived from the data folder, so it follows that choice.
 */
#include "app/profile_folders.h"

#include "app/version.h"
#include "core/log.h"
#include "platform/desktop/system.h"

#include <system_error>

namespace zg::app {

namespace fs = std::filesystem;

std::unique_ptr<platform::System> makeSystemFor(const LaunchOptions& options) {
    if (options.profile.empty()) return platform::desktop::makeSystem(kAppFolderName);
    std::error_code ec;
    // A relative profile is resolved against the current directory here, so a later change of
    // directory cannot move it.
    fs::path root = fs::absolute(options.profile, ec);
    if (ec) {
        log(LogLevel::Warn, "app", "cannot use profile folder %s; using the default folders", options.profile.c_str());
        return platform::desktop::makeSystem(kAppFolderName);
    }
    platform::desktop::SystemOptions systemOptions;
    systemOptions.appName = kAppFolderName;
    systemOptions.data = root / "data";
    systemOptions.cache = root / "cache";
    systemOptions.library = root / "Library";
    return platform::desktop::makeSystemWithOptions(systemOptions);
}

fs::path launcherLogFile(const platform::Paths& paths) { return paths.data / "logs" / "launcher.log"; }

} // namespace zg::app
