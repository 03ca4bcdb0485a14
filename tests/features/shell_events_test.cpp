// Toasts and the Shell's reactions to download jobs, game exits and uninstalls.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using zg::features::Shell;
using zg::services::JobSnapshot;
using zg::services::JobState;
using zg::test::ShellWorld;

// No sign-in here: most tests call the Shell's handlers directly and look at its toast list,
// without waiting for a server answer.
class ShellEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
    }
    // The error message is filled in for every state, so a handler that showed it for anything but
    // a failure would be caught by the expected bodies.
    static JobSnapshot job(JobState state, bool update = false) {
        JobSnapshot j;
        j.gameId = "g_x";
        j.name = "Starter";
        j.state = state;
        j.isUpdate = update;
        j.error.message = "The build could not be verified.";
        return j;
    }
    ShellWorld world;
    Shell* shell = nullptr;
};

TEST_F(ShellEvents, DownloadJobsToastOnlyWhenTheyEnd) {
    // One event and the toast it should leave. The notify setting silences a finished install, but
    // the Failed row has it off and still expects its toast.
    struct Case {
        JobState state;
        bool update;
        bool notify;
        char const* title;  // "" = no toast
        char const* body;
    };
    Case const cases[] = {
        {JobState::Installed, true, true, "Starter updated", "Ready to play."},
        {JobState::Installed, false, true, "Starter installed", "Ready to play."},
        {JobState::Installed, false, false, "", ""},
        {JobState::Failed, false, false, "Starter: download failed", "The build could not be verified."},
        {JobState::Paused, false, true, "", ""},
        {JobState::Cancelled, false, true, "", ""},
        {JobState::Queued, false, true, "", ""},
        {JobState::Downloading, false, true, "", ""},
    };
    for (Case const& c : cases) {
        shell->toasts.toasts.clear();
        world.model->settings.notify_downloads = c.notify;
        // Put back every round, because an Installed event takes the game out of the set of
        // pending updates.
        world.model->updates.insert("g_x");
        // Lowered first, so that a raised flag can only come from this event. No tick is armed in
        // this test, so even the states without a toast ask for a frame.
        world.app.ui->rebuildRequested = false;
        shell->onDownloadEvent(job(c.state, c.update));
        EXPECT_TRUE(world.app.ui->rebuildRequested);
        if (c.state == JobState::Installed) {
            EXPECT_FALSE(world.model->updates.contains("g_x"));
        }
        if (std::string(c.title).empty()) {
            EXPECT_TRUE(shell->toasts.toasts.empty()) << static_cast<int>(c.state);
        } else {
            ASSERT_EQ(shell->toasts.toasts.size(), 1u);
            EXPECT_EQ(shell->toasts.toasts[0].title, c.title);
            EXPECT_EQ(shell->toasts.toasts[0].body, c.body);
        }
    }
}

// While the download tick is armed, progress and state changes wait for it (a few frames a
// second); only a toast, which the player must see now, asks for a frame at once.
TEST_F(ShellEvents, DownloadEventsWaitForTheArmedTickUnlessTheyToast) {
    struct Case {
        JobState state;
        bool rebuild;
    };
    Case const cases[] = {
        {JobState::Queued, false},    {JobState::Preparing, false}, {JobState::Downloading, false},
        {JobState::Verifying, false}, {JobState::Installing, false}, {JobState::Paused, false},
        {JobState::Cancelled, false}, {JobState::Installed, true},   {JobState::Failed, true},
    };
    world.model->settings.notify_downloads = true;
    // A non-zero redrawTimer is what marks the tick as armed. The loop runs no frame, so the
    // test's clock stands still and the timer stays pending for all rows.
    shell->redrawTimer = world.app.ui->after(0.5, [] {});
    for (Case const& c : cases) {
        world.app.ui->rebuildRequested = false;
        shell->onDownloadEvent(job(c.state));
        EXPECT_EQ(world.app.ui->rebuildRequested, c.rebuild) << static_cast<int>(c.state);
    }
    // Cancelled and zeroed together, so the Shell does not keep the id of a timer that is gone.
    world.app.ui->cancelTimer(shell->redrawTimer);
    shell->redrawTimer = 0;
}

TEST_F(ShellEvents, SuccessRumblesOnlyAfterGamepadInput) {
    world.app.ui->inputMode = zui::InputMode::Pointer;
    shell->toast("Done", {}, zui::ToastKind::Success);
    EXPECT_TRUE(world.win->rumbles.empty());
    // From here on the input mode allows a rumble, so the silence after the next two toasts is due
    // to their kind.
    world.app.ui->inputMode = zui::InputMode::Gamepad;
    shell->toast("Info", {}, zui::ToastKind::Info);
    shell->toast("Error", {}, zui::ToastKind::Error);
    EXPECT_TRUE(world.win->rumbles.empty());
    shell->toast("Done", {}, zui::ToastKind::Success);
    ASSERT_EQ(world.win->rumbles.size(), 1u);
    EXPECT_FLOAT_EQ(world.win->rumbles[0].first, 0.25f);
    EXPECT_EQ(world.win->rumbles[0].second, 80u);
    // The recorded list is not cleared, so a size that is still 1 means the last success added
    // nothing, even in gamepad mode.
    world.model->settings.controller_vibration = false;
    shell->toast("Done", {}, zui::ToastKind::Success);
    EXPECT_EQ(world.win->rumbles.size(), 1u);
}

TEST_F(ShellEvents, ModelToastKindsMapToToastKinds) {
    // Calling an empty std::function would throw, so the sink is checked before use.
    ASSERT_TRUE(world.model->toastSink);
    world.model->toastSink("a", "b", 1, "");
    world.model->toastSink("c", "", 2, "");
    // A kind number without a mapping of its own, here 7, is shown as Info.
    world.model->toastSink("d", "", 7, "");
    ASSERT_EQ(shell->toasts.toasts.size(), 3u);
    EXPECT_EQ(shell->toasts.toasts[0].kind, zui::ToastKind::Success);
    EXPECT_EQ(shell->toasts.toasts[1].kind, zui::ToastKind::Error);
    EXPECT_EQ(shell->toasts.toasts[2].kind, zui::ToastKind::Info);
}

TEST_F(ShellEvents, ExitsAreUnexpectedOnlyWhenNotAskedFor) {
    // Exit code 0 is a normal end and stays silent even with no stop request recorded.
    shell->onGameExited("g_unknown", 0, 12);
    EXPECT_TRUE(shell->toasts.toasts.empty());
    shell->onGameExited("g_unknown", -3, 12);
    ASSERT_EQ(shell->toasts.toasts.size(), 1u);
    EXPECT_EQ(shell->toasts.toasts[0].title, "Game closed unexpectedly");
    EXPECT_EQ(shell->toasts.toasts[0].body, "Exit code -3");
    // A game the player stopped ends by signal; that is what was asked for.
    shell->toasts.toasts.clear();
    // The stop request is used up by the next exit: code 143 is swallowed and the id removed, so
    // code 139 afterwards finds no request and gives one toast.
    shell->stopRequested.insert("g_stopped");
    shell->onGameExited("g_stopped", 143, 5);
    EXPECT_TRUE(shell->toasts.toasts.empty());
    EXPECT_FALSE(shell->stopRequested.contains("g_stopped"));
    // Only once: a later crash of the same game is reported again.
    shell->onGameExited("g_stopped", 139, 5);
    EXPECT_EQ(shell->toasts.toasts.size(), 1u);
}

TEST_F(ShellEvents, UninstallOfAGameThatIsNotInstalledReportsTheFailure) {
    // uninstallDone returns the completion callback, so both outcomes can be fed in by hand
    // without an uninstall running.
    auto done = shell->uninstallDone("g_nothing");
    done(std::unexpected(zg::Error(zg::Error::Kind::NotFound, "not_installed", "The game is not installed")));
    ASSERT_EQ(shell->toasts.toasts.size(), 1u);
    EXPECT_EQ(shell->toasts.toasts[0].title, "Uninstall failed");
    EXPECT_EQ(shell->toasts.toasts[0].body, "The game is not installed");
    done(true);
    // Looks at the last toast rather than the count, since a newer notice about the same game may
    // replace the older one.
    EXPECT_EQ(shell->toasts.toasts.back().title, "Game uninstalled");
}

TEST_F(ShellEvents, ANoticeGivesWayToANewerOneAboutTheSameThing) {
    // Each row: what happens, in order, and the titles of the notices left.
    using Step = std::function<void()>;
    // Returns a step to run later, so the table can list events in order. The game pointer is
    // captured by value and points at a string literal, which outlives the steps.
    auto installed = [this](char const* game) {
        return [this, game] {
            JobSnapshot j = job(JobState::Installed);
            // Only the id changes, the name stays "Starter": notices are told apart by game id and
            // not by their text.
            j.gameId = game;
            shell->onDownloadEvent(j);
        };
    };
    auto failed = [this] { shell->onDownloadEvent(job(JobState::Failed)); };
    auto uninstalled = [this](char const* game) { return [this, game] { shell->uninstallDone(game)(true); }; };
    // Goes in through the model's event handler, so the way from event to toast is covered too.
    // The toast titles are identical, and the request id decides whether two requests are the same
    // thing.
    auto request = [this](char const* id, char const* name) {
        return [this, id, name] { world.model->handleEvent("friend.request", {{"request_id", id}, {"display_name", name}}); };
    };
    auto zoom = [this] { shell->onCommand("zoom_in"); };
    struct Row {
        char const* name;
        std::vector<Step> steps;
        std::vector<std::string> left;
    };
    // The titles left are listed oldest first. In the repeated request row, r1 is shown, then the
    // install, then r1 again; the old r1 notice goes and the new one lands at the end, after
    // "Starter installed".
    std::vector<Row> const rows = {
        {"an install's end ends its failure", {failed, installed("g_x")}, {"Starter installed"}},
        {"an uninstall ends the install's notice", {installed("g_x"), uninstalled("g_x")}, {"Game uninstalled"}},
        {"another game's notices stay", {installed("g_x"), uninstalled("g_other")}, {"Starter installed", "Game uninstalled"}},
        {"two friend requests are two notices", {request("r1", "Nova"), request("r2", "Moss")},
         {"New friend request", "New friend request"}},
        {"one request told twice is one notice", {request("r1", "Nova"), installed("g_x"), request("r1", "Nova")},
         {"Starter installed", "New friend request"}},
        {"each zoom step tells the size anew", {zoom, zoom}, {"Interface size 125%"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        shell->toasts.toasts.clear();
        world.model->settings.notify_downloads = true;
        // Zoom steps build on the current scale, so each row starts from 1.0; two steps from there
        // give the expected 125%.
        world.model->settings.ui_scale = 1.0f;
        // No frame runs between steps, so the test's clock does not move and a notice that is
        // missing was replaced, not expired.
        for (Step const& step : row.steps) step();
        std::vector<std::string> left;
        for (zui::Toast const& t : shell->toasts.toasts) left.push_back(t.title);
        // Comparing whole lists checks order and leftovers as well as presence.
        EXPECT_EQ(left, row.left);
    }
}

} // namespace
