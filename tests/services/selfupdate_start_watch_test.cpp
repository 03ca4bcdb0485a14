// The last half of an update: the relaunched build must report that it started. Here the new
// build is a stand-in script; the previous build (also a script) is started by the watcher once
// the swap is undone, with the version that did not start.
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "tests/services/failing_file_ops.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/bounded_fifo.h"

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

    // What the previous build (or its watcher) was started with; never waits past the bound.
    std::string previousSaid() const {
        return zg::test::readFifo(previousSays).value_or("(the previous build did not start)");
    }

    // Swaps `staged` in as 0.1.5 and relaunches as an update does: the previous build is
    // started as the watcher, and the watch it was handed is read back. Empty (with the
    // failure reported) when any of that did not happen.
    std::optional<StartWatch> swapAndHandToWatcher(const fs::path& staged) {
        Updater updater(*transport, *launcher, config());
        const fs::path watchFile = startWatchFile(locateApp(config().appPath), "0.1.5");
        if (auto swapped = updater.applyUpdate(staged, "0.1.5"); !swapped) {
            ADD_FAILURE() << "swap: " << swapped.error().message;
            return std::nullopt;
        }
        if (auto relaunched = updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}); !relaunched) {
            ADD_FAILURE() << "relaunch: " << relaunched.error().message;
            return std::nullopt;
        }
        const std::string expected = "--watch-start " + watchFile.string() + "\n";
        const std::string said = previousSaid();
        EXPECT_EQ(said, expected);
        if (said != expected) return std::nullopt;
        return readStartWatch(watchFile);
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
        {"reports, then aborts", report + "kill -ABRT $$", false, false},
        // Ended from outside during the trial: a closed terminal, a logout, a kill.
        {"reports, then is hung up", report + "kill -HUP $$", true, false},
        {"reports, then is terminated", report + "kill -TERM $$", true, false},
        {"reports, then is interrupted", report + "kill -INT $$", true, false},
    };
    for (const auto& standIn : standIns) {
        SCOPED_TRACE(standIn.name);
        const fs::path staged = installBoth(standIn.body);
        Updater updater(*transport, *launcher, c);
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
        // The running build watches from its set-aside copy.
        const std::string watcherArgs = previousSaid();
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
        if (standIn.body.find(goOn.string()) != std::string::npos) {
            EXPECT_TRUE(zg::test::writeFifo(goOn, "\n")) << "the new build was ended during its trial";
        }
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
        EXPECT_EQ(previousSaid(),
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
        ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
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
        EXPECT_EQ(previousSaid(),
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
        ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
        if (c.reported) zg::test::writeBytes(marker, "");
        const int watcherLock = ::open(watchFile.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(watcherLock, 0);
        if (c.watcherAlive) {
            ASSERT_EQ(::flock(watcherLock, LOCK_EX | LOCK_NB), 0);
        }

        ASSERT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), c.outcome);
        ::close(watcherLock);
        switch (c.outcome) {
        case TrialOutcome::PutBack:
            EXPECT_EQ(previousSaid(),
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

// The watcher killed at any step of putting the previous build back (a logout, a power cut):
// the next start, of whichever build the path then holds, finishes the put-back from the
// journal written before its first move.
TEST_F(StartWatchTest, APutBackCutOffAtAnyStepIsFinishedByTheNextStart) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    int killAt = 1;
    for (;; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        ASSERT_LT(killAt, 100);
        const fs::path staged = installBoth("exit 1");
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        zg::test::FailingOps ops;
        ops.killAt = killAt;
        StepClock clock{standsStill()};
        try {
            EXPECT_EQ(watchStart(*watch, *launcher, ops, std::ref(clock)), 1);
            EXPECT_EQ(previousSaid(),
                      "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
            break;  // every call of the put-back had its turn
        } catch (const zg::test::Killed&) {
        }
        EXPECT_TRUE(fs::exists(swapJournalPath(location))) << "the put-back left its record";
        const UndoneSwap undone = undoInterruptedSwap(location);
        EXPECT_TRUE(undone.undone);
        EXPECT_EQ(undone.failedVersion, "0.1.5") << "the build put back is told which version failed";
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"),
                  "#!/bin/sh\necho \"$@\" > '" + previousSays.string() + "'\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_EQ(zg::test::readBytes(staged / "data.txt"), "new data");
        EXPECT_FALSE(fs::exists(swapJournalPath(location)));
        EXPECT_FALSE(fs::exists(watchFile));
        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
    }
    EXPECT_GT(killAt, 6);  // the put-back of three files has at least two steps each
}

// A watch file whose paths lead out of its install folder is refused before anything moves
// or starts: the program it names is never run, the files it names are never touched.
TEST_F(StartWatchTest, AWatchThatPointsOutsideItsInstallIsSetAsideAndNothingMovesOrStarts) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    const fs::path outside = dir / "outside";
    const fs::path ran = dir / "outside-ran";
    const struct {
        const char* name;
        std::function<void(StartWatch&)> damage;
    } cases[] = {
        {"root outside", [&](StartWatch& w) { w.location.root = outside; }},
        {"executable outside", [&](StartWatch& w) { w.location.relativeExe = "../outside/zenvar-games"; }},
        {"absolute file", [&](StartWatch& w) { w.files.push_back({outside / "victim.txt", true, true}); }},
        {"file with ..", [&](StartWatch& w) { w.files.push_back({"../outside/victim.txt", true, true}); }},
        {"staged root outside", [&](StartWatch& w) { w.stagedRoot = outside; }},
        {"staged root /", [&](StartWatch& w) { w.stagedRoot = "/"; }},
        {"version with a folder", [&](StartWatch& w) { w.version = "../0.1.5"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth("exit 1");
        writeScript(outside / "zenvar-games", ": > '" + ran.string() + "'");
        zg::test::writeBytes(outside / "victim.txt", "mine");
        zg::test::writeBytes(outside / ".zg-update-0.1.5" / "files" / "victim.txt", "mine too");
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        EXPECT_TRUE(startWatchStaysInside(watchFile, *watch)) << "the watch as written";
        c.damage(*watch);
        ASSERT_TRUE(writeStartWatch(watchFile, *watch));
        auto damaged = readStartWatch(watchFile);
        ASSERT_TRUE(damaged);
        EXPECT_FALSE(startWatchStaysInside(watchFile, *damaged));

        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
        EXPECT_FALSE(fs::exists(watchFile));
        fs::path setAside = watchFile;
        setAside += ".rejected";
        EXPECT_TRUE(fs::exists(setAside));
        EXPECT_FALSE(fs::exists(ran));
        EXPECT_EQ(zg::test::readBytes(outside / "victim.txt"), "mine");
        EXPECT_EQ(zg::test::readBytes(outside / ".zg-update-0.1.5" / "files" / "victim.txt"), "mine too");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data") << "nothing moved";
        EXPECT_EQ(zg::test::readBytes(staged.parent_path().parent_path() / "zenvar-games"),
                  "#!/bin/sh\nexit 1\n");
        fs::remove_all(outside);
    }
}

// A watcher that cannot start leaves the new build to start on its own, with no record behind
// that a later start would take for a watcher that died (and roll a working update back).
TEST_F(StartWatchTest, AWatcherThatCannotStartLeavesNoRecordALaterStartMistakesForADeadOne) {
    class NoWatcher final : public zg::platform::ProcessLauncher {
    public:
        explicit NoWatcher(zg::platform::ProcessLauncher& real) : real_(real) {}
        zg::Result<std::unique_ptr<zg::platform::Process>> launch(const zg::platform::LaunchSpec& spec) override {
            if (!spec.args.empty() && spec.args[0] == "--watch-start")
                return zg::fail(zg::Error(zg::Error::Kind::Io, "io_error", "executable not found: watcher"));
            return real_.launch(spec);
        }

    private:
        zg::platform::ProcessLauncher& real_;
    };
    NoWatcher noWatcher(*launcher);
    const AppLocation location = locateApp(config().appPath);
    const fs::path newSays = dir / "new.fifo";
    ASSERT_EQ(::mkfifo(newSays.c_str(), 0600), 0);
    const fs::path staged = installBoth("echo \"$@\" > '" + newSays.string() + "'");
    Updater updater(*transport, noWatcher, config());
    ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
    ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
    EXPECT_EQ(zg::test::readFifo(newSays).value_or("(the new build did not start)"),
              "--profile /p --updated-from 0.1.2 --wait-pid " + std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(fs::exists(startWatchFile(location, "0.1.5")));
    EXPECT_FALSE(fs::exists(swapJournalPath(location)));
    // The next start of the new build finds nothing to decide or undo: it stays.
    EXPECT_FALSE(undoInterruptedSwap(location).undone);
    EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_TRUE(fs::exists(install / "extra" / "added.txt"));
}

// The watcher gone while the new build hangs before it reports: the start that decides in its
// place ends that build first, so the previous build finds its profile free; a process that
// merely runs under a recorded id, another program, is left alone.
TEST_F(StartWatchTest, AStartDecidingForAGoneWatcherEndsTheHungBuildFirst) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    for (const bool newBuild : {true, false}) {
        SCOPED_TRACE(newBuild ? "the new build" : "another program");
        const fs::path staged = installBoth("exit 1");
        // A new build that never reports: a program of its own file, so it can be told apart.
        fs::remove(staged / "zenvar-games");
        fs::copy_file("/bin/sleep", staged / "zenvar-games");
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        // What the watcher did before it was killed: start the new build and note it.
        zg::platform::LaunchSpec spec;
        spec.executable = newBuild ? install / "zenvar-games" : fs::path("/bin/sleep");
        spec.args = {"600"};
        auto hung = launcher->launch(spec);
        ASSERT_TRUE(hung);
        recordTrialProcess(*watch, (*hung)->pid());

        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::PutBack);
        if (newBuild) {
            EXPECT_TRUE((*hung)->wait(10000)) << "the hung build was ended";
        } else {
            EXPECT_TRUE((*hung)->running());
        }
        EXPECT_EQ(previousSaid(), "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_TRUE(asideFiles().empty());
        (*hung)->terminate();
        (*hung)->wait(10000);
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
