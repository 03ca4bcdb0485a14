// The last half of an update: the relaunched build must report that it started. Here the new
// build is a stand-in script; the previous build (also a script) is started by the watcher once
// the swap is undone, with the version that did not start.
#include "services/selfupdate/start_watch.h"
#include "tests/services/selfupdate_fixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

// The watcher's clock: it stands still until `moves` says so, then each reading is far past
// every bound. A watch that still ends while the clock stands was ended by the new build,
// whatever the machine's speed.
struct StepClock {
    std::function<bool()> moves;
    std::int64_t now = 0;
    bool moved = false;
    std::int64_t operator()() {
        if (moves()) {
            moved = true;
            now += 1'000'000'000;
        }
        return now;
    }
};

// Stands still for a watch that never sleeps between its looks (a loop that no longer notices
// an ended process spins), far longer than any start takes otherwise.
std::function<bool()> standsStill() {
    return [reads = 0]() mutable { return ++reads > 20000; };
}

struct StandIn {
    const char* name;
    std::string body;  // the new build's script; MARKER is the file it reports with
    bool kept;
    bool endedByClock;  // the bound or the trial ended the watch, not the new build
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

TEST_F(StartWatchTest, ANewBuildThatDoesNotReportOrFailsInItsTrialIsReplacedByThePreviousOne) {
    UpdaterConfig c = config();
    const AppLocation location = locateApp(c.appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const fs::path newArgs = dir / "new-args.txt";
    const std::string report = ": > '" + marker.string() + "'\n";
    const std::vector<StandIn> standIns = {
        {"ends at once", "exit 1", false, false},
        {"killed by a signal", "kill -9 $$", false, false},
        {"never reports (the bound ends it)", "exec sleep 600", false, true},
        {"reports and ends cleanly", "echo \"$@\" > '" + newArgs.string() + "'\n" + report, true, false},
        {"reports and runs through its trial", report + "exec sleep 600", true, true},
        {"reports, then fails", report + "exit 3", false, false},
        {"reports, then crashes", report + "kill -SEGV $$", false, false},
    };
    for (const auto& standIn : standIns) {
        SCOPED_TRACE(standIn.name);
        const fs::path staged = installBoth(standIn.body);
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
        EXPECT_EQ(watch->boundMs, 90000);
        EXPECT_EQ(watch->trialMs, 60000);

        StepClock clock{standIn.endedByClock ? std::function<bool()>([] { return true; }) : standsStill()};
        if (std::string(standIn.name).starts_with("reports and runs"))
            clock.moves = [&] { return fs::exists(marker); };
        const int result = watchStart(*watch, *launcher, realFileOps(), std::ref(clock));
        EXPECT_EQ(clock.moved, standIn.endedByClock) << "what ended the watch";
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(fs::exists(watchFile));
        if (standIn.kept) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_TRUE(fs::exists(install / "extra" / "added.txt"));
            // The trial is over: what the previous build needed to come back goes.
            EXPECT_TRUE(asideFiles().empty());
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
