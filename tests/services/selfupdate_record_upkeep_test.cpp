// What a start leaves of records it cannot act on, and what it says about them: a record that
// does not read is set aside with a line in the log (never deleted unseen), records set aside
// stay few, an undo leaves no temporary of the watch behind, and the log names what happened
// (a busy lock, a folder that cannot be opened or written) rather than a step that never ran.
#include "tests/services/selfupdate_trial_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/read_only_mount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include <sys/mount.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;
using namespace std::chrono_literals;

class RecordUpkeepTest : public zg::test::TrialTest {
protected:
    void TearDown() override {
        if (mounted) ::umount2(install.c_str(), MNT_DETACH);
    }

    // The names in the records' folder that start with `prefix`.
    std::set<std::string> namesStarting(const std::string& prefix) const {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(recordsFolder(location())))
            if (e.path().filename().string().starts_with(prefix)) found.insert(e.path().filename().string());
        return found;
    }

    bool mounted = false;
};

TEST_F(RecordUpkeepTest, ARecordThatDoesNotReadIsSetAsideWithALogLine) {
    const std::string staged = R"("staged_root":".zg-update-0.1.5/files")";
    const struct {
        const char* name;
        bool watch;
        std::string text;
    } cases[] = {
        {"a journal with an invalid escape", false,
         R"({"path_encoding":"percent",)" + staged + R"(,"files":["data%zz.txt"],"file_ids":[[1,2]]})"},
        {"a journal with a lone %", false,
         R"({"path_encoding":"percent",)" + staged + R"(,"files":["data%"],"file_ids":[[1,2]]})"},
        {"a journal with a % and one digit at its end", false,
         R"({"path_encoding":"percent",)" + staged + R"(,"files":["data%4"],"file_ids":[[1,2]]})"},
        {"a journal that is no JSON", false, R"({"step":"swapping",)"},
        {"a watch with an invalid escape", true,
         R"({"path_encoding":"percent","version":"0.1.5","root":".","relative_exe":"zenvar-games",)"
         R"("staged_root":".zg-update-0.1.5/f%zz","files":[]})"},
        {"a watch that is no JSON", true, R"({"version":)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installBoth();
        const fs::path record = c.watch ? startWatchFile(location(), "0.1.5") : swapJournalPath(location());
        fs::path aside = record;
        aside += ".rejected";
        zg::test::writeBytes(record, c.text);
        std::string logged;
        {
            const zg::test::LogCapture log;
            if (c.watch)
                EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::NoTrial);
            else
                EXPECT_FALSE(undoInterruptedSwap(location()).undone);
            logged = log.text();
        }
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(zg::test::readBytes(aside), c.text) << "set aside as it was";
        EXPECT_NE(logged.find(record.string()), std::string::npos) << logged;
        EXPECT_NE(logged.find("set aside as " + aside.string()), std::string::npos) << logged;
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data") << "nothing moved";
    }
}

TEST_F(RecordUpkeepTest, RecordsSetAsideStayFewAndTheNewestAreKept) {
    installBoth();
    const fs::path journal = swapJournalPath(location());
    for (int i = 0; i < 12; ++i) {
        zg::test::writeBytes(journal, "not a journal " + std::to_string(i));
        undoInterruptedSwap(location());
    }
    const std::string base = journal.filename().string() + ".rejected";
    const std::set<std::string> kept = namesStarting(base);
    EXPECT_EQ(kept.size(), kSetAsideKept);
    // The newest carry the highest numbers, the last one set aside the highest of all.
    for (std::size_t i = 12 - kSetAsideKept; i < 12; ++i) {
        const std::string name = i == 0 ? base : base + "." + std::to_string(i);
        EXPECT_EQ(zg::test::readBytes(recordsFolder(location()) / name), "not a journal " + std::to_string(i)) << name;
    }
}

// Killed at the rename of the watch, the swap's journal is still the record; the undo from it
// leaves no temporary of the watch behind in the work folder.
TEST_F(RecordUpkeepTest, AnUndoAfterAKillAtTheWatchsRenameLeavesNoTemporary) {
    const fs::path staged = installBoth();
    const fs::path watchTemp = recordTempPath(startWatchFile(location(), "0.1.5"));
    {
        const zg::test::DurableStepKill kill(watchTemp, zg::test::DurableStepKill::Step::Rename);
        Updater updater(*transport, *launcher, config());
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        EXPECT_THROW((void)updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}), zg::test::Killed);
    }
    ASSERT_TRUE(fs::exists(watchTemp)) << "the kill left the temporary";
    EXPECT_TRUE(undoInterruptedSwap(location()).undone);
    expectPreviousBuildWhole();
    EXPECT_FALSE(fs::exists(fs::symlink_status(watchTemp)));
    EXPECT_FALSE(fs::exists(startWatchFile(location(), "0.1.5")));
    EXPECT_EQ(zg::test::readBytes(staged / "data.txt"), "new data");
}

// A swap refused because another process holds the lock says so, not that a step failed.
TEST_F(RecordUpkeepTest, ABusyLockSaysAnotherProcessIsMovingTheFiles) {
    const fs::path staged = installBoth();
    const SwapLock held = SwapLock::tryHold(location());
    ASSERT_TRUE(held.held());
    Updater updater(*transport, *launcher, config());
    const auto applied = updater.applyUpdate(staged, "0.1.5");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code, kUpdateBusy);
    EXPECT_EQ(applied.error().message, "another process is moving the launcher's files");
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
}

// On a folder that refuses writes the journal's write fails for that reason, and no line
// speaks of a temporary in the way when there is none.
TEST_F(RecordUpkeepTest, AReadOnlyFolderNamesNoTemporaryInTheWay) {
    const fs::path staged = installBoth();
    std::string why;
    if (!zg::test::remountReadOnly(install, mounted, why)) GTEST_SKIP() << why;
    std::string logged;
    zg::Result<void> applied;
    {
        const zg::test::LogCapture log;
        Updater updater(*transport, *launcher, config());
        applied = updater.applyUpdate(staged, "0.1.5");
        logged = log.text();
    }
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().message.find("Read-only file system"), std::string::npos) << applied.error().message;
    EXPECT_EQ(logged.find("in the way"), std::string::npos) << logged;
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
}

// Only a name that reads as a version, and not the running one, is a failed update to tell of.
TEST_F(RecordUpkeepTest, AFailedNoteIsReadOnlyForAVersionThatIsNotRunning) {
    installBoth();
    const struct {
        std::string version;
        bool shown;
    } cases[] = {
        {"0.1.5", true},
        {"0.1.2", false},  // the running build
        {"1" + std::string(200, 'a'), false},
        {"0.1.5\x01", false},
        {"0.1.5\n", false},
        {"not-a-version", false},
        {"", false},
    };
    for (const auto& c : cases) zg::test::writeBytes(failedNote(location(), c.version), "");
    const std::vector<std::string> noted = failedNotes(location(), "0.1.2");
    for (const auto& c : cases)
        EXPECT_EQ(std::ranges::count(noted, c.version), c.shown ? 1 : 0) << "\"" << c.version << "\"";
}

// A lock on a folder that cannot be opened is no lock another process holds: asked for within
// a bound, it gives up at once with the reason.
TEST_F(RecordUpkeepTest, ALockOnAFolderThatCannotBeOpenedGivesUpAtOnce) {
    AppLocation missing;
    missing.root = dir / "no-such-install";
    missing.relativeExe = "zenvar-games";
    // Twice the guard below, so only giving up at once ends it within the guard, and a wait
    // for a holder that is not there still ends the test soon after.
    auto taken = std::async(std::launch::async, [&] { return SwapLock::holdWithin(missing, 120s); });
    ASSERT_EQ(taken.wait_for(60s), std::future_status::ready) << "it waited for a holder that is not there";
    const SwapLock lock = taken.get();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.openError(), std::errc::no_such_file_or_directory);
}

} // namespace
