// Notices about the launcher's own state: above the pages and above the sign-in card, until
// the player dismisses them.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

// Puts two notices in the shell, draws them on the signed-out screen, then signs in and finds the
// same list above the pages. Dismissing one removes it from shell.stateNotices, and the next
// rebuild numbers the remaining nodes from n0 again.
TEST(StateNotices, ShownOnTheSignInCardAndAbovePagesUntilDismissed) {
    ShellWorld world;
    ASSERT_TRUE(world.started);
    ASSERT_TRUE(world.initError.empty()) << world.initError;
    Shell& shell = world.makeShell();
    shell.stateNotices = {{"Your local data was reset", "The damaged file was kept as launcher.db.damaged-x.", true},
                          {"Installed games found again", "1 installed game was found again in your library.", false}};
    world.auth->restore();
    // Waits for the state, as restore() need not have settled it on return.
    ASSERT_TRUE(world.until([&] { return world.auth->state() == zg::services::AuthState::SignedOut; }));
    world.rebuild();
    EXPECT_EQ(world.textOf("root/auth/state/n0/t/title"), "Your local data was reset");
    EXPECT_EQ(world.textOf("root/auth/state/n1/body"), "1 installed game was found again in your library.");
    EXPECT_TRUE(world.has("root/auth/card/title")); // the card keeps its place under the notices

    ASSERT_TRUE(world.signInDemo());
    world.rebuild();
    EXPECT_EQ(world.textOf("root/shell/main/state/n0/t/title"), "Your local data was reset");
    world.press("root/shell/main/state/n0/t/dismiss");
    world.rebuild();
    // The second notice has moved up to n0, so the same path dismisses it next.
    EXPECT_EQ(world.textOf("root/shell/main/state/n0/t/title"), "Installed games found again");
    EXPECT_FALSE(world.has("root/shell/main/state/n1"));
    world.press("root/shell/main/state/n0/t/dismiss");
    world.rebuild();
    // With no notices left the container goes too, not just its rows.
    EXPECT_FALSE(world.has("root/shell/main/state"));
    EXPECT_TRUE(shell.stateNotices.empty());
}

} // namespace
