#pragma once
// The real launcher (the build the project made) installed in a temporary folder, with a
// profile, the local server's platform config, this process as the subreaper of every launcher
// it starts, and the standard error those launchers inherit sent to one log file.
#include "tests/services/selfupdate_fixture.h"
#include "platform/process.h"
#include "tests/support/run_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace zg::test {

// Logged by a start that leaves its profile to a build on trial: in a test where no start comes
// but the build on trial's own, that build left the profile to itself, and would wait out the
// watcher's whole bound before it is put back.
inline constexpr const char* kLeftToItself = "is on trial; leaving this profile to it";

class InstalledLauncher : public SelfUpdateTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        SelfUpdateTest::SetUp();
        fs::remove_all(install);
        fs::copy(currentLauncherDir(), install, fs::copy_options::recursive);
        ASSERT_TRUE(server->writePlatformConfig(dir / "platform.json"));
        profile = dir / "profile";
        // A relaunched launcher outlives the one the test started; it must come back to us.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The launchers write their log lines unbuffered to the standard error they inherit.
        log = dir / "stderr.txt";
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        savedStderr = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }

    // What every launcher these tests start runs with; the builds it starts in turn inherit it.
    static decltype(zg::platform::LaunchSpec::environment) launcherEnvironment() {
        decltype(zg::platform::LaunchSpec::environment) environment = {
            {"ZG_SELF_UPDATE", "1"},
            {"ZG_DISABLE_SELF_UPDATE", ""},
            {"ZG_API_BASE", ""},
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
#if defined(__SANITIZE_THREAD__)
        // The software GL driver's threads race among themselves as this runtime sees them,
        // and a library it is told to overlook may never be unloaded, which the driver is: the
        // update's road is the same without drawing.
        environment.emplace_back("ZUI_RENDERER", "noop");
#endif
        return environment;
    }

    // The version the build now at the install path reports, or how its probe run ended.
    std::string installedVersion() {
        const fs::path file = dir / "reported.txt";
        auto run = runProcess({(install / "zenvar-games").string(), "--version-file", file.string()});
        return run.exitCode == 0 ? readBytes(file) : "exit " + std::to_string(run.exitCode);
    }

    fs::path profile, log;
    int savedStderr = -1;  // this process's own standard error while the log holds it
};

} // namespace zg::test
