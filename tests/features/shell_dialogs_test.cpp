// The Shell's modal dialogs and the sign-out reset, signed in to the local platform
// server.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::services::AuthState;
using zg::test::ShellWorld;

// The tests set the Shell's public fields by hand and read the result from the node tree, so each
// change has to be followed by a redraw and a frame before the tree shows it. gtest builds a new
// fixture per test, so world, server and session are not shared.
class ShellDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, which would otherwise use a null
        // shell.
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.signInDemo());
        world.frame();
    }
    // Writes the dialog state directly, so a dialog can be shown for a target that does not exist.
    // Omitted arguments empty the target and name left by an earlier call. The redraw comes first
    // because world.frame() does not itself ask for a rebuild.
    void open(Shell::Dialog dialog, std::string target = {}, std::string name = {}) {
        shell->dialog = dialog;
        shell->dialogTarget = std::move(target);
        shell->dialogTargetName = std::move(name);
        shell->redraw();
        world.frame();
    }
    ShellWorld world;
    Shell* shell = nullptr;
};

TEST_F(ShellDialogs, TitlesCarryNamesUnchanged) {
    open(Shell::Dialog::RemoveFriend, "u1", "Nova \"N\" Reyes");
    EXPECT_EQ(world.textOf("overlay/friend/panel/title"), "Remove Nova \"N\" Reyes from friends?");
    open(Shell::Dialog::Block, "u1", "Nova Reyes");
    EXPECT_EQ(world.textOf("overlay/friend/panel/title"), "Block Nova Reyes?");
    open(Shell::Dialog::Report, "u1", "Nova Reyes");
    EXPECT_EQ(world.textOf("overlay/report/panel/title"), "Report Nova Reyes");
    // With no name passed and an id nobody knows, the title falls back to the word "Game".
    open(Shell::Dialog::Uninstall, "g_unknown");
    EXPECT_EQ(world.textOf("overlay/uninstall/panel/title"), "Uninstall Game?");
    // The dimmed background closes any dialog without a request.
    world.press("overlay/uninstall/scrim");
    EXPECT_EQ(shell->dialog, Shell::Dialog::None);
    EXPECT_FALSE(world.has("overlay/uninstall"));
}

TEST_F(ShellDialogs, AFailedReportKeepsItsTextAndASentOneClearsIt) {
    // The second report below has to be accepted by the server, so it needs the id of a real
    // account.
    std::string const nova = world.server.userIdOf("nova@zenvar.test");
    ASSERT_FALSE(nova.empty());
    open(Shell::Dialog::Report, nova, "Nova Reyes");
    shell->reportReason = 9;  // out of range: sent as the last reason
    shell->reportDetails = "Wall hacks in ranked.";
    // Only the first report meets this failure; the second one goes through.
    world.server.failNext("/v1/players/*", 1, 503, "unavailable", "Reports are paused.");
    world.press("overlay/report/panel/actions/ok");
    // The dialog closes on the press itself, before the answer arrives, so a refusal can only be
    // told by a toast.
    EXPECT_EQ(shell->dialog, Shell::Dialog::None);
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't send report"); }));
    EXPECT_EQ(shell->reportDetails, "Wall hacks in ranked.");
    EXPECT_EQ(shell->reportReason, 9);

    // Reopened without typing anything: the text kept from the failed attempt is what gets sent
    // now.
    open(Shell::Dialog::Report, nova, "Nova Reyes");
    world.press("overlay/report/panel/actions/ok");
    ASSERT_TRUE(world.until([&] { return world.toasted("Report sent"); }));
    EXPECT_TRUE(shell->reportDetails.empty());
}

TEST_F(ShellDialogs, DeleteAccountIsDisabledWhileItRunsAndStaysOpenOnRefusal) {
    open(Shell::Dialog::DeleteAccount);
    shell->deletePassword = "wrong password";
    // The late answer keeps the request running while the next check looks at the button. press()
    // builds one frame after the click and does not wait for the reply.
    world.server.delay("/v1/me", 400, 1);
    world.press("overlay/delete/panel/actions/ok");
    EXPECT_TRUE(world.node("overlay/delete/panel/actions/ok")->disabled);
    ASSERT_TRUE(world.until([&] { return world.toasted("Account not deleted"); }));
    EXPECT_EQ(shell->dialog, Shell::Dialog::DeleteAccount);
    // The refused password is wiped although the dialog stays open, so another try needs it typed
    // again.
    EXPECT_TRUE(shell->deletePassword.empty());
    EXPECT_FALSE(world.node("overlay/delete/panel/actions/ok")->disabled);
    EXPECT_EQ(world.auth->state(), AuthState::SignedIn);
}

TEST_F(ShellDialogs, CategoriesFilterAndPick) {
    // Chips are numbered within their group, not over the whole list: "racing" is genre c1 and
    // "space" is theme c0. The rows also cover an empty icon, an icon name that is made up, and a
    // group that gets no section.
    world.model->categories.value = {
        {"rpg", "Role-playing", "genre", "sword"},   {"racing", "Racing", "genre", ""},
        {"space", "Space", "theme", "no-such-icon"}, {"coop", "Co-op", "feature", "users"},
        {"misc", "Miscellaneous", "other", ""},
    };
    world.model->categories.ready = true;
    shell->categoryFilter.clear();
    open(Shell::Dialog::Categories);
    EXPECT_TRUE(world.has("overlay/categories/panel/content/genre/chips/c1"));
    EXPECT_TRUE(world.has("overlay/categories/panel/content/theme/chips/c0"));
    EXPECT_TRUE(world.has("overlay/categories/panel/content/feature/chips/c0"));
    EXPECT_FALSE(world.has("overlay/categories/panel/content/other"));

    // Matching ignores case, so "RAC" finds "Racing". The numbers follow the filtered list:
    // "racing" moves from c1 to c0, and a group with no match loses its section.
    shell->categoryFilter = "RAC";
    shell->redraw();
    world.frame();
    EXPECT_TRUE(world.has("overlay/categories/panel/content/genre/chips/c0"));
    EXPECT_FALSE(world.has("overlay/categories/panel/content/genre/chips/c1"));
    EXPECT_FALSE(world.has("overlay/categories/panel/content/theme"));

    shell->categoryFilter = "zzz";
    shell->redraw();
    world.frame();
    EXPECT_EQ(world.textOf("overlay/categories/panel/content/none"), "No category matches \"zzz\".");

    shell->categoryFilter = "space";
    shell->redraw();
    world.frame();
    world.press("overlay/categories/panel/content/theme/chips/c0");
    // The pick stores the category's id, not its display name "Space".
    EXPECT_EQ(world.model->catalogQuery.category, "space");
    EXPECT_EQ(shell->dialog, Shell::Dialog::None);
}

TEST_F(ShellDialogs, SignOutForgetsWhatTheAccountTyped) {
    // Leaves the home page first, so the wait for a single history entry below depends on the
    // reset.
    shell->navigate(Shell::Page::Game, "g_skyforge");
    shell->reviewDraft = "A draft review";
    shell->reportDetails = "Unsent report";
    shell->deletePassword = "secret";
    shell->currentPassword = "old";
    shell->newPassword = "new";
    shell->profileEditing = true;
    shell->playerResults.push_back({});
    open(Shell::Dialog::SignOut);
    world.press("overlay/signout/panel/actions/ok");
    // The session announces the sign-out before its completion runs: wait for both.
    ASSERT_TRUE(world.until([&] { return world.auth->state() == AuthState::SignedOut && shell->history.size() == 1; }));
    EXPECT_TRUE(world.has("root/auth"));
    EXPECT_TRUE(shell->reviewDraft.empty());
    EXPECT_TRUE(shell->reportDetails.empty());
    EXPECT_TRUE(shell->deletePassword.empty());
    EXPECT_TRUE(shell->currentPassword.empty());
    EXPECT_TRUE(shell->newPassword.empty());
    EXPECT_FALSE(shell->profileEditing);
    EXPECT_TRUE(shell->playerResults.empty());
    EXPECT_TRUE(shell->auth.login.empty());
    EXPECT_EQ(shell->history[0].page, Shell::Page::Home);
}

} // namespace
