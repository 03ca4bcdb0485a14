// Another process holding the update lock (a start still settling, one hung while it held it):
// the staged update is not installed meanwhile, nothing moves, no attempt is counted, and it is
// installed at the first start after the lock is free.
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "tests/services/selfupdate_trial_fixture.h"

#include "tests/support/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

using namespace std::chrono_literals;

class BusyLockTest : public zg::test::TrialTest {};

TEST_F(BusyLockTest, AStagedUpdateWaitsOutAHeldLockWithoutCountingAnAttempt) {
    const fs::path staged = installBoth();
    auto db = zg::services::LocalDb::open(dir / "launcher.db");
    ASSERT_TRUE(db);
    saveUpdateState(**db, {{"staged_version", "0.1.5"}, {"staged_root", staged.string()}});
    const fs::path locked = dir / "locked.fifo";
    ASSERT_EQ(::mkfifo(locked.c_str(), 0600), 0);
    // Another process takes the lock on the folder and says so once it has it.
    zg::platform::LaunchSpec spec;
    spec.executable = "/usr/bin/flock";
    spec.args = {"--exclusive", install.string(), "-c", "echo held > '" + locked.string() + "'; exec sleep 600"};
    auto holder = launcher->launch(spec);
    ASSERT_TRUE(holder);
    ASSERT_EQ(zg::test::readFifo(locked).value_or("(the lock was not taken)"), "held\n");

    const std::vector<std::string> restartArgs = {"--profile", "/p"};
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Updater updater(*transport, *launcher, config());
        EXPECT_FALSE(applyStagedUpdate(updater, **db, restartArgs));
        const nlohmann::json state = loadUpdateState(**db);
        EXPECT_EQ(attemptCount(state, "0.1.5"), 0) << "a busy lock is no attempt";
        EXPECT_EQ(stringMember(state, "staged_version"), "0.1.5") << "the prepared build waits";
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data") << "nothing moved";
        EXPECT_TRUE(fs::exists(staged / "data.txt"));
        EXPECT_FALSE(fs::exists(swapJournalPath(location())));
    }

    // The lock is free once the last process holding it (the holder's shell may hand it on to
    // what it runs) has let go: that, not the end of the process the test started, is waited for.
    (*holder)->terminate();
    ASSERT_TRUE(zg::test::folderLockFreeWithin(install, 60s)) << "the holder ended but the lock stays taken";
    Updater updater(*transport, *launcher, config());
    EXPECT_TRUE(applyStagedUpdate(updater, **db, restartArgs));
    EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(location(), "0.1.5").string() + "\n");
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_EQ(attemptCount(loadUpdateState(**db), "0.1.5"), 1);
}

} // namespace
