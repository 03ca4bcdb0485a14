// What a start decides from the records of an update in flight, when a file it relies on was
// left over from an earlier attempt, is refused, or is gone: a verdict counts only for the
// trial it names, an undecided trial is run again once, a folder that takes no writes still
// has its hung build ended, no swap starts over an unfinished record, and a put-back never
// strips the install of files whose older copies are gone.
#include "platform/desktop/pidfd.h"
#include "tests/services/selfupdate_trial_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace zg::test {
namespace {

using namespace services::selfupdate;

// The real file system, except that no file can be created: a folder that takes no writes
// (read-only, no free inodes) as the update's own calls meet it.
class NoNewFiles final : public ForwardingOps {
public:
    int openForWriting(const fs::path&, std::error_code& ec) override { return refuse(ec); }
    int createNew(const fs::path&, std::error_code& ec) override { return refuse(ec); }

private:
    static int refuse(std::error_code& ec) {
        ec = std::make_error_code(std::errc::no_space_on_device);
        return -1;
    }
};

class TrialRecordTest : public TrialTest {
protected:
    void SetUp() override {
        TrialTest::SetUp();
        env.set("XDG_STATE_HOME", (dir.path() / "state").string());
    }

    fs::path watchFile() const { return startWatchFile(location(), "0.1.5"); }

    // The new build whole at the install path, as the swap left it, and nothing of the update.
    void expectNewBuildWholeAndKept(const std::string& newBody) {
        EXPECT_EQ(readBytes(install / "zenvar-games"), "#!/bin/sh\n" + newBody + "\n");
        EXPECT_EQ(readBytes(install / "data.txt"), "new data");
        EXPECT_EQ(readBytes(install / "extra" / "added.txt"), "added");
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_FALSE(fs::exists(watchFile()));
        EXPECT_FALSE(fs::exists(swapJournalPath(location())));
        EXPECT_FALSE(verdictLeft(Verdict::Kept, location(), "0.1.5"));
        EXPECT_FALSE(verdictLeft(Verdict::PutBack, location(), "0.1.5"));
        EXPECT_TRUE(failedNotes(location()).empty());
    }

    ScopedEnv env;
};

// A verdict left by an earlier attempt of the same version (or by a keep ended in its last
// removals, or in a state folder that outlived a reinstall) decides nothing of this trial: the
// trial is undecided and runs again. The watcher's own run of the trial clears them.
TEST_F(TrialRecordTest, AVerdictDecidesOnlyTheTrialItNames) {
    const struct {
        const char* name;
        Verdict verdict;
        bool inStateFolder;
        const char* bytes;  // what the leftover holds: nothing (an older kind), or another trial's id
    } cases[] = {
        {"kept, beside the records, empty", Verdict::Kept, false, ""},
        {"kept, beside the records, another trial", Verdict::Kept, false, "0123456789abcdef0123456789abcdef"},
        {"kept, in the state folder", Verdict::Kept, true, "0123456789abcdef0123456789abcdef"},
        {"put back, beside the records", Verdict::PutBack, false, ""},
        {"put back, in the state folder", Verdict::PutBack, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path leftover = c.inStateFolder ? verdictStateNote(c.verdict, location(), "0.1.5")
                                                  : verdictFile(c.verdict, location(), "0.1.5");
        ASSERT_FALSE(leftover.empty());
        const fs::path staged = installBoth("exit 1");
        writeBytes(leftover, c.bytes);
        const auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        ASSERT_FALSE(watch->trial.empty());

        EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Retried);
        EXPECT_EQ(previousSaid(), "--watch-start " + watchFile().string() + "\n");
        EXPECT_EQ(readBytes(install / "data.txt"), "new data") << "decided on a verdict of another trial";
        EXPECT_FALSE(asideFiles().empty()) << "the trial run again needs them";

        // The trial run again, by its watcher here: the leftover goes as the trial starts, and
        // the new build, which fails, is put back on this trial's own verdict.
        const auto again = readStartWatch(watchFile());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->trial, watch->trial);
        EXPECT_EQ(watchStart(*again, *launcher), 1);
        EXPECT_EQ(previousSaid(), putBackSays());
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(leftover));
        forgetFailedNote(location(), "0.1.5");
        fs::remove_all(dir.path() / "state");
    }
}

// A watcher ended before its verdict every time (a log-out during each trial): the first start
// after it has the trial run once more; the next start finds that run undecided too, counts it
// as a failed start and puts the previous build back. A watcher that never began its run (it
// could not start) counts for nothing.
TEST_F(TrialRecordTest, AnUndecidedTrialIsRunAgainOnceAndThenPutBack) {
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "reported in each time" : "never reported in");
        const fs::path staged = installBoth("exit 0");
        const auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        // What the installer's watcher did before it was ended: it began the trial.
        noteTrialRunBegun(*watch, realFileOps());
        if (reported) reportStarted(location(), "0.1.5");

        ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Retried);
        ASSERT_EQ(previousSaid(), "--watch-start " + watchFile().string() + "\n");
        // The stand-in watcher began nothing: the start after it runs the trial once more still.
        ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Retried);
        ASSERT_EQ(previousSaid(), "--watch-start " + watchFile().string() + "\n");
        // That watcher began the run again, and is gone before it decides too.
        noteTrialRunBegun(*watch, realFileOps());
        EXPECT_EQ(trialRunsBegun(*watch), 2);
        if (reported) reportStarted(location(), "0.1.5");

        ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::PutBack);
        EXPECT_EQ(previousSaid(), putBackSays()) << "the put-back build is told which version failed";
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(watchFile()));
        EXPECT_FALSE(fs::exists(updateTempDir(location(), "0.1.5"))) << "the failed build's files were left";
        EXPECT_EQ(failedNotes(location()), std::vector<std::string>{"0.1.5"});
        forgetFailedNote(location(), "0.1.5");
        EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::NoTrial);
    }
}

// The real file system, except that the count of a trial's runs cannot be written (a file made
// immutable, a quota met by that file alone).
class CountRefused final : public ForwardingOps {
public:
    int openForWriting(const fs::path& p, std::error_code& ec) override {
        return counts(p) ? refuse(ec) : real().openForWriting(p, ec);
    }
    int createNew(const fs::path& p, std::error_code& ec) override {
        return counts(p) ? refuse(ec) : real().createNew(p, ec);
    }

private:
    static bool counts(const fs::path& p) { return p.filename().string().starts_with("trial-runs"); }
    static int refuse(std::error_code& ec) {
        ec = std::make_error_code(std::errc::operation_not_permitted);
        return -1;
    }
};

// The count of an undecided trial's runs that does not read (garbled, not a plain file) is no
// zero, and one that cannot be written would let every start run the trial again while
// watchers die: either way the start puts the previous build back at once.
TEST_F(TrialRecordTest, ARunCountThatDoesNotReadOrCannotBeWrittenPutsBackAtOnce) {
    CountRefused refusing;
    const struct {
        const char* name;
        std::function<void(const StartWatch&)> leave;
        FileOps* files;
        const char* said;
    } cases[] = {
        {"a garbled count", [](const StartWatch& w) { writeBytes(trialRunsFile(w.location, w.version), "x1"); },
         &realFileOps(), "cannot be read"},
        {"a folder in its place",
         [](const StartWatch& w) { fs::create_directories(trialRunsFile(w.location, w.version)); }, &realFileOps(),
         "cannot be read"},
        {"a count that cannot be written", [](const StartWatch& w) { noteTrialRunBegun(w, realFileOps()); },
         &refusing, "cannot be counted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth("exit 0");
        const auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        c.leave(*watch);
        std::string logged;
        {
            const LogCapture log;
            EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher, *c.files), TrialOutcome::PutBack);
            logged = log.text();
        }
        EXPECT_NE(logged.find(std::string("the runs of the trial of 0.1.5 ") + c.said), std::string::npos) << logged;
        EXPECT_EQ(previousSaid(), putBackSays());
        expectPreviousBuildWhole();
        forgetFailedNote(location(), "0.1.5");
    }
}

// The build on trial hung before its report, its watcher is gone, and the folder takes no
// writes: the trial stays undecided, but the hung build is ended all the same (ending it
// writes nothing), so the start that found it can take the profile and say so.
TEST_F(TrialRecordTest, AFolderThatTakesNoWritesStillHasItsHungBuildEnded) {
    for (const bool notedByItself : {false, true}) {
        SCOPED_TRACE(notedByItself ? "noted by the build itself" : "noted by its watcher");
        const fs::path staged = installBoth("exit 1");
        // A new build of its own file that never reports.
        fs::remove(staged / "zenvar-games");
        fs::copy_file("/bin/sleep", staged / "zenvar-games");
        const auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"600"};
        auto hung = launcher->launch(spec);
        ASSERT_TRUE(hung);
        const int hungFd = platform::desktop::pidfdOpen(static_cast<pid_t>((*hung)->pid()));
        ASSERT_GE(hungFd, 0);
        struct EndAtLast {
            platform::Process& process;
            int fd;
            ~EndAtLast() {
                platform::desktop::pidfdSendSignal(fd, SIGKILL);
                ::close(fd);
                process.wait(10000);
            }
        } endAtLast{**hung, hungFd};
        if (notedByItself)
            recordTrialBuild(location(), "0.1.5", (*hung)->pid());
        else
            recordTrialProcess(*watch, (*hung)->pid());

        NoNewFiles refusing;
        EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher, refusing), TrialOutcome::Unfinished);
        pollfd ended{hungFd, POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 60000), 1) << "the hung build still runs";
        // Nothing else moved: the trial is for a start that can write.
        EXPECT_EQ(readBytes(install / "data.txt"), "new data");
        EXPECT_FALSE(asideFiles().empty());
        EXPECT_TRUE(fs::exists(watchFile()));
        EXPECT_EQ(trialRunsBegun(*watch), 0) << "a run no watcher began was counted";
    }
}

// An unfinished record (a put-back the folder refused half way, a swap cut off, a watch of the
// version about to be installed) is all a start has to finish it with: no swap writes over it.
TEST_F(TrialRecordTest, NoSwapStartsOverAnUnfinishedRecord) {
    const struct {
        const char* name;
        std::function<void(const fs::path& staged)> leave;
    } cases[] = {
        {"a put-back's journal",
         [&](const fs::path&) {
             SwapJournal journal;
             journal.step = kStepPuttingBack;
             journal.version = "0.1.5";
             journal.stagedRoot = updateTempDir(location(), "0.1.5") / "files";
             journal.files = {"data.txt"};
             journal.fileIds = {fileIdAt(install / "data.txt")};
             journal.replaced = {true};
             ASSERT_TRUE(writeSwapJournal(location(), journal));
         }},
        {"a swap's journal",
         [&](const fs::path& staged) {
             SwapJournal journal;
             journal.version = "0.1.4";
             journal.stagedRoot = updateTempDir(location(), "0.1.4") / "files";
             fs::create_directories(journal.stagedRoot);
             journal.files = {"data.txt"};
             journal.fileIds = {fileIdAt(staged / "data.txt")};
             journal.replaced = {true};
             ASSERT_TRUE(writeSwapJournal(location(), journal));
         }},
        {"a watch of the same version",
         [&](const fs::path&) { writeBytes(startWatchFile(location(), "0.1.5"), "{}"); }},
        // The build that installs is itself on trial: swapped now, it would be set aside in
        // place of the copies its own put-back needs.
        {"a watch of the running build",
         [&](const fs::path&) { writeBytes(startWatchFile(location(), config().currentVersion), "{}"); }},
        {"a watch of another version",
         [&](const fs::path&) { writeBytes(startWatchFile(location(), "0.1.1"), "{}"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(updateTempDir(location(), "0.1.4"));
        fs::remove_all(updateTempDir(location(), config().currentVersion));
        fs::remove_all(updateTempDir(location(), "0.1.1"));
        fs::remove(swapJournalPath(location()));
        const fs::path staged = installBoth("exit 0");
        ASSERT_NO_FATAL_FAILURE(c.leave(staged));
        const std::string journalBefore =
            fs::exists(swapJournalPath(location())) ? readBytes(swapJournalPath(location())) : "";

        Updater updater(*transport, *launcher, config());
        const auto swapped = updater.applyUpdate(staged, "0.1.5");
        ASSERT_FALSE(swapped);
        EXPECT_EQ(swapped.error().code, kUpdateUnfinished);
        expectPreviousBuildWhole();
        EXPECT_EQ(readBytes(staged / "data.txt"), "new data");
        EXPECT_EQ(fs::exists(swapJournalPath(location())) ? readBytes(swapJournalPath(location())) : "", journalBefore)
            << "the unfinished record was written over";
    }
}

// Older copies removed during a trial (a cleaner, a player removing "backups"): the put-back
// reads from the watch which files the swap replaced, and with a copy gone it moves nothing and
// keeps the new build whole, whoever decides: the watcher, or a start over a verdict.
TEST_F(TrialRecordTest, APutBackWhoseOlderCopiesAreGoneKeepsTheNewBuildWhole) {
    const struct {
        const char* name;
        std::vector<const char*> removed;
        bool byWatcher;
        bool judgedFailed;  // the watcher's verdict before it was ended; else undecided
        bool linked = false;  // each copy turned into a link to a file of the player's
    } cases[] = {
        {"every copy, a start over the verdict", {"zenvar-games.zg-old", "data.txt.zg-old"}, false, true},
        {"the executable's copy, a start over the verdict", {"zenvar-games.zg-old"}, false, true},
        {"a data file's copy, a start over the verdict", {"data.txt.zg-old"}, false, true},
        {"every copy, an undecided trial", {"zenvar-games.zg-old", "data.txt.zg-old"}, false, false},
        {"every copy, the watcher", {"zenvar-games.zg-old", "data.txt.zg-old"}, true, false},
        {"a data file's copy, the watcher", {"data.txt.zg-old"}, true, false},
        // A link is no copy: moved back, the install would hold a link to the player's file.
        {"a data file's copy turned into a link, the watcher", {"data.txt.zg-old"}, true, false, true},
        {"a data file's copy turned into a link, a start over the verdict", {"data.txt.zg-old"}, false, true, true},
    };
    writeBytes(dir / "players.txt", "the player's");
    // The new build notes its starts, and fails its trial.
    StartLog newStarts(dir.path() / "new-starts.txt");
    const std::string newBody = newStarts.noteStart() + "; exit 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth(newBody);
        ASSERT_TRUE(swapAndHandToWatcher(staged));
        if (c.judgedFailed) watcherJudgedItFailed();
        for (const char* name : c.removed) {
            ASSERT_TRUE(fs::remove(install / name));
            if (c.linked) fs::create_symlink(dir / "players.txt", install / name);
        }
        if (c.byWatcher) {
            const auto watch = readStartWatch(watchFile());
            ASSERT_TRUE(watch);
            EXPECT_EQ(watchStart(*watch, *launcher), 1);
            // The player gets a window: the build that is there, started once the watcher ends
            // (and seen to start before the next case rewrites its file).
            EXPECT_TRUE(newStarts.startSaying("--profile /p --handed-over --wait-pid " + std::to_string(::getpid())))
                << newStarts.describe();
        } else {
            EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Kept);
        }
        expectNewBuildWholeAndKept(newBody);
        EXPECT_EQ(readBytes(dir / "players.txt"), "the player's");
        if (!c.byWatcher) EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::NoTrial);
    }
}

// The real file system, except that at call number `at` an older copy is taken: deleted, as a
// cleaner at work while a put-back runs would, or made a link to a backup elsewhere. Either
// lands just before the call, after whatever the put-back looked at for it. With `killNext`
// the put-back is killed at the call after that; with nothing taken, at that call itself.
class TakesACopy final : public ChangeHookOps {
public:
    enum class How { Nothing, Deleted, MadeALink };
    TakesACopy(fs::path copy, fs::path backup, How how, int at, bool killNext)
        : copy_(std::move(copy)), backup_(std::move(backup)), how_(how), at_(at), killNext_(killNext) {}
    bool taken = false;  // or, with nothing to take, killed

private:
    void beforeChange() override {
        ++calls_;
        if (killNext_ && taken && calls_ == at_ + 1) throw Killed{};
        if (calls_ != at_) return;
        if (how_ == How::Nothing) {
            taken = true;
            throw Killed{};
        }
        std::error_code ec;
        if (fs::symlink_status(copy_, ec).type() != fs::file_type::regular) return;
        if (how_ == How::MadeALink) {
            fs::copy_file(copy_, backup_, fs::copy_options::overwrite_existing, ec);
            if (ec) return;
        }
        taken = fs::remove(copy_, ec);
        if (taken && how_ == How::MadeALink) fs::create_symlink(backup_, copy_, ec);
    }
    fs::path copy_;
    fs::path backup_;
    How how_;
    int at_;
    bool killNext_;
    int calls_ = 0;
};

// A put-back killed at each of its steps, or an older copy taken while it runs: the put-back
// checked the copies before its first move, so it meets the gap on its way (a copy that became
// a link as it was to move included) and goes forward again. Killed, the put-back is finished
// by the next start from its journal. The install is one whole build either way, and never
// holds a link: the previous one put back, or the new one kept.
TEST_F(TrialRecordTest, AnOlderCopyTakenDuringThePutBackLeavesOneWholeBuild) {
    using How = TakesACopy::How;
    const struct {
        How how;
        bool killNext;
        const char* name;
    } cases[] = {
        {How::Nothing, false, "killed"},
        {How::Deleted, false, "the copy deleted"},
        {How::MadeALink, false, "the copy made a link"},
        {How::Deleted, true, "the copy deleted, killed at the next call"},
        {How::MadeALink, true, "the copy made a link, killed at the next call"},
    };
    for (const auto& c : cases) {
        int at = 1;
        for (;; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at call " + std::to_string(at));
            const fs::path staged = installBoth("exit 1");
            const auto watch = swapAndHandToWatcher(staged);
            ASSERT_TRUE(watch);
            TakesACopy ops(install / "data.txt.zg-old", dir / "backup-data.txt", c.how, at, c.killNext);
            std::optional<PutBackResult> result;
            try {
                result = putBackTrial(*watch, ops);
            } catch (const Killed&) {
                undoInterruptedSwap(location());
            }
            if (expectOneWholeBuild("exit 1")) {
                if (result) {
                    EXPECT_EQ(*result, PutBackResult::CopiesGone);
                }
            } else {
                if (result) {
                    EXPECT_EQ(*result, PutBackResult::Done);
                }
                // Put back, no copy of the update's is left (a link at a copy's name is the player's).
                if (c.how != How::MadeALink) {
                    EXPECT_TRUE(asideFiles().empty()) << ::testing::PrintToString(asideFiles());
                }
            }
            for (const auto& e : fs::recursive_directory_iterator(install))
                EXPECT_FALSE(e.is_symlink() && e.path().filename().string().find(".zg-") == std::string::npos)
                    << e.path() << " is a link in the install";
            EXPECT_FALSE(fs::exists(swapJournalPath(location())));
            fs::remove(startWatchFile(location(), "0.1.5"));
            forgetFailedNote(location(), "0.1.5");
            if (!ops.taken) break;  // past the put-back's last step
            ASSERT_LT(at, 100);
        }
        EXPECT_GT(at, 3);
    }
}

// The real file system, except that the `refuseAt`-th older copy the swap sets aside is refused
// (as an immutable file refuses its link) for as long as `refusing`, and at the first change
// after that refusal (the swap undoing itself) an older copy already set aside is deleted.
class RefusesACopyAndLosesAnother final : public ChangeHookOps {
public:
    RefusesACopyAndLosesAnother(fs::path install, int refuseAt) : install_(std::move(install)), refuseAt_(refuseAt) {}
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        if (b.string().ends_with(".zg-old") && (b == refused_ || (refused_.empty() && ++setAside_ == refuseAt_))) {
            if (refusing) {
                refused_ = b;
                ec = std::make_error_code(std::errc::operation_not_permitted);
                return;
            }
        }
        ChangeHookOps::createHardLink(a, b, ec);
    }
    bool refusing = true;
    bool lostOne = false;

private:
    // Once, at the first change after the refusal: the swap undoing itself.
    void beforeChange() override {
        if (refused_.empty() || looked_) return;
        looked_ = true;
        for (const char* name : {"data.txt.zg-old", "zenvar-games.zg-old"})
            if (fs::is_regular_file(fs::symlink_status(install_ / name)) && install_ / name != refused_) {
                lostOne = fs::remove(install_ / name);
                return;
            }
    }
    bool looked_ = false;
    fs::path install_;
    int refuseAt_;
    int setAside_ = 0;
    fs::path refused_;
};

// A swap refused half way (an immutable file), and while it undoes itself an older copy it set
// aside is deleted: put back, the install would run the old build with a file of the new one.
// The swap goes forward instead, or, where the refused file refuses that too, keeps its journal
// for the next start, which finishes it once the file can be changed. One whole build, always.
TEST_F(TrialRecordTest, ASwapUndoingItselfWithAnOlderCopyDeletedLeavesOneWholeBuild) {
    for (int refuseAt = 1; refuseAt <= 2; ++refuseAt) {
        SCOPED_TRACE("the set-aside copy refused: number " + std::to_string(refuseAt));
        const fs::path staged = installBoth("exit 0");
        RefusesACopyAndLosesAnother ops(install, refuseAt);
        {
            Updater updater(*transport, *launcher, config(), ops);
            const auto applied = updater.applyUpdate(staged, "0.1.5");
            ASSERT_FALSE(applied);
            if (ops.lostOne) {
                EXPECT_EQ(applied.error().code, kUpdateLeftToUndo) << applied.error().message;
            }
        }
        if (refuseAt == 2) {
            EXPECT_TRUE(ops.lostOne) << "no copy was set aside before the refused one";
        }
        ops.refusing = false;
        undoInterruptedSwap(location());
        expectOneWholeBuild("exit 0");
        EXPECT_FALSE(fs::exists(swapJournalPath(location())));
        EXPECT_TRUE(asideFiles().empty()) << ::testing::PrintToString(asideFiles());
    }
}

// A swap cut off after its moves, then a copy removed before the next start: the journal says
// the file was replaced, so the undo can neither take it away as a file the update added nor
// give it its older copy back. Every new file is at hand: the swap is finished instead, and the
// install is the new build whole, with nothing of the update left behind.
TEST_F(TrialRecordTest, TheUndoReadsFromTheJournalWhichFilesTheSwapReplaced) {
    const fs::path staged = installBoth("exit 0");
    {
        Updater updater(*transport, *launcher, config());
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        // Ended here, before its relaunch: the journal stays the record.
    }
    ASSERT_TRUE(fs::remove(install / "data.txt.zg-old"));
    const UndoneSwap undone = undoInterruptedSwap(location());
    EXPECT_TRUE(undone.undone);
    EXPECT_TRUE(undone.finishedForward);
    EXPECT_EQ(readBytes(install / "zenvar-games"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(readBytes(install / "data.txt"), "new data") << "a replaced file with no copy was taken away";
    EXPECT_EQ(readBytes(install / "extra" / "added.txt"), "added");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_FALSE(fs::exists(updateTempDir(location(), "0.1.5")));
    EXPECT_FALSE(fs::exists(swapJournalPath(location())));
    EXPECT_TRUE(failedNotes(location()).empty());
}

// The real file system, except that the undo's way to an older copy's second name in the work
// folder ("back") is refused: the folder for it cannot be made (a read-only folder), or what a
// restore cut short left at that name will not go (an immutable file).
class RefusesTheSecondName final : public ForwardingOps {
public:
    enum class How { FolderCannotBeMade, LeftoverWillNotGo };
    RefusesTheSecondName(fs::path back, How how) : back_(std::move(back)), how_(how) {}
    bool refusing = true;
    void createDirectories(const fs::path& p, std::error_code& ec) override {
        if (refusing && how_ == How::FolderCannotBeMade && beneathBack(p)) {
            ec = std::make_error_code(std::errc::read_only_file_system);
            return;
        }
        ForwardingOps::createDirectories(p, ec);
    }
    void remove(const fs::path& p, std::error_code& ec) override {
        if (refusing && how_ == How::LeftoverWillNotGo && beneathBack(p) && fs::exists(fs::symlink_status(p))) {
            ec = std::make_error_code(std::errc::operation_not_permitted);
            return;
        }
        ForwardingOps::remove(p, ec);
    }

private:
    bool beneathBack(const fs::path& p) const {
        const auto rel = p.lexically_relative(back_);
        return !rel.empty() && *rel.begin() != "..";
    }
    fs::path back_;
    How how_;
};

// An undo that cannot give an older copy its second name reports the folder's refusal and keeps
// its journal, never the taken name the link would then meet: a start that can write puts the
// previous build back whole.
TEST_F(TrialRecordTest, AnUndoRefusedTheCopysSecondNameKeepsItsJournalForAStartThatCanWrite) {
    using How = RefusesTheSecondName::How;
    for (const How how : {How::FolderCannotBeMade, How::LeftoverWillNotGo}) {
        SCOPED_TRACE(how == How::FolderCannotBeMade ? "the folder cannot be made" : "a leftover will not go");
        const fs::path staged = installBoth("exit 0");
        {
            Updater updater(*transport, *launcher, config());
            ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
            // Ended here, before its relaunch: the journal stays the record.
        }
        const fs::path back = updateTempDir(location(), "0.1.5") / "back";
        if (how == How::LeftoverWillNotGo) writeBytes(back / "data.txt", "left by a restore cut short");
        RefusesTheSecondName ops(back, how);
        const UndoneSwap refused = undoInterruptedSwap(location(), ops);
        EXPECT_TRUE(refused.unfinished);
        EXPECT_TRUE(fs::exists(swapJournalPath(location())));

        ops.refusing = false;
        const UndoneSwap undone = undoInterruptedSwap(location(), ops);
        EXPECT_TRUE(undone.undone);
        EXPECT_FALSE(undone.unfinished);
        EXPECT_FALSE(undone.finishedForward);
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(swapJournalPath(location())));
    }
}

// A swap killed at each of its steps, and before the next start an older copy deleted or turned
// into a link (a cleaner, a player tidying "backups"): the start leaves one whole build at the
// install, the previous one where every file it needs is there, else the new one finished, and
// no link ever moves into the install.
TEST_F(TrialRecordTest, ASwapKilledAtAnyStepWithAnOlderCopyGoneLeavesOneWholeBuild) {
    const struct {
        const char* name;
        const char* copy;  // relative to the install
        bool link;         // the copy turned into a link to a file of the player's
    } cases[] = {
        {"the data's copy deleted", "data.txt.zg-old", false},
        {"the data's copy turned into a link", "data.txt.zg-old", true},
        {"the launcher's copy deleted", "zenvar-games.zg-old", false},
    };
    writeBytes(dir / "players.txt", "the player's");
    for (const auto& c : cases) {
        int killAt = 1;
        for (;; ++killAt) {
            SCOPED_TRACE(std::string(c.name) + ", killed at call " + std::to_string(killAt));
            const fs::path staged = installBoth("exit 0");
            FailingOps ops;
            ops.killAt = killAt;
            bool killed = false;
            try {
                // Ended after the swap too, before its relaunch: the journal stays the record.
                Updater updater(*transport, *launcher, config(), ops);
                ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
            } catch (const Killed&) {
                killed = true;
            }
            const fs::path copy = install / c.copy;
            if (fs::exists(fs::symlink_status(copy))) {
                fs::remove(copy);
                if (c.link) fs::create_symlink(dir / "players.txt", copy);
            }
            undoInterruptedSwap(location());
            expectOneWholeBuild("exit 0");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / "data.txt")));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / "zenvar-games")));
            EXPECT_FALSE(fs::exists(swapJournalPath(location())));
            EXPECT_EQ(readBytes(dir / "players.txt"), "the player's");
            if (!killed) break;  // every call has had its turn
            ASSERT_LT(killAt, 100);
        }
        EXPECT_GT(killAt, 8);
    }
}

} // namespace
} // namespace zg::test
