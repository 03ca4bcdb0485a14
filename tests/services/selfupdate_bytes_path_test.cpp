// An install under a folder whose name is not UTF-8 (a Latin-1 byte): Linux names are bytes,
// and the update's records carry them unchanged, so an update is kept, put back and undone
// there as anywhere else.
#include "core/json_reader.h"
#include "core/json_text.h"
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/verdict_note.h"
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class BytesPathTest : public zg::test::TrialTest {
protected:
    void SetUp() override {
        TrialTest::SetUp();
        install = dir / "caf\xE9" / "install";
        fs::create_directories(install);
    }
};

TEST_F(BytesPathTest, AWatchUnderTheNameReadsBackAsWrittenAndAFailedTrialIsPutBack) {
    const fs::path staged = installBoth();
    auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch) << "the watch reads back";
    const fs::path watchFile = startWatchFile(location(), "0.1.5");
    EXPECT_TRUE(startWatchStaysInside(watchFile, *watch));
    EXPECT_EQ(watch->location.root, location().root);
    EXPECT_EQ(watch->stagedRoot, staged);
    watcherJudgedItFailed();
    ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::PutBack);
    EXPECT_EQ(previousSaid(), putBackSays());
    expectPreviousBuildWhole();
    EXPECT_FALSE(fs::exists(watchFile));
}

TEST_F(BytesPathTest, AReportedTrialUnderTheNameIsKept) {
    const fs::path staged = installBoth();
    ASSERT_TRUE(swapAndHandToWatcher(staged));
    reportStarted(location(), "0.1.5");
    // Its watcher decided and was ended in the clean-up.
    ASSERT_TRUE(recordVerdict(Verdict::Kept, *readStartWatch(startWatchFile(location(), "0.1.5"))));
    ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Kept);
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_EQ(zg::test::readBytes(install / "extra" / "added.txt"), "added");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_FALSE(fs::exists(updateTempDir(location(), "0.1.5")));
}

TEST_F(BytesPathTest, ASwapKilledHalfWayUnderTheNameIsUndone) {
    for (const int killAt : {4, 8, 12}) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        const fs::path staged = installBoth();
        {
            zg::test::FailingOps ops;
            ops.killAt = killAt;
            Updater updater(*transport, *launcher, config(), ops);
            EXPECT_THROW((void)updater.applyUpdate(staged, "0.1.5"), zg::test::Killed);
        }
        const UndoneSwap undone = undoInterruptedSwap(location());
        EXPECT_TRUE(undone.undone);
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(swapJournalPath(location())));
        EXPECT_FALSE(fs::exists(rejectedJournalPath(location())));
    }
}

// A build prepared by an earlier run and staged in the database under the name is installed
// at the next start, not dropped as a record that names a path outside its work folder.
TEST_F(BytesPathTest, AStagedBuildUnderTheNameIsInstalledAtTheNextStart) {
    const fs::path staged = installBoth();
    auto db = zg::services::LocalDb::open(dir / "launcher.db");
    ASSERT_TRUE(db);
    nlohmann::json state = {{"staged_version", "0.1.5"}};
    setStagedRoot(state, staged);
    saveUpdateState(**db, state);
    EXPECT_EQ(stagedRootOf(loadUpdateState(**db)), staged);
    Updater updater(*transport, *launcher, config());
    EXPECT_TRUE(applyStagedUpdate(updater, **db, {"--profile", "/p"}));
    EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(location(), "0.1.5").string() + "\n");
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
}

} // namespace

namespace {

// Names whose bytes the escaping itself is made of: '%' (escaped as "%25", so "50%41" never
// reads back as "50A") and bytes written with upper-case hex digits only ("%EF%BF%FF").
class EscapedNamesTest : public zg::test::TrialTest {};

TEST_F(EscapedNamesTest, NamesHoldingPercentAndHighBytesReadBackByteForByte) {
    const char* const names[] = {"50%41 caf\xE9", "\xEF\xBF\xFF", "caf\xE9 100%", "%25%"};
    for (std::size_t n = 0; n < std::size(names); ++n) {
        const char* const name = names[n];
        SCOPED_TRACE("name " + std::to_string(n));
        install = dir / name / "install";
        fs::create_directories(install);
        const fs::path file = std::string(name) + ".txt";

        // The staged root kept in the database between two runs.
        fs::path staged = installBoth();
        nlohmann::json state;
        setStagedRoot(state, staged);
        EXPECT_EQ(stagedRootOf(zg::parseJson(zg::compactJson(state))), staged);

        // The swap's journal, read back by the start after a kill half way.
        for (const int killAt : {4, 10}) {
            SCOPED_TRACE("killed at call " + std::to_string(killAt));
            staged = installBoth();
            zg::test::writeBytes(staged / file, "named");
            {
                zg::test::FailingOps ops;
                ops.killAt = killAt;
                Updater updater(*transport, *launcher, config(), ops);
                EXPECT_THROW((void)updater.applyUpdate(staged, "0.1.5"), zg::test::Killed);
            }
            EXPECT_TRUE(undoInterruptedSwap(location()).undone);
            expectPreviousBuildWhole();
            EXPECT_FALSE(fs::exists(install / file));
            EXPECT_EQ(zg::test::readBytes(staged / file), "named");
            EXPECT_FALSE(fs::exists(rejectedJournalPath(location())));
        }

        // The watch, read back by a start that decides in place of its watcher.
        staged = installBoth();
        zg::test::writeBytes(staged / file, "named");
        const auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch) << "the watch reads back";
        EXPECT_TRUE(std::ranges::any_of(watch->files, [&](const SwappedFile& f) { return f.relative == file; }));
        EXPECT_EQ(watch->stagedRoot, staged);
        watcherJudgedItFailed();
        ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::PutBack);
        EXPECT_EQ(previousSaid(), putBackSays());
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(install / file));
    }
}

} // namespace
