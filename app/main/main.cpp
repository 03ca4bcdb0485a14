// The launcher's entry point: one fixed start-up order, one run mode, one shut-down order.
#include "app/launch_options.h"
#include "app/platform_config.h"
#include "app/version.h"
#include "app/version_file.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/system.h"
#include "services/local_db.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;
using namespace zg;

namespace {

std::unique_ptr<platform::System> makeSystemFor(const app::LaunchOptions& options) {
    if (options.profile.empty()) return platform::desktop::makeSystem(app::kAppFolderName);
    std::error_code ec;
    fs::path root = fs::absolute(options.profile, ec);
    if (ec) {
        log(LogLevel::Warn, "app", "cannot use profile folder %s; using the default folders", options.profile.c_str());
        return platform::desktop::makeSystem(app::kAppFolderName);
    }
    platform::desktop::SystemOptions systemOptions;
    systemOptions.appName = app::kAppFolderName;
    systemOptions.data = root / "data";
    systemOptions.cache = root / "cache";
    systemOptions.library = root / "Library";
    return platform::desktop::makeSystemWithOptions(systemOptions);
}

} // namespace

int main(int argc, char** argv) {
    traceRestart();
    const app::LaunchOptions options = app::parseLaunchOptions(argc, argv);
    if (!options.versionFile.empty()) return app::writeVersionFile(options.versionFile);
    if (options.waitPid != 0) platform::desktop::waitForPid(static_cast<std::uint32_t>(options.waitPid), 15000);

    // Folders and log.
    const std::unique_ptr<platform::System> system = makeSystemFor(options);
    const platform::Paths paths = system->paths();
    std::error_code ec;
    fs::create_directories(paths.data, ec);
    fs::create_directories(paths.cache, ec);
    openLog((paths.data / "logs" / "launcher.log").string(), LogLevel::Info);
    log(LogLevel::Info, "app", "%s %s starting (%s)", app::kProductName, app::kVersion, system->platformId().c_str());
    initThreadPools(8, 2);

    // Platform configuration.
    const std::string configPath =
        options.config.empty() ? (paths.resources / "platform.json").string() : options.config;
    app::PlatformConfig config = app::loadPlatformConfig(configPath);
    config.apiBase = app::resolveApiBase(config.apiBase, std::getenv("ZG_API_BASE"), options.api);
    if (config.trustedKeys.empty())
        log(LogLevel::Warn, "app", "no trusted distribution keys configured: installs will be refused");
    log(LogLevel::Info, "app", "platform API at %s", config.apiBase.c_str());

    // Local database.
    auto opened = services::LocalDb::open(paths.data / "launcher.db");
    if (!opened) {
        log(LogLevel::Error, "app", "local database: %s", opened.error().message.c_str());
        shutdownThreadPools();
        return 1;
    }
    const std::unique_ptr<services::LocalDb> db = std::move(*opened);
    traceMark("db_open");

    // Shut-down.
    for (const auto& mark : traceMarks()) log(LogLevel::Info, "trace", "%-16s %8.1f ms", mark.name.c_str(), mark.ms);
    shutdownThreadPools();
    closeLog();
    return 0;
}
