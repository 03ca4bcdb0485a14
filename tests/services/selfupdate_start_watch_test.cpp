// The last half of an update: the relaunched build must report that it started. Here the new
// build is a stand-in script; the previous build (also a script) is started by the watcher once
// the swap is undone, with the version that did not start.
#include "services/selfupdate/start_watch.h"
#include "tests/services/selfupdate_fixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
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
    const fs::path goOn = dir / "go-on.fifo";
    ASSERT_EQ(::mkfifo(goOn.c_str(), 0600), 0);
    const std::vector<StandIn> standIns = {
        {"ends at once", "exit 1", false, false},
        {"killed by a signal", "kill -9 $$", false, false},
        {"never reports (the bound ends it)", "exec sleep 600", false, true},
        {"reports and ends cleanly", "echo \"$@\" > '" + newArgs.string() + "'\n" + report, true, false},
        // Still running when the watch ends; the test lets it go afterwards.
        {"reports and runs through its trial", report + "read line < '" + goOn.string() + "'", true, true},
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
        if (standIn.body.find(goOn.string()) != std::string::npos) zg::test::writeBytes(goOn, "\n");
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

// What the desktop's opener does with a bundle: with "-W" it stays until the application ends,
// without it it hands the application over and ends at once.
class BundleOpener final : public zg::platform::ProcessLauncher {
public:
    explicit BundleOpener(zg::platform::ProcessLauncher& real) : real_(real) {}
    zg::Result<std::unique_ptr<zg::platform::Process>> launch(const zg::platform::LaunchSpec& spec) override {
        if (spec.executable != "/usr/bin/open") return real_.launch(spec);
        std::vector<std::string> args = spec.args;
        const bool waits = args.size() > 1 && args[1] == "-W";
        if (waits) args.erase(args.begin() + 1);
        if (args.size() < 3 || args[0] != "-n" || args[2] != "--args")
            return zg::fail(zg::Error(zg::Error::Kind::Internal, "bad_open", "unexpected arguments"));
        zg::platform::LaunchSpec app;
        app.executable = fs::path(args[1]) / "Contents" / "MacOS" / "zenvar-games";
        app.args.assign(args.begin() + 3, args.end());
        if (!waits) {
            app.args.insert(app.args.begin(), {"-c", "\"$0\" \"$@\" &", app.executable.string()});
            app.executable = "/bin/sh";
        }
        return real_.launch(app);
    }

private:
    zg::platform::ProcessLauncher& real_;
};

TEST_F(StartWatchTest, ABundleThatEndsBeforeItReportsIsPutBackWithoutWaitingForTheBound) {
    const fs::path bundle = install / "Zenvar Games.app";
    const fs::path exe = fs::path("Contents") / "MacOS" / "zenvar-games";
    UpdaterConfig c = config();
    c.appPath = bundle / exe;
    const AppLocation location = locateApp(c.appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const struct {
        const char* name;
        std::string body;
        bool kept;
    } cases[] = {
        {"ends at once", "exit 1", false},
        {"reports and ends", ": > '" + marker.string() + "'", true},
    };
    BundleOpener opener(*launcher);
    for (const auto& standIn : cases) {
        SCOPED_TRACE(standIn.name);
        fs::remove_all(install);
        writeScript(bundle / exe, "echo \"$@\" > '" + previousSays.string() + "'");
        const fs::path staged = updateTempDir(location, "0.1.5") / "files" / "Zenvar Games.app";
        writeScript(staged / exe, standIn.body);
        Updater updater(*transport, opener, c);
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        ASSERT_TRUE(updater.relaunch({"--updated-from", "0.1.2"}));
        const fs::path watchFile = startWatchFile(location, "0.1.5");
        ASSERT_EQ(zg::test::readBytes(previousSays), "--watch-start " + watchFile.string() + "\n");
        auto watch = readStartWatch(watchFile);
        ASSERT_TRUE(watch);

        StepClock clock{standsStill()};
        const int result = watchStart(*watch, opener, realFileOps(), std::ref(clock));
        EXPECT_FALSE(clock.moved) << "the end of the new build, not the bound, ended the watch";
        EXPECT_EQ(result, standIn.kept ? 0 : 1);
        if (standIn.kept) {
            EXPECT_EQ(zg::test::readBytes(bundle / exe), "#!/bin/sh\n" + standIn.body + "\n");
            EXPECT_FALSE(fs::exists(install / ".Zenvar Games.app.zg-old"));
            continue;
        }
        EXPECT_EQ(zg::test::readBytes(previousSays),
                  "--update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
        EXPECT_EQ(zg::test::readBytes(staged / exe), "#!/bin/sh\n" + standIn.body + "\n");
        EXPECT_FALSE(fs::exists(install / ".Zenvar Games.app.zg-old"));
    }
}

// The watcher killed during its window (here it never watched at all): the next start of the
// new build decides as the watcher would have, unless a watcher still holds the watch.
TEST_F(StartWatchTest, ATrialWhoseWatcherIsGoneIsDecidedByTheNextStart) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const struct {
        const char* name;
        bool reported;
        bool watcherAlive;
        TrialOutcome outcome;
    } cases[] = {
        {"never reported in", false, false, TrialOutcome::PutBack},
        {"reported in", true, false, TrialOutcome::Kept},
        {"still watched", false, true, TrialOutcome::Watched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth("exit 1");
        Updater updater(*transport, *launcher, config());
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
        const fs::path watchFile = startWatchFile(location, "0.1.5");
        ASSERT_EQ(zg::test::readBytes(previousSays), "--watch-start " + watchFile.string() + "\n");
        if (c.reported) zg::test::writeBytes(marker, "");
        const int watcherLock = ::open(watchFile.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(watcherLock, 0);
        if (c.watcherAlive) ASSERT_EQ(::flock(watcherLock, LOCK_EX | LOCK_NB), 0);

        ASSERT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), c.outcome);
        ::close(watcherLock);
        switch (c.outcome) {
        case TrialOutcome::PutBack:
            EXPECT_EQ(zg::test::readBytes(previousSays),
                      "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
            EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
            EXPECT_EQ(zg::test::readBytes(staged / "zenvar-games"), "#!/bin/sh\nexit 1\n");
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_FALSE(fs::exists(watchFile));
            break;
        case TrialOutcome::Kept:
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\nexit 1\n");
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_FALSE(fs::exists(watchFile));
            EXPECT_FALSE(fs::exists(marker));
            break;
        default:
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_FALSE(asideFiles().empty()) << "the watcher still needs them";
            EXPECT_TRUE(fs::exists(watchFile));
            break;
        }
        // Decided once: a later start finds no trial.
        if (c.outcome != TrialOutcome::Watched) {
            EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
        }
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
