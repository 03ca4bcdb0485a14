// The last half of an update: the relaunched build must report that it started. Here the new
// build is a stand-in script; the previous build (also a script) is started by the watcher once
// the swap is undone, with the version that did not start.
#include "services/selfupdate/start_watch.h"
#include "platform/desktop/pidfd.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/verdict_note.h"
#include "tests/services/failing_file_ops.h"
#include "tests/services/no_watcher_launcher.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/log_capture.h"
#include "tests/support/start_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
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
    FailedStart told = FailedStart::Unknown;  // what the put-back says became of it
};

class StartWatchTest : public zg::test::SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        previousSays = dir / "previous-starts.txt";
        previousStarts = zg::test::StartLog(previousSays);
    }

    void writeScript(const fs::path& path, const std::string& body) {
        zg::test::writeBytes(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }

    // The previous build in place, and a new build staged with one file that has no older copy.
    fs::path installBoth(const std::string& newBody) {
        fs::remove_all(install);
        // It notes how it was started and ends at once: an installing process waits for a
        // watcher to hold its watch only while that watcher runs.
        writeScript(install / "zenvar-games", previousScript());
        zg::test::writeBytes(install / "data.txt", "old data");
        const fs::path staged = install / ".zg-update-0.1.5" / "files";
        writeScript(staged / "zenvar-games", newBody);
        zg::test::writeBytes(staged / "data.txt", "new data");
        zg::test::writeBytes(staged / "extra" / "added.txt", "added");
        return staged;
    }

    // The script of the previous build: it notes each of its starts, one line per start.
    std::string previousScript() const { return previousStarts.noteStart(); }

    // What the previous build's next start (or its watcher) was started with; never waits past
    // the bound.
    std::string previousSaid() {
        const std::optional<std::string> said = previousStarts.next();
        return said ? *said + "\n" : "(the previous build did not start)";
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

    fs::path previousSays;  // the file the previous build's starts are noted in
    zg::test::StartLog previousStarts;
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
        {"ends at once", "exit 1", false, false, FailedStart::DidNotStart},
        {"killed by a signal", "kill -9 $$", false, false, FailedStart::DidNotStart},
        {"never reports (the bound ends it)", "exec sleep 600", false, true, FailedStart::DidNotAnswer},
        {"reports and ends cleanly", "echo \"$@\" > '" + newArgs.string() + "'\n" + report, true, false},
        // Still running when the watch ends; the test lets it go afterwards.
        {"reports and runs through its trial", report + "read line < '" + goOn.string() + "'", true, true},
        {"reports, then fails", report + "exit 3", false, false, FailedStart::Crashed},
        {"reports, then crashes", report + "kill -SEGV $$", false, false, FailedStart::Crashed},
        {"reports, then aborts", report + "kill -ABRT $$", false, false, FailedStart::Crashed},
        // Ended from outside during the trial: a closed terminal, a logout, a kill.
        {"reports, then is hung up", report + "kill -HUP $$", true, false},
        {"reports, then is terminated", report + "kill -TERM $$", true, false},
        {"reports, then is interrupted", report + "kill -INT $$", true, false},
        // A kill from outside cannot be told from an end the user asked for: no sign of a broken build.
        {"reports, then is killed", report + "kill -KILL $$", true, false},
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
            if (result != 0) previousSaid();  // the start of the previous build, wrongly put back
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
        // The previous build is back and started, told which version did not start, and its
        // note says what became of it for the player's notice.
        EXPECT_EQ(previousSaid(),
                  "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
        EXPECT_EQ(failedStartText(failedNoteReason(location, "0.1.5")), failedStartText(standIn.told));
        forgetFailedNote(location, "0.1.5");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
        // The new build's files went back to its work folder, and that went with the put-back.
        EXPECT_FALSE(fs::exists(staged.parent_path())) << "the failed build's files were left";
    }
}

// A kept trial removes what its own update made (the copies its swap set aside, a stale copy at
// the name of one of its files, its work folder) and nothing else: another version's work
// folder (a build another launcher of this install prepared) and copies of files the update
// never touched stay.
TEST_F(StartWatchTest, AKeptTrialRemovesWhatItsOwnUpdateMadeAndNothingElse) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const fs::path staged = installBoth(": > '" + marker.string() + "'");
    const fs::path otherVersion = install / ".zg-update-0.1.6" / "files" / "zenvar-games";
    zg::test::writeBytes(otherVersion, "prepared by another launcher of this install");
    zg::test::writeBytes(install / "notes.txt", "not the update's");
    zg::test::writeBytes(install / "notes.txt.zg-old", "not the update's either");
    auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    zg::test::writeBytes(install / "extra" / "added.txt.zg-old", "stale, at the name of an added file");
    StepClock clock{standsStill()};
    ASSERT_EQ(watchStart(*watch, *launcher, realFileOps(), std::ref(clock)), 0);
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_FALSE(fs::exists(install / "zenvar-games.zg-old"));
    EXPECT_FALSE(fs::exists(install / "data.txt.zg-old"));
    EXPECT_FALSE(fs::exists(install / "extra" / "added.txt.zg-old"));
    EXPECT_FALSE(fs::exists(updateTempDir(location, "0.1.5")));
    EXPECT_EQ(zg::test::readBytes(otherVersion), "prepared by another launcher of this install");
    EXPECT_EQ(zg::test::readBytes(install / "notes.txt.zg-old"), "not the update's either");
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

// Starts each process for real and notes which way it was started: in a job of the starter's,
// as a game is, or outside any.
class RecordingLauncher final : public zg::platform::ProcessLauncher {
public:
    explicit RecordingLauncher(zg::platform::ProcessLauncher& real) : real_(real) {}
    zg::Result<std::unique_ptr<zg::platform::Process>> launch(const zg::platform::LaunchSpec& spec) override {
        starts.push_back("in the starter's job: " + describe(spec));
        return real_.launch(spec);
    }
    zg::Result<std::unique_ptr<zg::platform::Process>> launchOutsideJob(const zg::platform::LaunchSpec& spec) override {
        starts.push_back("outside any job: " + describe(spec));
        return real_.launchOutsideJob(spec);
    }

    std::vector<std::string> starts;

private:
    static std::string describe(const zg::platform::LaunchSpec& spec) {
        return spec.executable.filename().string() + (spec.args.empty() ? "" : " " + spec.args.front());
    }
    zg::platform::ProcessLauncher& real_;
};

// The builds an install starts (its watcher, the new build on trial, a plain restart) are the
// launcher's own: none runs in the installing process's job, whose end would take it along.
TEST_F(StartWatchTest, TheStartsOfAnInstallRunOutsideTheInstallersJob) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const fs::path staged = installBoth(": > '" + marker.string() + "'");
    RecordingLauncher recording(*launcher);
    {
        Updater updater(*transport, recording, config());
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
    }
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
    auto watch = readStartWatch(watchFile);
    ASSERT_TRUE(watch);
    StepClock clock{standsStill()};
    EXPECT_EQ(watchStart(*watch, recording, realFileOps(), std::ref(clock)), 0) << "the new build was not kept";
    // A restart with no swap to watch starts the build at the install path at once.
    {
        Updater updater(*transport, recording, config("0.1.5"));
        ASSERT_TRUE(updater.relaunch({"--profile", "/p"}));
    }
    const std::string aside = asidePath(install / "zenvar-games").filename().string();
    EXPECT_EQ(recording.starts, (std::vector<std::string>{"outside any job: " + aside + " --watch-start",
                                                          "outside any job: zenvar-games --profile",
                                                          "outside any job: zenvar-games --profile"}));
}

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
        writeScript(bundle / exe, previousScript());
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
        EXPECT_FALSE(fs::exists(staged / exe)) << "the failed build's files were left";
        EXPECT_FALSE(fs::exists(install / ".Zenvar Games.app.zg-old"));
    }
}

// The watcher killed during its window (here it never watched at all): the next start of the
// new build carries out the verdict the watcher wrote, or, with none written, has the trial run
// again; unless a watcher still holds the watch.
TEST_F(StartWatchTest, ATrialWhoseWatcherIsGoneIsDecidedByTheNextStart) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path marker = startedMarker(location, "0.1.5");
    const struct {
        const char* name;
        bool reported;
        std::optional<Verdict> verdict;  // what the watcher wrote before it was ended
        bool watcherAlive;
        TrialOutcome outcome;
    } cases[] = {
        {"never reported in, no verdict written", false, {}, false, TrialOutcome::Retried},
        {"reported in, no verdict written", true, {}, false, TrialOutcome::Retried},
        {"never reported in, judged failed", false, Verdict::PutBack, false, TrialOutcome::PutBack},
        {"reported in, judged failed", true, Verdict::PutBack, false, TrialOutcome::PutBack},
        {"reported in and kept", true, Verdict::Kept, false, TrialOutcome::Kept},
        {"still watched", false, {}, true, TrialOutcome::Watched},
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
        if (c.verdict) ASSERT_TRUE(recordVerdict(*c.verdict, *readStartWatch(watchFile)));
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
            EXPECT_FALSE(fs::exists(staged)) << "the failed build's files were left";
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_FALSE(fs::exists(watchFile));
            EXPECT_FALSE(fs::exists(marker));
            EXPECT_FALSE(verdictLeft(Verdict::PutBack, location, "0.1.5")) << "the verdict outlived its put-back";
            // Whichever start gets the profile reads the note; it goes only once recorded.
            EXPECT_EQ(failedNotes(location), std::vector<std::string>{"0.1.5"});
            EXPECT_EQ(failedNotes(location), std::vector<std::string>{"0.1.5"}) << "read, the note was lost";
            forgetFailedNote(location, "0.1.5");
            EXPECT_TRUE(failedNotes(location).empty());
            break;
        case TrialOutcome::Kept:
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\nexit 1\n");
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_FALSE(fs::exists(watchFile));
            EXPECT_FALSE(fs::exists(marker));
            EXPECT_FALSE(fs::exists(verdictFile(Verdict::Kept, location, "0.1.5")));
            break;
        case TrialOutcome::Retried:
            // The previous build watches the trial again, from its set-aside copy.
            EXPECT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_FALSE(asideFiles().empty()) << "the watcher needs them";
            EXPECT_TRUE(fs::exists(watchFile));
            EXPECT_TRUE(failedNotes(location).empty());
            break;
        default:
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_FALSE(asideFiles().empty()) << "the watcher still needs them";
            EXPECT_TRUE(fs::exists(watchFile));
            break;
        }
        // Decided once: a later start finds no trial.
        if (c.outcome != TrialOutcome::Watched && c.outcome != TrialOutcome::Retried) {
            EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
        }
    }
}

// A watcher ended after the new build reported in, before it wrote a verdict (a kill, a log-out,
// or a verdict it could write nowhere): the trial is undecided, not kept. The next start has it
// run again by a watcher of its own, and only that watcher's verdict counts: a build that
// crashes fails again and is put back, told once; a good build reports again and is kept.
TEST_F(StartWatchTest, AnUndecidedTrialIsRunAgainAndOnlyAWrittenVerdictCounts) {
    const AppLocation location = locateApp(config().appPath);
    const std::string report = ": > '" + startedMarker(location, "0.1.5").string() + "'";
    const struct {
        const char* name;
        std::string body;
        bool kept;
    } cases[] = {
        {"a build that crashes after its report", report + "; kill -SEGV $$", false},
        {"a good build", report, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth(c.body);
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        // What the first watcher saw before it was ended: the new build reported in.
        zg::test::writeBytes(startedMarker(location, "0.1.5"), "");

        const fs::path watchFile = startWatchFile(location, "0.1.5");
        ASSERT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::Retried);
        ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data") << "decided on a report alone";
        // The watcher started again, here in this process.
        const auto again = readStartWatch(watchFile);
        ASSERT_TRUE(again);
        EXPECT_EQ(watchStart(*again, *launcher), c.kept ? 0 : 1);
        if (c.kept) {
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_FALSE(fs::exists(verdictFile(Verdict::Kept, location, "0.1.5")));
            EXPECT_TRUE(failedNotes(location).empty());
        } else {
            EXPECT_EQ(previousSaid(), "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
            EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_EQ(failedNotes(location), std::vector<std::string>{"0.1.5"});
            forgetFailedNote(location, "0.1.5");
        }
        EXPECT_FALSE(fs::exists(watchFile));
        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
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
                  "#!/bin/sh\n" + previousScript() + "\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_FALSE(fs::exists(staged)) << "a finished put-back leaves no staged files";
        EXPECT_FALSE(fs::exists(swapJournalPath(location)));
        EXPECT_FALSE(fs::exists(watchFile));
        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
    }
    EXPECT_GT(killAt, 6);  // the put-back of three files has at least two steps each
}

// The watcher ended at any step of its verdict (a logout, a power cut), or before it wrote one
// (step 0: the new build had reported in): the next start, of the build at the path, decides as
// the watcher would have. A build that crashes after its report is put back once, with one
// failed note; a good build ends kept whole, nothing counted against it when its trial is run
// again. A keep removes the set-aside copies first, then the work folder with the watch, and
// the report only then: a start never finds the watch without the report (and puts a kept build
// back), nor the copies without the watch (and keeps them).
TEST_F(StartWatchTest, AWatcherEndedAtAnyStepOfItsVerdictLeavesTheNextStartToDecideRight) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    const std::string report = ": > '" + startedMarker(location, "0.1.5").string() + "'";
    const std::string failedStart = "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n";
    const struct {
        const char* name;
        std::string body;
        bool kept;
        int steps;  // the verdict's steps are at least these many
    } builds[] = {
        {"a good build", report, true, 3},                                  // two copies and the work folder
        {"a build that crashes after its report", report + "; kill -SEGV $$", false, 6},  // three files, two steps each
    };
    for (const auto& build : builds) {
        int killAt = 0;
        for (;; ++killAt) {
            SCOPED_TRACE(std::string(build.name) + ", killed at call " + std::to_string(killAt));
            ASSERT_LT(killAt, 100);
            const fs::path staged = installBoth(build.body);
            auto watch = swapAndHandToWatcher(staged);
            ASSERT_TRUE(watch);
            int toldFailed = 0;  // starts of the previous build told that 0.1.5 failed
            bool finished = false;
            if (killAt == 0) {
                // Ended before its verdict: all it saw was the report.
                zg::test::writeBytes(startedMarker(location, "0.1.5"), "");
            } else {
                zg::test::FailingOps ops;
                ops.killAt = killAt;
                StepClock clock{standsStill()};
                try {
                    EXPECT_EQ(watchStart(*watch, *launcher, ops, std::ref(clock)), build.kept ? 0 : 1);
                    finished = true;
                    if (!build.kept) {
                        EXPECT_EQ(previousSaid(), failedStart);
                        ++toldFailed;
                    }
                } catch (const zg::test::Killed&) {
                }
            }
            if (!finished) {
                // The next start, of the build at the path: it finishes a put-back from its
                // journal, then decides a trial whose watcher is gone.
                undoInterruptedSwap(location);
                const TrialOutcome outcome = settleOrphanedTrial(location, "0.1.5", *launcher);
                if (outcome == TrialOutcome::PutBack) {
                    EXPECT_EQ(previousSaid(), failedStart);
                    ++toldFailed;
                }
                if (outcome == TrialOutcome::Retried) {
                    // The previous build watches the trial again, here in this process.
                    ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
                    const auto again = readStartWatch(watchFile);
                    ASSERT_TRUE(again);
                    EXPECT_EQ(watchStart(*again, *launcher), build.kept ? 0 : 1);
                    if (!build.kept) {
                        EXPECT_EQ(previousSaid(), failedStart);
                        ++toldFailed;
                    }
                }
            }
            if (build.kept) {
                EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\n" + build.body + "\n");
                EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
                EXPECT_TRUE(fs::exists(install / "extra" / "added.txt"));
                EXPECT_TRUE(failedNotes(location).empty()) << "a good build counted as failed";
                EXPECT_FALSE(fs::exists(updateTempDir(location, "0.1.5")));
            } else {
                EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\n" + previousScript() + "\n");
                EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
                EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
                EXPECT_EQ(failedNotes(location), std::vector<std::string>{"0.1.5"});
                EXPECT_LE(toldFailed, 1) << "told more than once";
                forgetFailedNote(location, "0.1.5");
            }
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_FALSE(fs::exists(swapJournalPath(location)));
            EXPECT_FALSE(fs::exists(watchFile));
            EXPECT_FALSE(fs::exists(startedMarker(location, "0.1.5")));
            EXPECT_FALSE(fs::exists(verdictFile(Verdict::Kept, location, "0.1.5")));
            EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
            if (finished) break;  // every step of the verdict had its turn
        }
        EXPECT_GT(killAt, build.steps) << build.name;
    }
}

// From the swap until the watch takes over (the installing process on its way to the relaunch,
// the watch written and its watcher not yet started), the update lock stays with the installing
// process: a start in that gap can take neither the swap's record nor the watch's and undo the
// new build under the relaunch.
TEST_F(StartWatchTest, TheUpdateLockIsHeldFromTheSwapUntilTheWatcherIsStarted) {
    const AppLocation location = locateApp(config().appPath);
    std::vector<std::string> found;
    auto lookInTheGap = [&](const char* when) {
        const SwapLock lock = SwapLock::tryHold(location);
        found.push_back(std::string(when) + (lock.held() ? ": free" : ": held") + ", " +
                        zg::test::readBytes(install / "data.txt"));
    };
    class LookBeforeTheWatcher final : public zg::platform::ProcessLauncher {
    public:
        LookBeforeTheWatcher(zg::platform::ProcessLauncher& real, std::function<void()> look)
            : real_(real), look_(std::move(look)) {}
        zg::Result<std::unique_ptr<zg::platform::Process>> launch(const zg::platform::LaunchSpec& spec) override {
            if (!spec.args.empty() && spec.args[0] == "--watch-start") look_();
            return real_.launch(spec);
        }

    private:
        zg::platform::ProcessLauncher& real_;
        std::function<void()> look_;
    };
    LookBeforeTheWatcher gapLauncher(*launcher, [&] { lookInTheGap("as the watcher starts"); });
    const fs::path staged = installBoth("exit 1");
    {
        Updater updater(*transport, gapLauncher, config());
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        lookInTheGap("after the swap");
        ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
        EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(location, "0.1.5").string() + "\n");
    }
    EXPECT_EQ(found, (std::vector<std::string>{"after the swap: held, new data", "as the watcher starts: held, new data"}));
    // The installing process gone, its lock went with it.
    EXPECT_TRUE(SwapLock::tryHold(location).held());
}

// After the relaunch the update lock goes to the watcher's hold of its watch with no moment
// where neither is held: a start then would take the trial for one whose watcher is gone and
// put the good update back. The watcher here is held before it takes its watch until the test
// lets it go; meanwhile the installing process still holds the update lock.
TEST_F(StartWatchTest, TheUpdateLockIsKeptUntilTheWatcherHoldsItsWatch) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    const fs::path up = dir / "up.fifo", go = dir / "go.fifo", locked = dir / "locked.fifo", done = dir / "done.fifo";
    for (const fs::path& fifo : {up, go, locked, done}) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path staged = installBoth("exit 1");
    // The previous build, started as the watcher: it says it is up, waits for the word, then
    // holds the watch it was given (as the real watcher does) until the test is done.
    writeScript(install / "zenvar-games", "echo up > '" + up.string() + "'; read word < '" + go.string() +
                                               "'; exec flock \"$2\" sh -c \"echo locked > '" + locked.string() +
                                               "'; read word < '" + done.string() + "'\"");
    Updater updater(*transport, *launcher, config());
    ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
    std::thread installing([&] { EXPECT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"})); });
    // Whatever fails below, the watcher is let through and the installing process returns.
    struct LetGo {
        const fs::path &go, &locked, &done;
        std::thread& installing;
        bool sentGo = false, sentDone = false;
        ~LetGo() {
            if (!sentGo) zg::test::writeFifo(go, "go\n");
            if (!sentGo) zg::test::readFifo(locked);
            if (!sentDone) zg::test::writeFifo(done, "done\n");
            installing.join();
        }
    } letGo{go, locked, done, installing};

    ASSERT_EQ(zg::test::readFifo(up), "up\n") << "the watcher did not start";
    // The watcher runs and has not taken its watch: a start can take neither lock.
    EXPECT_FALSE(SwapLock::tryHold(location).held()) << "the update lock was let go before the watch was held";
    letGo.sentGo = zg::test::writeFifo(go, "go\n");
    ASSERT_TRUE(letGo.sentGo);
    ASSERT_EQ(zg::test::readFifo(locked), "locked\n");
    installing.join();
    installing = std::thread([] {});
    // The watch held, a start defers to its watcher and nothing moves.
    {
        const SwapLock lock = SwapLock::tryHold(location);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher, realFileOps(), true), TrialOutcome::Watched);
    }
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_TRUE(fs::exists(watchFile));
    letGo.sentDone = zg::test::writeFifo(done, "done\n");
}

// A swap undone before its trial ever began (the installing process killed at any step of it,
// or ended after it but before its relaunch) says nothing about the new build: the start that
// undoes it puts the previous files back without naming a version that failed, so that version
// is neither marked failed nor announced as one that did not start.
TEST_F(StartWatchTest, ASwapUndoneBeforeItsTrialNamesNoVersionThatFailed) {
    const AppLocation location = locateApp(config().appPath);
    int killAt = 1;
    for (;; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        ASSERT_LT(killAt, 100);
        const fs::path staged = installBoth("exit 1");
        zg::test::FailingOps ops;
        ops.killAt = killAt;
        bool swapped = false;
        try {
            Updater updater(*transport, *launcher, config(), ops);
            // Ended here, the installing process never relaunches: its lock goes with it.
            swapped = static_cast<bool>(updater.applyUpdate(staged, "0.1.5"));
            ASSERT_TRUE(swapped);
        } catch (const zg::test::Killed&) {
        }
        const UndoneSwap undone = undoInterruptedSwap(location);
        EXPECT_TRUE(undone.undone);
        EXPECT_EQ(undone.failedVersion, "");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_FALSE(fs::exists(swapJournalPath(location)));
        if (swapped) break;  // every step of the swap had its turn
    }
    EXPECT_GT(killAt, 6);  // three files, at least two steps each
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
        {"staged root the work folder itself",
         [&](StartWatch& w) { w.stagedRoot = updateTempDir(location, "0.1.5"); }},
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

// A watch is taken only where its own version places it. One lying in another version's work
// folder (copied there, or left by an older update) names a build that folder does not stage:
// the launcher's watch mode refuses it as a start does, and nothing moves or starts.
TEST_F(StartWatchTest, AWatchLyingInAnotherVersionsFolderIsRefusedByTheWatcherAndByAStart) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path misplaced = startWatchFile(location, "0.1.6");
    for (const bool byWatcher : {true, false}) {
        SCOPED_TRACE(byWatcher ? "the watcher started with --watch-start" : "a start of 0.1.6");
        const fs::path staged = installBoth("exit 1");
        ASSERT_TRUE(swapAndHandToWatcher(staged));
        fs::create_directories(misplaced.parent_path());
        fs::rename(startWatchFile(location, "0.1.5"), misplaced);
        if (byWatcher) {
            zg::platform::LaunchSpec spec;
            spec.executable = zg::test::currentLauncherDir() / "zenvar-games";
            spec.args = {"--watch-start", misplaced.string()};
            auto watcher = launcher->launch(spec);
            ASSERT_TRUE(watcher);
            EXPECT_EQ((*watcher)->wait(30000), std::optional<int>(1));
            if ((*watcher)->running()) (*watcher)->terminate();
        } else {
            EXPECT_EQ(settleOrphanedTrial(location, "0.1.6", *launcher), TrialOutcome::NoTrial);
        }
        EXPECT_FALSE(fs::exists(misplaced));
        fs::path setAside = misplaced;
        setAside += ".rejected";
        EXPECT_TRUE(fs::exists(setAside));
        const bool untouched = zg::test::readBytes(install / "data.txt") == "new data";
        EXPECT_TRUE(untouched) << "a watch of another folder undid the swap";
        if (!untouched) previousSaid();  // the previous build it started says so and ends
    }
}

// A watcher that cannot be started (the process start refused, as at a full process table)
// never leaves the new build running untried: the swap is undone and the previous build starts
// again as itself, with no record behind that a later start would settle as a trial.
TEST_F(StartWatchTest, AWatcherThatCannotStartPutsThePreviousBuildBackAndStartsIt) {
    zg::test::NoWatcher noWatcher(*launcher);
    const AppLocation location = locateApp(config().appPath);
    zg::test::StartLog newStarts(dir / "new-starts.txt");
    const fs::path staged = installBoth(newStarts.noteStart());
    Updater updater(*transport, noWatcher, config());
    ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
    ASSERT_TRUE(updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}));
    EXPECT_EQ(previousSaid(), "--profile /p --wait-pid " + std::to_string(::getpid()) + "\n");
    // The relaunch started one process, the one above: the new build never ran.
    EXPECT_TRUE(newStarts.starts().empty());
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
    EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
    EXPECT_FALSE(fs::exists(startWatchFile(location, "0.1.5")));
    EXPECT_FALSE(fs::exists(swapJournalPath(location)));
    // The next start finds nothing to decide or undo, and runs the previous build.
    EXPECT_FALSE(undoInterruptedSwap(location).undone);
    EXPECT_EQ(settleOrphanedTrial(location, "0.1.2", *launcher), TrialOutcome::NoTrial);
    EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\n" + previousScript() + "\n");
}

// The watcher gone while the new build hangs before it reports: the start that finds the trial
// undecided ends that build first, so the trial run again finds its profile free; one deaf to
// the request to end is killed once its grace has passed. A process that merely runs under a
// recorded id, another program, is left alone. A clock set back after the watch was written
// (its time then lies ahead of every later start) changes nothing.
TEST_F(StartWatchTest, AStartDecidingForAGoneWatcherEndsTheHungBuildFirst) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path exe = install / "zenvar-games";
    const struct {
        const char* name;
        bool newBuild;
        bool deafToTerm;  // ignores SIGTERM, as a build stuck in a loop with it blocked would
        int watchAheadSeconds;  // the watch's time ahead of the clock, as after a step back
        bool notedByItself;  // the watcher was ended before it noted the build; the build noted itself
    } cases[] = {
        {"the new build", true, false, 0, false},
        {"the new build, deaf to SIGTERM", true, true, 0, false},
        {"another program", false, false, 0, false},
        {"the new build, the clock set back 2 s", true, false, 2, false},
        {"the new build, the clock set back 5 s", true, false, 5, false},
        {"the new build, noted only by itself", true, false, 0, true},
        {"another program, noted only by itself", false, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth("exit 1");
        // A new build that never reports: a program of its own file, so it can be told apart.
        fs::remove(staged / "zenvar-games");
        fs::copy_file("/bin/sleep", staged / "zenvar-games");
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        // What the watcher did before it was killed: start the new build and note it. An
        // ignored signal stays ignored across the exec.
        zg::platform::LaunchSpec spec;
        spec.executable = "/bin/sh";
        spec.args = {"-c", std::string(c.deafToTerm ? "trap '' TERM; " : "") + "exec \"$0\" 600",
                     c.newBuild ? exe.string() : "/bin/sleep"};
        auto hung = launcher->launch(spec);
        ASSERT_TRUE(hung);
        const std::string procExe = "/proc/" + std::to_string((*hung)->pid()) + "/exe";
        // The shell has become the program once its entry names that program's file.
        const auto execDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (!fs::equivalent(procExe, spec.args[2], ec) && std::chrono::steady_clock::now() < execDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::equivalent(procExe, spec.args[2], ec)) << "the stand-in did not start";
        if (c.notedByItself)
            recordTrialBuild(location, "0.1.5", (*hung)->pid());
        else
            recordTrialProcess(*watch, (*hung)->pid());
        if (c.watchAheadSeconds != 0) {
            const timespec ahead[2] = {{0, UTIME_OMIT}, {::time(nullptr) + c.watchAheadSeconds, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, startWatchFile(location, "0.1.5").c_str(), ahead, 0), 0);
        }

        const auto settling = std::chrono::steady_clock::now();
        std::string logged;
        {
            const zg::test::LogCapture log;
            EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::Retried);
            logged = log.text();
        }
        const auto settled = std::chrono::steady_clock::now() - settling;
        // What it ended it never calls a process that is not the trial; what it left alone it does.
        EXPECT_EQ(logged.find("is not the trial") == std::string::npos, c.newBuild) << logged;
        if (c.newBuild) {
            // Its supervisor reports the end a moment later; nothing else would end it.
            EXPECT_TRUE((*hung)->wait(60000)) << "the hung build still runs";
        } else {
            EXPECT_TRUE((*hung)->running());
        }
        if (c.deafToTerm) {
            // Killed only after its grace: a build that takes its time to save is not cut short.
            EXPECT_GE(settled, std::chrono::milliseconds(4900));
        }
        // The previous build watches the trial again, from its set-aside copy.
        EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(location, "0.1.5").string() + "\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
        EXPECT_FALSE(asideFiles().empty());
        (*hung)->terminate();
        (*hung)->wait(10000);
    }
}

// The real watcher notes the build it put on trial as its first step after the start: killed
// while that build hangs before its report, it leaves the next start able to end the hung build,
// so the trial run again finds its profile free.
// The build on trial noted by its watcher and by itself, both records naming it: the start ends
// it through the first, and the second names a build that has ended (here not yet collected by
// its parent, this test): nothing there is "not the trial", and the log says so of nothing.
TEST_F(StartWatchTest, ABuildEndedThroughOneRecordIsNotCalledAnotherProcessThroughTheOther) {
    const AppLocation location = locateApp(config().appPath);
    const fs::path staged = installBoth("exit 1");
    fs::remove(staged / "zenvar-games");
    fs::copy_file("/bin/sleep", staged / "zenvar-games");
    auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    const std::string exe = (install / "zenvar-games").string();
    char* const argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("600"), nullptr};
    pid_t hung = 0;
    ASSERT_EQ(::posix_spawn(&hung, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::string procExe = "/proc/" + std::to_string(hung) + "/exe";
    const auto execDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (!fs::equivalent(procExe, exe, ec) && std::chrono::steady_clock::now() < execDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::equivalent(procExe, exe, ec)) << "the stand-in did not start";
    recordTrialProcess(*watch, static_cast<std::uint32_t>(hung));
    recordTrialBuild(location, "0.1.5", static_cast<std::uint32_t>(hung));

    std::string logged;
    {
        const zg::test::LogCapture log;
        EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::Retried);
        logged = log.text();
    }
    int status = 0;
    EXPECT_EQ(::waitpid(hung, &status, 0), hung);
    EXPECT_NE(logged.find("ending 0.1.5 (process " + std::to_string(hung) + ")"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("is not the trial"), std::string::npos) << logged;
    EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(location, "0.1.5").string() + "\n");
}

TEST_F(StartWatchTest, AWatcherKilledDuringAHungTrialLeavesTheNextStartAbleToEndThatBuild) {
    const AppLocation location = locateApp(config().appPath);
    zg::test::StartLog newSays(dir / "new-says.txt");
    const fs::path never = dir / "never.fifo";  // no one writes it: opening it waits for good
    ASSERT_EQ(::mkfifo(never.c_str(), 0600), 0);
    const fs::path staged = installBoth("exit 1");
    // A new build of its own file (a copy of the shell) that says who it is, then hangs.
    fs::remove(staged / "zenvar-games");
    fs::copy_file("/bin/sh", staged / "zenvar-games");
    const std::string hang = "echo $$ >> '" + newSays.file().string() + "'; read line < '" + never.string() + "'";
    Updater updater(*transport, *launcher, config());
    ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
    ASSERT_TRUE(updater.relaunch({"-c", hang}));
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");

    // The launcher's own watch mode, in place of the stand-in previous build.
    zg::platform::LaunchSpec spec;
    spec.executable = zg::test::currentLauncherDir() / "zenvar-games";
    spec.args = {"--watch-start", watchFile.string()};
    auto watcher = launcher->launch(spec);
    ASSERT_TRUE(watcher);
    // Whatever happens below, nothing this test started outlives it.
    struct EndAtLast {
        zg::platform::Process& watcher;
        int hungFd = -1;
        ~EndAtLast() {
            if (watcher.running()) watcher.terminate();
            if (hungFd < 0) return;
            zg::platform::desktop::pidfdSendSignal(hungFd, SIGKILL);
            ::close(hungFd);
        }
    } endAtLast{**watcher};
    // The whole launcher loads before it watches: a longer bound than a script's.
    const std::optional<std::string> said = newSays.next(30000);
    ASSERT_TRUE(said) << "the watcher did not start the new build";
    endAtLast.hungFd = zg::platform::desktop::pidfdOpen(static_cast<pid_t>(std::stoi(*said)));
    ASSERT_GE(endAtLast.hungFd, 0);
    // The watcher is killed once it has noted the build (its note is written whole, by a rename).
    const fs::path note = trialProcessFile(location, "0.1.5");
    const auto noteDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(note) && std::chrono::steady_clock::now() < noteDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(note)) << "the watcher did not note the build on trial";
    ::kill(static_cast<pid_t>((*watcher)->pid()), SIGKILL);
    ASSERT_TRUE((*watcher)->wait(60000));
    // Its run counts: starts run the trial once more only, however often its watcher is ended.
    EXPECT_EQ(trialRunsBegun(*readStartWatch(watchFile)), 1);

    EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::Retried);
    pollfd ended{endAtLast.hungFd, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 60000), 1) << "the hung build still runs";
    EXPECT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
}

TEST_F(StartWatchTest, AWatchFileThatDoesNotReadIsRefused) {
    const fs::path file = dir / "watch.json";
    for (const std::string text : {"", "[]", "{\"version\":\"0.1.5\"}", "{\"version\":1,\"root\":\"/x\"}"}) {
        zg::test::writeBytes(file, text);
        EXPECT_FALSE(readStartWatch(file)) << text;
    }
}

} // namespace
