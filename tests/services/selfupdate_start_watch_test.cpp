// The last half of an update: the relaunched build must report that it started. Here the new
// build is a stand-in script; the previous build (also a script) is started by the watcher once
// the swap is undone, with the version that did not start.
#include "services/selfupdate/start_watch.h"
#include "tests/services/selfupdate_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

struct StandIn {
    const char* name;
    std::string body;  // the new build's script; MARKER is the file it reports with
    bool reports;
};

class StartWatchTest : public zg::test::SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        previousSays = dir / "previous.fifo";
        ASSERT_EQ(::mkfifo(previousSays.c_str(), 0600), 0);
    }

    void writeScript(const fs::path& path, const std::string& body) {
        zg::test::writeBytes(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }

    // The previous build in place, and a new build staged with one file that has no older copy.
    fs::path installBoth(const std::string& newBody) {
        fs::remove_all(install);
        writeScript(install / "zenvar-games", "echo \"$@\" > '" + previousSays.string() + "'");
        zg::test::writeBytes(install / "data.txt", "old data");
        const fs::path staged = install / ".zg-update-0.1.5" / "files";
        writeScript(staged / "zenvar-games", newBody);
        zg::test::writeBytes(staged / "data.txt", "new data");
        zg::test::writeBytes(staged / "extra" / "added.txt", "added");
        return staged;
    }

    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(install))
            if (e.path().filename().string().ends_with(".zg-old")) found.push_back(e.path());
        return found;
    }

    fs::path previousSays;
};

TEST_F(StartWatchTest, ANewBuildThatDoesNotReportIsReplacedByThePreviousOne) {
    UpdaterConfig c = config();
    const AppLocation location = locateApp(c.appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const fs::path newArgs = dir / "new-args.txt";
    const std::vector<StandIn> standIns = {
        {"ends at once", "exit 1", false},
        {"killed by a signal", "kill -9 $$", false},
        {"never reports (the bound ends it)", "exec sleep 600", false},
        {"reports and goes on", "echo \"$@\" > '" + newArgs.string() + "'\n: > '" + marker.string() + "'", true},
        {"reports, then fails", ": > '" + marker.string() + "'\nexit 3", true},
    };
    for (const auto& standIn : standIns) {
        SCOPED_TRACE(standIn.name);
        const fs::path staged = installBoth(standIn.body);
        c.startBoundMs = 300;
        Updater updater(*transport, *launcher, c);
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
        // The running build watches from its set-aside copy.
        const std::string watcherArgs = zg::test::readBytes(previousSays);
        const fs::path watchFile = startWatchFile(location, "0.1.5");
        EXPECT_EQ(watcherArgs, "--watch-start " + watchFile.string() + "\n");
        auto watch = readStartWatch(watchFile);
        ASSERT_TRUE(watch);
        EXPECT_EQ(watch->previousVersion, "0.1.2");

        const int result = watchStart(*watch, *launcher);
        EXPECT_FALSE(fs::exists(marker));
        if (standIn.reports) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_TRUE(fs::exists(install / "extra" / "added.txt"));
            if (fs::exists(newArgs)) {
                EXPECT_EQ(zg::test::readBytes(newArgs),
                          "--profile /p --updated-from 0.1.2 --wait-pid " + std::to_string(::getpid()) + "\n");
            }
            continue;
        }
        EXPECT_EQ(result, 1);
        // The previous build is back and started, told which version did not start.
        EXPECT_EQ(zg::test::readBytes(previousSays),
                  "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_EQ(zg::test::readBytes(staged / "data.txt"), "new data");
        EXPECT_TRUE(fs::exists(staged / "extra" / "added.txt"));
        EXPECT_EQ(zg::test::readBytes(staged / "zenvar-games"), "#!/bin/sh\n" + standIn.body + "\n");
    }
}

TEST_F(StartWatchTest, AWatchFileThatDoesNotReadIsRefused) {
    const fs::path file = dir / "watch.json";
    for (const std::string text : {"", "[]", "{\"version\":\"0.1.5\"}", "{\"version\":1,\"root\":\"/x\"}"}) {
        zg::test::writeBytes(file, text);
        EXPECT_FALSE(readStartWatch(file)) << text;
    }
}

} // namespace
