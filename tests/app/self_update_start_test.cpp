// The arguments a relaunched launcher gets, when this run has an Updater at all, which starts
// wait for a build on trial, and which holder of the profile counts as this build.
#include "app/self_update_start.h"
#include "app/profile_folders.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "tests/support/own_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using zg::app::buildRestartArgs;
using zg::app::parseLaunchOptions;

TEST(RestartArgs, CarryOnlyTheOptionsThatDescribeTheRun) {
    EXPECT_TRUE(buildRestartArgs(parseLaunchOptions(std::vector<std::string>{})).empty());
    EXPECT_EQ(buildRestartArgs(parseLaunchOptions({"--profile", "/p q", "--window", "1280x720", "--route", "store"})),
              (std::vector<std::string>{"--profile", "/p q", "--window", "1280x720"}));
    EXPECT_EQ(buildRestartArgs(parseLaunchOptions({"--ui-script", "s", "--sign-in", "demo", "--screenshot", "x.png",
                                                   "--fullscreen", "--config", "c.json", "--api", "https://a",
                                                   "--updated-from", "0.1.1", "--wait-pid", "12", "--benchmark", "3"})),
              (std::vector<std::string>{"--api", "https://a", "--config", "c.json", "--fullscreen"}));
}

TEST(SelfUpdateGate, UpdaterOnlyWhenTheRunAllowsOne) {
    auto http = zg::platform::desktop::makeHttpTransport("test");
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto make = [&](std::vector<std::string> args, const std::string& api) {
        return zg::app::makeSelfUpdater(parseLaunchOptions(args), api, "linux-x64", {}, *http, *launcher) != nullptr;
    };
    zg::test::ScopedEnv env;
    env.unset("ZG_SELF_UPDATE");
    env.unset("ZG_DISABLE_SELF_UPDATE");
    EXPECT_TRUE(make({}, "https://api.zenvar.test"));
    EXPECT_FALSE(make({}, "http://127.0.0.1:8080"));
    EXPECT_FALSE(make({"--profile", "/p"}, "https://api.zenvar.test"));
    EXPECT_FALSE(make({"--ui-script", "s"}, "https://api.zenvar.test"));
    EXPECT_TRUE(make({"--route", "store"}, "https://api.zenvar.test"));
    env.set("ZG_SELF_UPDATE", "0");
    EXPECT_FALSE(make({"--profile", "/p"}, "https://api.zenvar.test"));
    env.set("ZG_SELF_UPDATE", "1");
    EXPECT_TRUE(make({"--profile", "/p"}, "http://127.0.0.1:8080"));
    env.set("ZG_DISABLE_SELF_UPDATE", "1");
    EXPECT_FALSE(make({"--profile", "/p"}, "https://api.zenvar.test"));
}

// A start leaves its profile to a build on trial only when that build runs on the same profile
// folder, however either spells it; a start on another profile goes its way at once.
TEST(TrialProfile, OnlyTheTrialsOwnProfileIsLeftToIt) {
    namespace fs = std::filesystem;
    zg::test::TempDir dir;
    const fs::path a = dir / "a";
    fs::create_directories(a);
    fs::create_directory_symlink(a, dir / "link-to-a");
    const fs::path usual = zg::app::makeSystemFor(parseLaunchOptions(std::vector<std::string>{}))->paths().data;
    const auto previousFolder = fs::current_path();
    fs::current_path(dir.path());
    const struct {
        const char* name;
        std::vector<std::string> trialArgs;
        fs::path profileFolder;  // the data folder of the start that asks
        bool same;
    } cases[] = {
        {"the same profile", {"--profile", a.string(), "--updated-from", "0.1.2"}, a / "data", true},
        {"another profile", {"--profile", a.string(), "--updated-from", "0.1.2"}, dir / "b" / "data", false},
        {"a trailing separator", {"--profile", a.string() + "/"}, a / "data", true},
        {"a relative path", {"--profile", "a"}, a / "data", true},
        {"a link to it", {"--profile", (dir / "link-to-a").string()}, a / "data", true},
        {"both on the usual folders", {"--updated-from", "0.1.2"}, usual, true},
        {"the trial on the usual folders", {"--updated-from", "0.1.2"}, a / "data", false},
        {"the start on the usual folders", {"--profile", a.string()}, usual, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zg::app::trialRunsOnProfile(c.trialArgs, c.profileFolder), c.same);
    }
    fs::current_path(previousFolder);
}

// A process of this very program that waits until it is ended.
int waitForever(const std::vector<std::string>&) {
    for (;;) ::pause();
}
const zg::test::OwnProcessEntry waitForeverEntry("OwnBuild.waitForever", waitForever);

// The profile's holder is this build only when it runs the very file this process runs: a
// process of another file on the same filesystem (another build, even one of the same
// version) is not, nor is a process that does not exist.
TEST(OwnBuild, AHolderIsThisBuildOnlyWhenItRunsTheSameFile) {
    namespace fs = std::filesystem;
    auto sameProcess = zg::test::startOwnProcess("OwnBuild.waitForever", {});
    ASSERT_TRUE(sameProcess.started());
    const pid_t same = sameProcess.pid();
    // Another file beside this test's program, so on its filesystem.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path beside = self.parent_path() / ("other-build-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::copy_file("/bin/sleep", beside, fs::copy_options::overwrite_existing, ec);
    pid_t other = -1;
    if (!ec) {
        std::string program = beside.string(), seconds = "600";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        if (::posix_spawn(&other, program.c_str(), nullptr, nullptr, argv, environ) != 0) other = -1;
    }
    struct stat own {}, theirs {};
    const bool sameFilesystem = ::stat(self.c_str(), &own) == 0 && ::stat(beside.c_str(), &theirs) == 0 &&
                                own.st_dev == theirs.st_dev && own.st_ino != theirs.st_ino;
    // It runs the copy once its own /proc entry names it; the spawn returns only after the exec.
    EXPECT_TRUE(zg::app::runsThisBuild(same));
    EXPECT_TRUE(zg::app::runsThisBuild(::getpid()));
    EXPECT_TRUE(sameFilesystem) << "the other file is not beside this program";
    EXPECT_GT(other, 0) << "the other file did not start";
    if (other > 0) EXPECT_FALSE(zg::app::runsThisBuild(other));
    EXPECT_FALSE(zg::app::runsThisBuild(0));
    if (other > 0) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    fs::remove(beside, ec);
}

} // namespace

// The notice of a build put back names what became of the new one, as its note says; a note
// that says nothing (an older build's, or a start that decided on a verdict alone) reads as it
// always did.
TEST(UpdateNotInstalled, TheNoticeNamesWhatBecameOfTheNewBuild) {
    using zg::services::selfupdate::FailedStart;
    zg::app::LaunchOptions options;
    EXPECT_FALSE(zg::app::updateNotInstalledText(options, FailedStart::Crashed));
    options.updateFailed = "0.1.3";
    const struct {
        FailedStart why;
        const char* says;
    } cases[] = {
        {FailedStart::Crashed, "it crashed"},
        {FailedStart::DidNotStart, "it did not start"},
        {FailedStart::DidNotAnswer, "it did not answer"},
        {FailedStart::Unknown, "it did not start"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zg::app::updateNotInstalledText(options, c.why),
                  std::string("Zenvar Games 0.1.3 couldn't be installed (") + c.says +
                      "). You can keep using this version.");
}
