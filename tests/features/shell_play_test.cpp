// Install, pause, resume, play and stop the demo game through the Shell's game
// actions, against the local platform server's signed demo builds.
#include "tests/features/shell_fixture.h"
#include "tests/support/held_file_op.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::services::JobState;
using zg::test::ShellWorld;

// Only the demo builds are switched on over the shared quiet options; the installs below download
// them.
zg::tools::ServerOptions withDemoBuilds() {
    zg::tools::ServerOptions options = zg::test::quietServerOptions();
    options.buildDemoGames = true;
    return options;
}

class ShellPlay : public ::testing::Test {
protected:
    // A fatal assertion here ends the setup, and gtest then skips the test body. The catalogue
    // comes after the sign-in and before the loop that copies the demo game out of it.
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.signInDemo());
        ASSERT_TRUE(world.loadCatalog());
        for (auto const& g : world.model->catalog.value)
            if (g.id == "g_starter") starter = g;
        ASSERT_EQ(starter.id, "g_starter");
        // Only the test's own copy is marked as owned, so the action row offers install instead of
        // a purchase.
        starter.owned = true;
        // The hook reads shell and starter afresh on each build. The column named t is what puts
        // the buttons under root/t/actions in the paths the tests press.
        world.app.ui->buildHook = [this](zui::Ui& ui) {
            ui.begin("t", zui::Style{}.column());
            shell->gamePrimaryActions(ui, starter, nullptr, true);
            ui.end();
        };
        world.app.ui->rebuildRequested = true;
        world.frame();
    }
    // Empty when the model holds no job for the game; the failed waits below print that as -1 and
    // otherwise print the state's number.
    std::optional<JobState> jobState() {
        auto job = world.model->downloadJob("g_starter");
        return job ? std::optional<JobState>(job->state) : std::nullopt;
    }
    ShellWorld world{withDemoBuilds()};
    Shell* shell = nullptr;
    zg::model::GameSummary starter;
};

TEST_F(ShellPlay, InstallPlayAndStopTheDemoGame) {
    // A chunk held on the server keeps the job downloading until it is paused.
    world.server.stall("/v1/content/chunks/*");
    world.press("root/t/actions/install");
    EXPECT_TRUE(world.toasted("Download queued"));
    // Both conditions matter: the button shows that the job can be paused, and the counted request
    // shows that a chunk transfer has really begun, so the pause meets a running download.
    ASSERT_TRUE(world.until([&] {
        return world.has("root/t/actions/pause") && world.server.requestCount("/v1/content/chunks/*") >= 1;
    }));
    world.press("root/t/actions/pause");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/resume"); }))
        << (jobState() ? static_cast<int>(*jobState()) : -1);
    EXPECT_EQ(jobState(), JobState::Paused);
    EXPECT_EQ(world.textOf("root/t/actions/progress/l/s"), "Paused");
    EXPECT_FALSE(world.has("root/t/actions/play"));
    // The stall is lifted only once the pause has been seen, and before the resume, which would
    // otherwise wait on held chunks again.
    world.server.releaseStalls();
    world.press("root/t/actions/resume");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/play"); }, std::chrono::seconds(60)))
        << (jobState() ? static_cast<int>(*jobState()) : -1);
    EXPECT_TRUE(world.until([&] { return world.toasted("Starter Sprint installed"); }));

    // Keep the game running until it is stopped.
    auto record = world.db->install("g_starter");
    ASSERT_TRUE(record);
    // The arguments go into the stored install record, so they must be saved before Play is
    // pressed.
    record->args = {"--idle", "30"};
    ASSERT_TRUE(world.db->saveInstall(*record));

    world.press("root/t/actions/play");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/stop"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(world.until([&] { return world.toasted("Starting Starter Sprint"); }));
    // The stop button can show before the launch has reached the server, so the stop waits for the
    // grant request too.
    ASSERT_TRUE(world.until([&] { return world.server.requestCount("/v1/games/g_starter/launch-grants") >= 1; },
                            std::chrono::seconds(30)));
    world.press("root/t/actions/stop");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/play"); }, std::chrono::seconds(30)));
    // A toast that must not appear can't be waited for, so a late exit notice gets a fixed 200 ms
    // and one more frame before the titles are searched.
    zg::test::pumpFor(std::chrono::milliseconds(200));
    world.frame();
    for (auto const& title : world.toastTitles()) EXPECT_EQ(title.find("closed unexpectedly"), std::string::npos) << title;
}

TEST_F(ShellPlay, CancelledInstallGoesBackToInstall) {
    // Without the stall the small download could finish before Cancel is pressed.
    world.server.stall("/v1/content/chunks/*");
    world.press("root/t/actions/install");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/cancel"); }));
    world.press("root/t/actions/cancel");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/install"); }));
    // The cancelled job stays in the model with its final state; a removed job would give an empty
    // optional and fail here.
    EXPECT_EQ(jobState(), JobState::Cancelled);
    world.server.clearFaults();
}

// While an update's swap replaces the game's folder the Play button's place shows the update
// in progress, and a Play pressed meanwhile (a tile's play action, or a frame drawn just
// before) is refused with the reason; once the swap ends, Play starts the game.
TEST_F(ShellPlay, WhileAnUpdatesSwapRunsPlayShowsTheUpdateAndIsRefused) {
    // A complete first install is needed, so that the install queued later is an update with a
    // folder to replace.
    world.press("root/t/actions/install");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/play"); }, std::chrono::seconds(60)));
    auto record = world.db->install("g_starter");
    ASSERT_TRUE(record);
    record->args = {"--idle", "30"};
    ASSERT_TRUE(world.db->saveInstall(*record));
    // Forgets the first install's toasts, so that the waits below can only be met by new ones.
    world.seenToasts.clear();
    {
        // Holds the rename whose target is the game's rollback folder, which stops the swap midway
        // while frames go on being drawn. The block limits the hold's lifetime to this part of the
        // test.
        zg::test::HeldFileOp hold(world.dir / "Library" / ".zg" / "rollback" / "g_starter",
                                  zg::test::HeldFileOp::Match::RenameOnto);
        shell->queueInstall("g_starter");
        ASSERT_TRUE(world.until([&] { return hold.held(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(world.has("root/t/actions/play"));
        EXPECT_EQ(world.textOf("root/t/actions/progress/l/s"), "Installing update");

        // Called directly because the row has no Play button to press at this point.
        shell->play("g_starter");
        ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't start Starter Sprint"); }));
        EXPECT_EQ(world.lastToast().body,
                  "The game is being updated; you can play it as soon as the update is done");
        // The refusal must leave no trace: no process runs, and the row still shows the update's
        // progress.
        EXPECT_FALSE(world.runner->isRunning("g_starter"));
        EXPECT_FALSE(world.has("root/t/actions/running"));
        EXPECT_EQ(world.textOf("root/t/actions/progress/l/s"), "Installing update");
        // The swap can't finish while its rename is held, so this has to come before the wait for
        // Play.
        hold.release();
    }
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/play"); }, std::chrono::seconds(60)))
        << (jobState() ? static_cast<int>(*jobState()) : -1);
    EXPECT_EQ(jobState(), JobState::Installed);
    world.press("root/t/actions/play");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/stop"); }, std::chrono::seconds(30)));
    world.press("root/t/actions/stop");
    ASSERT_TRUE(world.until([&] { return world.has("root/t/actions/play"); }, std::chrono::seconds(30)));
}

} // namespace
