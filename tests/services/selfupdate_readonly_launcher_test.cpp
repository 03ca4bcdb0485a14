// The real launcher over a put-back left unfinished while its folder is read-only (a read-only
// bind mount, as after a file system is remounted read-only on an error): it starts once, runs
// the build that is there, says why at ERROR and keeps the record; writable again, the next
// start finishes the put-back and the build put back says so.
#include "tests/services/selfupdate_launcher_fixture.h"
#include "tests/support/read_only_mount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zg::services::selfupdate;

class ReadOnlyLauncher : public zg::test::LauncherStarts {
protected:
    void TearDown() override {
        LauncherStarts::TearDown();
        if (mounted) ::umount2(install.c_str(), MNT_DETACH);
    }

    bool mounted = false;
};

TEST_F(ReadOnlyLauncher, AStartOverAPutBackItCannotWriteRunsOnceAndTheNextWritableStartFinishesIt) {
    leaveAnUnfinishedPutBack();
    const std::string journal = zg::test::readBytes(swapJournalPath(locateApp(install / "zenvar-games")));
    std::string why;
    if (!zg::test::remountReadOnly(install, mounted, why))
        GTEST_SKIP() << "cannot mount here (" << why << "); the seam tests cover the folder";

    startOne();
    // Up to its window: whatever it settled first is behind it.
    ASSERT_TRUE(waitForLog("[render] renderer ready"));
    const std::string text = zg::test::readBytes(log);
    EXPECT_EQ(zg::test::occurrences(text, "[app] Zenvar Games 0.1."), 1u) << "no relaunch";
    EXPECT_EQ(zg::test::occurrences(text, "[update] handed over"), 0u);
    EXPECT_NE(text.find("ERROR [update] the launcher's folder"), std::string::npos);
    EXPECT_EQ(zg::test::readBytes(swapJournalPath(locateApp(install / "zenvar-games"))), journal) << "the record stays";
    const std::vector<pid_t> running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    // Everything of that start has ended before the folder is unmounted under it.
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(zg::test::waitUntilNoDescendants(60s)) << "the launcher did not end at SIGTERM";
    EXPECT_TRUE(zg::test::endAllDescendants().empty());
    starts.clear();

    const int unmounted = zg::test::unmountWithin(install, 60s);
    ASSERT_EQ(unmounted, 0) << std::strerror(unmounted);
    mounted = false;
    startOne();
    ASSERT_TRUE(waitForLog("[update] 0.1.3 did not start; version 0.1.2 was put back"));
    EXPECT_EQ(installedVersion(), "0.1.2\n");
    EXPECT_FALSE(fs::exists(swapJournalPath(locateApp(install / "zenvar-games"))));
    EXPECT_FALSE(fs::exists(startWatchFile(locateApp(install / "zenvar-games"), zg::test::kNextVersion)));
}

// A trial whose watcher is gone, found by a start while the folder refuses the put-back: the
// start runs the build that is there, keeps the watch, and tells the player the update is not
// finished (a UI script run by the launcher itself looks for the notice and ends it).
TEST_F(ReadOnlyLauncher, AStartOverATrialItCannotPutBackTellsThePlayerTheUpdateIsNotFinished) {
    StartWatch watch;
    ASSERT_NO_FATAL_FAILURE(leaveATrialWhoseWatcherIsGone(watch));
    const fs::path watchFile = startWatchFile(watch.location, watch.version);
    const fs::path script = dir / "script.txt";
    zg::test::writeBytes(script, "expect-shown Update not finished\n"
                                 "expect-shown finishes it the next time it starts with the folder writable\n");
    std::string why;
    if (!zg::test::remountReadOnly(install, mounted, why))
        GTEST_SKIP() << "cannot mount here (" << why << "); the seam tests cover the folder";

    startOne({"--ui-script", script.string()});
    // The script's own waits are bounded; this only keeps a hung launcher from holding the test.
    const std::optional<int> ended = starts.back()->wait(120000);
    ASSERT_TRUE(ended) << "the launcher did not end after its script";
    EXPECT_EQ(*ended, 0) << "the notice was not shown";
    const std::string text = zg::test::readBytes(log);
    EXPECT_NE(text.find("ERROR [update] the launcher's folder cannot be written"), std::string::npos);
    EXPECT_EQ(zg::test::occurrences(text, "[app] Zenvar Games 0.1."), 1u) << "no relaunch";
    EXPECT_EQ(zg::test::occurrences(text, "[update] handed over"), 0u);
    EXPECT_TRUE(fs::exists(watchFile)) << "the watch stays for a start that can write";
    EXPECT_EQ(installedVersion(), std::string(zg::test::kNextVersion) + "\n");
}

} // namespace
