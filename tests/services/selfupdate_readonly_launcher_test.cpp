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
    ::kill(running[0], SIGTERM);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    starts.clear();

    ASSERT_EQ(::umount2(install.c_str(), 0), 0) << std::strerror(errno);
    mounted = false;
    startOne();
    ASSERT_TRUE(waitForLog("[update] 0.1.3 did not start; version 0.1.2 was put back"));
    EXPECT_EQ(installedVersion(), "0.1.2\n");
    EXPECT_FALSE(fs::exists(swapJournalPath(locateApp(install / "zenvar-games"))));
    EXPECT_FALSE(fs::exists(startWatchFile(locateApp(install / "zenvar-games"), zg::test::kNextVersion)));
}

} // namespace
