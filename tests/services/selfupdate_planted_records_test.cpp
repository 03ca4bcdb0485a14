// What a start finds planted among an update's records, or what a power cut leaves of them:
// a record of a trial's process from another boot, a link where a record or a watch lies, a
// folder of records that cannot be opened, a verdict whose folder entry was never made durable.
// Each is checked on the call that meets it, against the real file system and real processes.
#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"
#include "platform/desktop/process_launcher.h"
#include "core/json_text.h"
#include "services/detail/positioned_io.h"
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/trial_process.h"
#include "services/selfupdate/verdict_note.h"
#include "tests/services/power_loss_disk.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/own_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;
using zg::test::readBytes;
using zg::test::writeBytes;

// The calls that may never return, or that a power cut follows, run in a process of their own
// (tests/support/own_process.h): the install's folder and what the call needs come as arguments.

constexpr int kWrittenCode = 0, kNotWrittenCode = 1;

// A watcher that is not this process's child: ended is all that is asked of it.
class WatcherByPid final : public zg::platform::Process {
public:
    explicit WatcherByPid(pid_t pid) : pid_(pid), pidfd_(zg::platform::desktop::pidfdOpen(pid)) {}
    ~WatcherByPid() override {
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
    bool running() const override { return !wait(0); }
    std::optional<int> wait(std::int64_t timeoutMs) const override {
        pollfd p{pidfd_, POLLIN, 0};
        if (pidfd_ < 0 || ::poll(&p, 1, static_cast<int>(timeoutMs)) == 1) return 0;
        return std::nullopt;
    }
    void terminate() override {}
    bool contains(std::uint32_t pid) const override { return pid == static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_;
    int pidfd_;
};

// args: the install folder. Answers the outcome of a start's settling of 0.1.5's trial.
int settleTheTrial(const std::vector<std::string>& args) {
    const AppLocation location = locateApp(fs::path(args.at(0)) / "zenvar-games");
    const auto launcher = zg::platform::desktop::makeProcessLauncher();
    return static_cast<int>(settleOrphanedTrial(location, "0.1.5", *launcher));
}
const zg::test::OwnProcessEntry settleTheTrialEntry("PlantedRecords.settleTheTrial", settleTheTrial);

// args: the watch's file, the watcher's pid, the bound in ms. 1 once the watcher holds its watch.
int waitForTheWatcher(const std::vector<std::string>& args) {
    const WatcherByPid watcher(static_cast<pid_t>(std::stol(args.at(1))));
    return waitUntilWatchHeld(args.at(0), watcher, std::chrono::milliseconds(std::stol(args.at(2)))) ? 1 : 0;
}
const zg::test::OwnProcessEntry waitForTheWatcherEntry("PlantedRecords.waitForTheWatcher", waitForTheWatcher);

// args: the install folder, "kept" or "put back". Records 0.1.5's verdict, then the power is cut.
int recordThenCut(const std::vector<std::string>& args) {
    const fs::path install = args.at(0);
    StartWatch trial;
    trial.location = locateApp(install / "zenvar-games");
    trial.version = "0.1.5";
    trial.trial = "the trial decided";
    const Verdict verdict = args.at(1) == "kept" ? Verdict::Kept : Verdict::PutBack;
    zg::test::PowerLossDisk disk(install);
    const int code = recordVerdict(verdict, trial) ? kWrittenCode : kNotWrittenCode;
    disk.cut();
    return code;
}
const zg::test::OwnProcessEntry recordThenCutEntry("PlantedRecords.recordThenCut", recordThenCut);

// An install folder under a test folder of its own, and the watch of a trial of 0.1.5 in it as
// a watcher has it (written to disk only by the tests that need it there).
class PlantedRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // A verdict the records' folder refuses goes to the user's state folder: this test's own.
        env.set("XDG_STATE_HOME", (dir.path() / "state").string());
        install = dir.path() / "install";
        fs::create_directories(install);
        location = locateApp(install / "zenvar-games");
        watch.version = "0.1.5";
        watch.previousVersion = "0.1.2";
        watch.location = location;
        watch.stagedRoot = updateTempDir(location, "0.1.5") / "files";
        fs::create_directories(watch.stagedRoot);
        watch.boundMs = 90000;
        watch.trialMs = 60000;
        launcher = zg::platform::desktop::makeProcessLauncher();
    }

    void TearDown() override {
        if (trialFd >= 0) ::close(trialFd);
        if (trial) others.push_back(std::move(trial));
        for (auto& process : others) {
            process->terminate();
            process->wait(10000);
        }
    }

    // A process that only runs until the test ends (a stand-in watcher).
    zg::platform::Process& startStandIn() {
        zg::platform::LaunchSpec spec;
        spec.executable = "/bin/sleep";
        spec.args = {"600"};
        auto started = launcher->launch(spec);
        EXPECT_TRUE(started);
        if (!started) throw std::runtime_error("cannot start sleep");
        others.push_back(std::move(*started));
        return *others.back();
    }

    // Starts the install's executable (a copy of sleep) as the build on trial, and waits until
    // the process runs that file.
    void startTrialBuild() {
        fs::copy_file("/bin/sleep", install / "zenvar-games");
        zg::platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"600"};
        auto started = launcher->launch(spec);
        ASSERT_TRUE(started) << started.error().message;
        trial = std::move(*started);
        const std::string exe = "/proc/" + std::to_string(trial->pid()) + "/exe";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (!fs::equivalent(exe, install / "zenvar-games", ec) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::equivalent(exe, install / "zenvar-games", ec)) << "the build on trial did not start";
        trialFd = zg::platform::desktop::pidfdOpen(static_cast<pid_t>(trial->pid()));
        ASSERT_GE(trialFd, 0);
    }

    // Whether the build on trial has ended, asked of the process itself (its supervisor reports
    // the end only a moment later): a call that ends it returns only once it has.
    bool trialEnded() const {
        pollfd p{trialFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    zg::test::TempDir dir;
    zg::test::ScopedEnv env;
    fs::path install;
    AppLocation location;
    StartWatch watch;
    std::unique_ptr<zg::platform::ProcessLauncher> launcher;
    std::unique_ptr<zg::platform::Process> trial;
    int trialFd = -1;
    std::vector<std::unique_ptr<zg::platform::Process>> others;
};

// A trial's process is named by its id, its start in the kernel's ticks and the boot it started
// in. Ticks count from each boot, so the same id and ticks in another boot are another process:
// a record left from before a restart never ends what now runs under that id.
TEST_F(PlantedRecords, ARecordOfATrialsProcessFromAnotherBootEndsNothing) {
    startTrialBuild();
    if (HasFatalFailure()) return;
    const std::optional<std::uint64_t> ticks = zg::platform::desktop::startTicks(static_cast<pid_t>(trial->pid()));
    ASSERT_TRUE(ticks);
    const std::string thisBoot = zg::platform::desktop::bootId();
    ASSERT_FALSE(thisBoot.empty());
    const struct {
        const char* name;
        std::string boot;
        bool ended;
    } cases[] = {
        {"another boot", "00000000-0000-4000-8000-000000000000", false},
        {"this boot", thisBoot, true},  // the same record otherwise: it is the boot that keeps the process
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json record = {{"pid", trial->pid()}, {"start_ticks", *ticks}, {"boot_id", c.boot}};
        ASSERT_TRUE(writeRecord(realFileOps(), trialProcessFile(location, "0.1.5"), zg::compactJson(record)));
        endTrialProcess(watch);
        EXPECT_EQ(trialEnded(), c.ended) << (c.ended ? "the trial's own process still runs"
                                                     : "a process of this boot was ended on a record of another");
    }
}

// A put-back that must take the update lock itself, when the folder of the records cannot be
// opened at all, says the folder refused it (the watcher then starts the build there, a start
// tells the player the folder needs writing) and not that a live swap holds the lock (which
// would leave it to a process that does not exist).
TEST_F(PlantedRecords, APutBackOnARecordsFolderThatCannotBeOpenedIsUnwritableNotBusy) {
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"the folder gone", [&] { fs::remove_all(install); }},
        {"a file in its place", [&] { fs::remove_all(install); writeBytes(install, "not a folder"); }},
        {"a link to itself in its place", [&] { fs::remove_all(install); fs::create_symlink(install, install); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const SwapLock probe = SwapLock::tryHold(location);
        ASSERT_TRUE(probe.openError()) << "the folder opened";
        EXPECT_EQ(putBackTrial(watch, realFileOps(), false), PutBackResult::Unwritable);
        fs::remove(install);
    }
}

// Where only the watcher's lock is looked at (is a trial on; is its watcher gone; has the new
// watcher taken it), a link planted at the watch is never followed: a file elsewhere that some
// process holds locked must not pass for a live watcher, or every start would defer to it (and
// leave its profile to a trial nobody runs) while the update is never decided.
TEST_F(PlantedRecords, ALinkAtTheWatchIsNotFollowedToALockHeldElsewhere) {
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    ASSERT_TRUE(writeStartWatch(watchFile, watch));
    const fs::path elsewhere = dir.path() / "elsewhere" / "start-watch.json";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(watchFile, elsewhere);
    fs::create_symlink(elsewhere, watchFile);
    const zg::services::detail::Fd held(::open(elsewhere.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.fd, 0);
    ASSERT_EQ(::flock(held.fd, LOCK_EX | LOCK_NB), 0);

    EXPECT_FALSE(trialOn(location, "0.1.5")) << "a lock elsewhere passed for the trial's watcher";
    // The watcher the installing process waits for: it never takes a link.
    EXPECT_FALSE(waitUntilWatchHeld(watchFile, startStandIn(), std::chrono::milliseconds(2000)))
        << "a lock elsewhere passed for the watcher's own";
    EXPECT_EQ(settleOrphanedTrial(location, "0.1.5", *launcher), TrialOutcome::NoTrial);
    fs::path setAside = watchFile;
    setAside += ".rejected";
    EXPECT_EQ(fs::symlink_status(setAside).type(), fs::file_type::symlink) << "the link was not set aside";
    EXPECT_TRUE(fs::exists(elsewhere)) << "what the link led to was touched";
}

// A watch its watcher holds is looked at again for a moment only (a start's look may have met
// it): a start then defers to the watcher at once, and the installing process sees the watcher
// holding it at once. Each call runs in a process of its own, so one that keeps looking fails
// the test at its bound instead of holding it.
TEST_F(PlantedRecords, AWatchItsWatcherHoldsIsSeenHeldAtOnce) {
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    ASSERT_TRUE(writeStartWatch(watchFile, watch));
    const zg::services::detail::Fd watcherHold(::open(watchFile.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(watcherHold.fd, 0);
    ASSERT_EQ(::flock(watcherHold.fd, LOCK_EX | LOCK_NB), 0);
    zg::platform::Process& watcher = startStandIn();
    constexpr auto kBound = std::chrono::seconds(20);

    ASSERT_EQ(zg::test::runInOwnProcess("PlantedRecords.settleTheTrial", {install.string()}, kBound).exitCode(),
              std::optional<int>(static_cast<int>(TrialOutcome::Watched)))
        << "a start did not defer to the watcher within " << kBound.count() << " s";
    const std::string boundMs = std::to_string(std::chrono::milliseconds(kBound).count());
    ASSERT_EQ(zg::test::runInOwnProcess("PlantedRecords.waitForTheWatcher",
                                        {watchFile.string(), std::to_string(watcher.pid()), boundMs}, kBound)
                  .exitCode(),
              std::optional<int>(1))
        << "the installing process did not see the watcher hold its watch within " << kBound.count() << " s";
    EXPECT_TRUE(trialOn(location, "0.1.5"));
}

// A swap's journal is read only from the file at its own path: a link there to a journal
// elsewhere (here the swap's own, moved out) moves nothing, and the link is set aside.
TEST_F(PlantedRecords, ALinkAtTheSwapJournalIsNotReadAndNothingMoves) {
    // Half a swap: the new file in place, the old one set aside beside it.
    writeBytes(install / "data.txt", "new data");
    writeBytes(asidePath(install / "data.txt"), "old data");
    SwapJournal journal;
    journal.version = "0.1.5";
    journal.stagedRoot = watch.stagedRoot;
    journal.files = {"data.txt"};
    journal.fileIds = {fileIdAt(install / "data.txt")};
    ASSERT_TRUE(writeSwapJournal(location, journal, realFileOps()));
    const fs::path elsewhere = dir.path() / "elsewhere" / ".zg-swap.json";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(swapJournalPath(location), elsewhere);
    fs::create_symlink(elsewhere, swapJournalPath(location));

    const UndoneSwap undone = undoInterruptedSwap(location);
    EXPECT_FALSE(undone.undone) << "a journal lying elsewhere was carried out";
    EXPECT_EQ(readBytes(install / "data.txt"), "new data");
    EXPECT_EQ(fs::symlink_status(rejectedJournalPath(location)).type(), fs::file_type::symlink)
        << "the link was not set aside";
    EXPECT_TRUE(fs::exists(elsewhere));
}

// A record set aside never takes the place of one set aside before it, even when the folder
// cannot be listed to number it (here: no descriptor left to list it with) and the name it
// picks is taken. The earlier one stays for a person to look at.
TEST_F(PlantedRecords, ARecordSetAsideNeverReplacesOneSetAsideBefore) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks (a type's vptr, a range of memory) need a descriptor of their
    // own: with none left they report the very calls this test makes.
    GTEST_SKIP() << "runs out of file descriptors, which the sanitizer runtime needs";
#endif
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    fs::path earlier = watchFile;
    earlier += ".rejected";
    writeBytes(earlier, "set aside first");
    writeBytes(watchFile, "set aside second");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filled;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filled.push_back(fd);
    const int noDescriptor = errno;
    const bool setAside = setRecordAside(watchFile, "is set aside by the test");
    for (const int fd : filled) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(noDescriptor, EMFILE);

    EXPECT_EQ(readBytes(earlier), "set aside first");
    if (setAside) {
        EXPECT_FALSE(fs::exists(watchFile));
    } else {
        EXPECT_EQ(readBytes(watchFile), "set aside second") << "refused, the record stays where it was";
    }
}

// A verdict is on disk once recordVerdict returns: a power cut right after it leaves the
// verdict for the next start, which carries it out rather than run the trial again (a kept
// build would be tried anew, a failed one left in place for one more failed start).
TEST_F(PlantedRecords, AVerdictWrittenSurvivesAPowerCutRightAfterIt) {
    StartWatch trial;
    trial.location = location;
    trial.version = "0.1.5";
    trial.trial = "the trial decided";
    for (const Verdict verdict : {Verdict::Kept, Verdict::PutBack}) {
        SCOPED_TRACE(verdict == Verdict::Kept ? "kept" : "put back");
        removeVerdict(verdict, location, "0.1.5");
        const auto end = zg::test::runInOwnProcess("PlantedRecords.recordThenCut",
                                                   {install.string(), verdict == Verdict::Kept ? "kept" : "put back"},
                                                   std::chrono::minutes(2));
        ASSERT_EQ(end.exitCode(), std::optional<int>(kWrittenCode)) << "the verdict was not written";
        EXPECT_TRUE(verdictNoted(verdict, trial)) << "the verdict was lost at the cut";
    }
}

} // namespace
