#include "tests/explorer/earlier_attempts.h"

#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/updater.h"
#include "tests/explorer/launcher_releases.h"
#include "tests/services/failing_file_ops.h"
#include "tests/services/selfupdate_fixture.h"
#include "tools/platform-server/local_platform_server.h"

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

namespace zg::test::explorer {
namespace {

// The update service of the current build installed at `install`, as the launcher makes it.
struct EarlierLauncher {
    EarlierLauncher(tools::LocalPlatformServer& server, const fs::path& install)
        : transport(platform::desktop::makeHttpTransport("ZenvarGamesLauncher/test")),
          launcher(platform::desktop::makeProcessLauncher()) {
        config.apiBase = server.baseUrl();
        config.currentVersion = kCurrentVersion;
        config.platform = "linux-x64";
        config.appPath = install / kExecutable;
        config.trustedKeys = {trustedKeyOf(server)};
    }

    // The release of `version` downloaded, checked and unpacked in its work folder.
    std::optional<fs::path> prepare(const std::string& version, FileOps& files = realFileOps()) {
        updater.emplace(*transport, *launcher, config, files);
        const auto release = updater->checkForRelease();
        if (!release || !*release || (*release)->version != version) return std::nullopt;
        auto prepared = updater->prepare(**release, {}, CancelToken());
        if (!prepared) return std::nullopt;
        return *prepared;
    }

    std::unique_ptr<platform::HttpTransport> transport;
    std::unique_ptr<platform::ProcessLauncher> launcher;
    UpdaterConfig config;
    std::optional<Updater> updater;
};

} // namespace

bool leaveAnInterruptedTrialUnderACopiedBackBuild(tools::LocalPlatformServer& server, const fs::path& install,
                                                  const std::string& version) {
    EarlierLauncher earlier(server, install);
    const std::optional<fs::path> prepared = earlier.prepare(version);
    if (!prepared || !earlier.updater->applyUpdate(*prepared, version)) return false;
    // What the relaunch writes for its watcher, whose trial then ended without a verdict.
    StartWatch watch;
    watch.version = version;
    watch.previousVersion = kCurrentVersion;
    watch.location = earlier.updater->location();
    watch.stagedRoot = *prepared;
    for (const fs::path& relative : launcherRelease(version, LauncherRelease::Kind::Real).paths())
        watch.files.push_back({relative, true, true, fileIdAt(install / relative)});
    watch.previousArgs = {"--profile", (install.parent_path() / "profile").string()};
    watch.newArgs = watch.previousArgs;
    watch.newArgs.insert(watch.newArgs.end(), {"--updated-from", kCurrentVersion});
    watch.boundMs = 90000;
    watch.trialMs = 60000;
    watch.trial = "an-earlier-trial";
    if (!writeStartWatch(startWatchFile(watch.location, version), watch)) return false;
    removeSwapJournal(watch.location);
    // The player's copy of the current build, put over the folder: new files at every path.
    std::error_code ec;
    for (const fs::path& relative : currentRelease().paths()) {
        fs::remove(install / relative, ec);
        fs::copy_file(releaseFolder(kCurrentVersion) / relative, install / relative, ec);
        if (ec) return false;
        fs::permissions(install / relative, fs::status(releaseFolder(kCurrentVersion) / relative).permissions(), ec);
    }
    return true;
}

bool leaveAPreparedUpdate(tools::LocalPlatformServer& server, const fs::path& install, const fs::path& profile,
                          const std::string& version) {
    EarlierLauncher earlier(server, install);
    const std::optional<fs::path> prepared = earlier.prepare(version);
    if (!prepared) return false;
    auto db = services::LocalDb::open(profile / "data" / "launcher.db");
    if (!db) return false;
    nlohmann::json state = loadUpdateState(**db);
    state["staged_version"] = version;
    setStagedRoot(state, *prepared);
    saveUpdateState(**db, state);
    return true;
}

bool leaveAJournalOfASwapKilledBeforeItsFirstMove(tools::LocalPlatformServer& server, const fs::path& install,
                                                  const std::string& version) {
    EarlierLauncher earlier(server, install);
    FailingOps ops;
    const std::optional<fs::path> prepared = earlier.prepare(version, ops);
    if (!prepared) return false;
    // The swap's first call after its journal is written is the making of a file's folder.
    ops.killAt = ops.calls + 1;
    try {
        (void)earlier.updater->applyUpdate(*prepared, version);
    } catch (const Killed&) {
        return fs::exists(swapJournalPath(earlier.updater->location()));
    }
    return false;
}

} // namespace zg::test::explorer
