// The installing launcher killed in the middle of its swap (a power cut, an out-of-memory
// kill), and an older copy the undo needs deleted before the next start (a cleaner, a player
// tidying "backups"): undone, the install would run the old build among a file of the new one.
// Every new file is at hand, so the next start finishes the swap instead: the install is the
// new build, whole, and it runs. Real launchers.
#include "tests/services/selfupdate_launcher_fixture.h"
#include "tests/support/bounded_fifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class FinishForward : public zg::test::LauncherStarts {
protected:
    void SetUp() override {
        LauncherStarts::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        faultLines.push_back("putting the previous files back");
    }

    // Every process running the file `id` names (the launcher and the supervisors it forked).
    static void killEveryProcessOf(const struct stat& id) {
        for (const pid_t pid : zg::test::descendantsOf()) {
            struct stat st {};
            if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) == 0 && st.st_dev == id.st_dev &&
                st.st_ino == id.st_ino)
                ::kill(pid, SIGKILL);
        }
    }

    // The files of the install that differ from the next build's, or that it lacks.
    std::vector<std::string> differencesFromTheNextBuild() const {
        std::vector<std::string> differ;
        const fs::path next = zg::test::binaryDir() / "tools" / "launcher-release" / "next";
        for (const auto& e : fs::recursive_directory_iterator(next)) {
            if (!e.is_regular_file()) continue;
            const fs::path relative = e.path().lexically_relative(next);
            if (zg::test::readBytes(install / relative) != zg::test::readBytes(e.path())) differ.push_back(relative.string());
        }
        return differ;
    }
};

// How the older copy of the executable went: deleted, or a link planted at its name in its place
// (pointing outside the install, at a file that must stay as it is).
enum class CopyGone { Deleted, LinkInItsPlace };

class FinishForwardWithACopyGone : public FinishForward, public ::testing::WithParamInterface<CopyGone> {};

INSTANTIATE_TEST_SUITE_P(HowTheCopyWent, FinishForwardWithACopyGone,
                         ::testing::Values(CopyGone::Deleted, CopyGone::LinkInItsPlace),
                         [](const ::testing::TestParamInfo<CopyGone>& info) {
                             return info.param == CopyGone::Deleted ? std::string("Deleted")
                                                                    : std::string("LinkInItsPlace");
                         });

TEST_P(FinishForwardWithACopyGone, ASwapKilledWithAnOlderCopyGoneIsFinishedAndTheNewBuildRunsWhole) {
    publishRelease(zg::test::kNextVersion);
    const fs::path hold = holdPipe();
    struct stat installer {};
    ASSERT_EQ(::stat((install / "zenvar-games").c_str(), &installer), 0);
    startOne({}, {{"ZG_TEST_UPDATE_HOLD", "swap:" + hold.string()}});
    // Held once the new executable is in place and the rest of the swap still to come.
    ASSERT_EQ(zg::test::readFifo(hold, 60000), "swap\n") << "the install never got there";
    killEveryProcessOf(installer);
    ASSERT_TRUE(waitUntil([&](const std::string&) { return zg::test::descendantsOf().empty(); }, "the kill"));
    ASSERT_TRUE(fs::exists(swapJournalPath(locateApp(install / "zenvar-games"))));
    ASSERT_TRUE(fs::remove(install / "zenvar-games.zg-old"));
    const fs::path outside = dir / "outside.txt";
    if (GetParam() == CopyGone::LinkInItsPlace) {
        zg::test::writeBytes(outside, "not the install's");
        fs::create_symlink(outside, install / "zenvar-games.zg-old");
    }
    server->clearLauncherReleases();

    // The first start wrote its own line of the platform API already: the second's comes once
    // it has finished the swap.
    const std::size_t apiLinesBefore = zg::test::occurrences(zg::test::readBytes(log), "[app] platform API at");
    startOne();
    ASSERT_TRUE(waitForLog("the interrupted update cannot be undone; finishing the update to 0.1.3 instead"));
    ASSERT_TRUE(waitForLog("[app] platform API at", apiLinesBefore + 1));
    EXPECT_TRUE(differencesFromTheNextBuild().empty())
        << "files not the new build's: " << ::testing::PrintToString(differencesFromTheNextBuild());
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    EXPECT_FALSE(fs::exists(swapJournalPath(locateApp(install / "zenvar-games"))));
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_EQ(fs::symlink_status(install / "zenvar-games.zg-old").type(), fs::file_type::not_found)
        << "what lay at the older copy's name stays in the install";
    if (GetParam() == CopyGone::LinkInItsPlace) EXPECT_EQ(zg::test::readBytes(outside), "not the install's");
    EXPECT_FALSE(fs::exists(install / ".zg-update-0.1.3"));
    EXPECT_EQ(zg::test::descendantsRunning(fs::canonical(install / "zenvar-games")).size(), 1u);
}

} // namespace
