// What a start decides from the records of an update in flight, when a file it relies on was
// left over from an earlier attempt, is refused, or is gone: a verdict counts only for the
// trial it names, an undecided trial is run again once, a folder that takes no writes still
// has its hung build ended, no swap starts over an unfinished record, and a put-back never
// strips the install of files whose older copies are gone.
#include "platform/desktop/pidfd.h"
#include "tests/services/selfupdate_trial_fixture.h"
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
class NoNewFiles final : public FileOps {
public:
    void rename(const fs::path& a, const fs::path& b, std::error_code& ec) override { real().rename(a, b, ec); }
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        real().createHardLink(a, b, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override { real().exchange(a, b, ec); }
    void createDirectories(const fs::path& p, std::error_code& ec) override { real().createDirectories(p, ec); }
    fs::file_status symlinkStatus(const fs::path& p, std::error_code& ec) override { return real().symlinkStatus(p, ec); }
    void remove(const fs::path& p, std::error_code& ec) override { real().remove(p, ec); }
    void removeAll(const fs::path& p, std::error_code& ec) override { real().removeAll(p, ec); }
    int openForWriting(const fs::path&, std::error_code& ec) override { return refuse(ec); }
    int createNew(const fs::path&, std::error_code& ec) override { return refuse(ec); }

private:
    static FileOps& real() { return realFileOps(); }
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
        EXPECT_EQ(::poll(&ended, 1, 10000), 1) << "the hung build still runs";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(updateTempDir(location(), "0.1.4"));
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
    } cases[] = {
        {"every copy, a start over the verdict", {"zenvar-games.zg-old", "data.txt.zg-old"}, false, true},
        {"the executable's copy, a start over the verdict", {"zenvar-games.zg-old"}, false, true},
        {"a data file's copy, a start over the verdict", {"data.txt.zg-old"}, false, true},
        {"every copy, an undecided trial", {"zenvar-games.zg-old", "data.txt.zg-old"}, false, false},
        {"every copy, the watcher", {"zenvar-games.zg-old", "data.txt.zg-old"}, true, false},
        {"a data file's copy, the watcher", {"data.txt.zg-old"}, true, false},
    };
    // The new build notes its starts, and fails its trial.
    StartLog newStarts(dir.path() / "new-starts.txt");
    const std::string newBody = newStarts.noteStart() + "; exit 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth(newBody);
        ASSERT_TRUE(swapAndHandToWatcher(staged));
        if (c.judgedFailed) watcherJudgedItFailed();
        for (const char* name : c.removed) ASSERT_TRUE(fs::remove(install / name));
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
        if (!c.byWatcher) EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::NoTrial);
    }
}

// A swap cut off after its moves, then a copy removed before the next start: the journal says
// the file was replaced, so the undo leaves the new file at its path instead of taking it away
// as a file the update added; what the update really added still goes.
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
    EXPECT_EQ(readBytes(install / "zenvar-games"), "#!/bin/sh\n" + previousScript() + "\n");
    EXPECT_EQ(readBytes(install / "data.txt"), "new data") << "a replaced file with no copy was taken away";
    EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
    EXPECT_FALSE(fs::exists(swapJournalPath(location())));
}

} // namespace
} // namespace zg::test
