// The Downloads page with a real install of the local platform server's demo game: the
// active card's controls, the recent list, the installed list with Verify, the disk line.
#include "core/format.h"
#include "services/failed_installs.h"
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::services::JobState;
using zg::test::ShellWorld;

// Keeps the quiet test options and adds built demo games, so the server has real content for an
// install to fetch.
zg::tools::ServerOptions withDemoBuilds() {
    zg::tools::ServerOptions options = zg::test::quietServerOptions();
    options.buildDemoGames = true;
    return options;
}

// Signs in and waits for the library before opening the page, because these steps finish on their
// own time. Each test gets its own server and world, so jobs and injected faults do not leak
// between tests.
class DownloadsPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.signInDemo());
        world.model->refreshLibrary();
        ASSERT_TRUE(world.until([&] { return world.model->library.ready; }));
        shell->navigate(Shell::Page::Downloads, "");
        world.rebuild();
    }
    // The 8 is the value of Page::Downloads and has to follow it if the enumeration changes; the
    // route has no parameter, so nothing is appended.
    static std::string at(const std::string& id) { return "root/shell/main/page-8/" + id; }
    std::string text(const std::string& id) { return world.textOf(at(id)); }
    bool has(const std::string& id) { return world.has(at(id)); }
    // Rebuilds at once so that the next check sees the new page. The job itself may still need
    // time, which is why the tests wait on state() afterwards.
    void press(const std::string& id) {
        world.press(at(id));
        world.rebuild();
    }
    // Empty when there is no job for the demo game. An empty result equals no JobState, so waiting
    // on a state simply goes on, and EXPECT_FALSE(state()) checks that no job exists.
    std::optional<JobState> state() {
        auto job = world.model->downloadJob("g_starter");
        return job ? std::optional<JobState>(job->state) : std::nullopt;
    }
    ShellWorld world{withDemoBuilds()};
    Shell* shell = nullptr;
};

// Follows one install through its whole life on the page: queued, paused, resumed, installed,
// verified, and offered for removal.
TEST_F(DownloadsPage, EmptyPageThenAControlledInstallThatEndsInstalled) {
    EXPECT_EQ(world.textOf("root/shell/main/page-8/hdr/sub"), "Nothing downloading right now.");
    EXPECT_FALSE(has("done-h"));
    EXPECT_TRUE(text("disk").starts_with("0 B used · "));
    EXPECT_TRUE(text("disk").ends_with(world.model->settings.library_dir));
    EXPECT_EQ(text("none/title"), "No games installed");
    EXPECT_TRUE(has("none/action"));

    // Held chunks keep the job on its card while it is paused and resumed.
    world.server.stall("/v1/content/chunks/*");
    shell->queueInstall("g_starter");
    ASSERT_TRUE(world.until([&] { return has("active/j0"); }));
    EXPECT_EQ(world.textOf("root/shell/main/page-8/hdr/sub"), "1 in progress");
    press("active/j0/top/pause");
    ASSERT_TRUE(world.until([&] { return state() == JobState::Paused; }));
    world.rebuild();
    EXPECT_TRUE(text("active/j0/top/t/s").starts_with("Paused"));
    // A paused job still counts as in progress.
    EXPECT_EQ(world.textOf("root/shell/main/page-8/hdr/sub"), "1 in progress");
    // The chunks have to be released before resuming, or the install could not finish within the
    // wait below.
    world.server.clearFaults();
    press("active/j0/top/resume");
    ASSERT_TRUE(world.until([&] { return state() == JobState::Installed; }, std::chrono::seconds(60)));
    world.rebuild();

    EXPECT_FALSE(has("active"));
    // Compares the first nine characters, the length of "Installed", and leaves any text after
    // them open.
    EXPECT_EQ(text("done/d0/row/text/sub").substr(0, 9), "Installed");
    EXPECT_EQ(text("installs/g0/row/text/title"), "Starter Sprint");
    EXPECT_FALSE(text("disk").starts_with("0 B used"));
    press("installs/g0/verify");
    ASSERT_TRUE(world.until([&] { return world.toasted("All files verified"); }));
    press("installs/g0/uninstall");
    // The button opens the dialog with the game as its target; the test ends before anything is
    // confirmed.
    EXPECT_EQ(shell->dialog, Shell::Dialog::Uninstall);
    EXPECT_EQ(shell->dialogTarget, "g_starter");
}

// Covers the two ways a job ends without an install. The failed one offers a retry, the cancelled
// one does not.
TEST_F(DownloadsPage, CancelledAndFailedJobsGoToRecent) {
    world.server.stall("/v1/content/chunks/*");
    shell->queueInstall("g_starter");
    ASSERT_TRUE(world.until([&] { return has("active/j0"); }));
    press("active/j0/top/cancel");
    ASSERT_TRUE(world.until([&] { return state() == JobState::Cancelled; }, std::chrono::seconds(60)));
    world.rebuild();
    EXPECT_TRUE(text("done/d0/row/text/sub").starts_with("Cancelled"));
    EXPECT_FALSE(has("done/d0/retry"));
    // Lifts the hold on the chunks, which the retry at the end needs in order to complete.
    world.server.clearFaults();

    // The fault is set for one request. The first install uses it up and fails, so the retry gets
    // through.
    world.server.failNext("/v1/games/g_starter/releases/current", 1, 503, "unavailable", "Releases are paused.");
    shell->queueInstall("g_starter");
    ASSERT_TRUE(world.until([&] { return state() == JobState::Failed; }, std::chrono::seconds(60)));
    world.rebuild();
    EXPECT_EQ(text("done/d0/row/text/sub"), "Releases are paused.");
    press("done/d0/retry");
    EXPECT_TRUE(world.toasted("Download queued"));
    ASSERT_TRUE(world.until([&] { return state() == JobState::Installed; }, std::chrono::seconds(60)));
}

TEST_F(DownloadsPage, AFailureFromAnEarlierRunStaysUntilDismissed) {
    // Made to look a minute old, as a record left behind by an earlier run would be.
    zg::services::FailedInstall failure{"g_starter", "Starter Sprint", "stable",
                                        zg::Error(zg::Error::Kind::Io, "read_only", "cannot write to Library: Read-only file system"),
                                        zg::unixNow() - 60};
    // The record must be in the database before restoreQueue runs, since that call turns it into a
    // row on the page.
    ASSERT_TRUE(zg::services::rememberFailedInstall(*world.db, failure));
    world.downloads->restoreQueue(); // what start-up does
    world.rebuild();
    EXPECT_EQ(text("done/d0/row/text/title"), "Starter Sprint");
    EXPECT_EQ(text("done/d0/row/text/sub"), "cannot write to Library: Read-only file system");
    EXPECT_TRUE(has("done/d0/retry"));
    press("done/d0/dismiss");
    EXPECT_FALSE(has("done"));
    EXPECT_FALSE(state());
    // Dismissing has to clear the stored record as well as the row and the job; a record left
    // behind would be there for the next restoreQueue.
    EXPECT_TRUE(zg::services::loadFailedInstalls(*world.db).empty());
}

TEST_F(DownloadsPage, InstallsAreRefusedWhileTheLauncherCannotSaveItsData) {
    // Any text here stands for a refusal: queueInstall then shows a notice and creates no job.
    shell->installsRefused = "Zenvar Games can't save its data, so nothing can be installed until it can.";
    shell->queueInstall("g_starter");
    EXPECT_TRUE(world.toasted("Can't download Starter Sprint"));
    EXPECT_FALSE(state());
}

// Stands apart from the fixture because it needs a window of its own size, too small for the
// dialog and a notice together.
TEST(DownloadQueuedNotice, KeptUnseenPastItsTimeItLapsesInsteadOfShowingLate) {
    // In a small window the Sign out dialog leaves a notice no room: "Download queued" waits
    // unseen for the whole of its time while the download, its chunks held, goes on.
    ShellWorld world{withDemoBuilds(), 560, 220};
    ASSERT_TRUE(world.started);
    ASSERT_TRUE(world.initError.empty()) << world.initError;
    Shell& shell = world.makeShell();
    ASSERT_TRUE(world.signInDemo());
    world.server.stall("/v1/content/chunks/*");
    // Opened before the install is queued, so the notice has no room from its first frame on.
    shell.dialog = Shell::Dialog::SignOut;
    world.rebuild();
    // Counts the notices by title in the shell's own list, whether or not they are drawn.
    auto queuedNotices = [&] {
        return std::ranges::count(shell.toasts.toasts, std::string("Download queued"), &zui::Toast::title);
    };
    shell.queueInstall("g_starter");
    world.rebuild();
    ASSERT_EQ(queuedNotices(), 1);
    // Without this check the zero below would prove little, because a notice that had been on show
    // would also be gone by then.
    ASSERT_TRUE(world.app.ui->noticeHeld(zui::Toasts::kStackPath)) << "the notice found room beside the dialog";
    // Frames alone: the download's news is not delivered meanwhile, so nothing else ends the
    // notice.
    double const pushed = world.now;
    while (world.now < pushed + 4500) world.frame(50);
    EXPECT_EQ(queuedNotices(), 0) << "news of progress kept unseen past its time waits on";
    // Closing the dialog makes room again, so a notice that was merely hidden would appear now.
    shell.closeDialog();
    world.rebuild();
    EXPECT_EQ(queuedNotices(), 0);
    EXPECT_EQ(world.app.ui->find(std::string(zui::Toasts::kStackPath)), nullptr) << "a notice shows late";
}

} // namespace
