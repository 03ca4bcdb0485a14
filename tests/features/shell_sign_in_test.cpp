// The sign-in and registration card against the local platform server.
#include "tests/features/shell_fixture.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::services::AuthState;
using zg::test::ShellWorld;
using zg::tools::LocalPlatformServer;

// GoogleTest builds a new fixture for each test, so every test gets its own world and no typed
// text or session carries over from another. shell is only borrowed: the world owns the Shell.
class ShellSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        world.auth->restore();
        ASSERT_TRUE(world.until([&] { return world.auth->state() == AuthState::SignedOut; }));
    }
    // True once the card is no longer busy, false if the wait gives up. It says nothing about
    // success, since a refused sign-in settles as well, so callers go on to check the error or the
    // auth state.
    bool settled() { return world.until([&] { return !shell->auth.busy; }); }
    ShellWorld world;
    Shell* shell = nullptr;
};

TEST_F(ShellSignIn, WrongPasswordShowsTheServersSentenceAndKeepsTheFields) {
    shell->auth.login = LocalPlatformServer::kDemoEmail;
    shell->auth.password = "not the password";
    world.press("root/auth/card/submit");
    // Checked before anything waits, so the card is seen while the request is under way. With the
    // submit button gone, the same sign-in can't be sent twice.
    EXPECT_TRUE(world.has("root/auth/card/busy/s"));
    EXPECT_FALSE(world.has("root/auth/card/submit"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(shell->auth.error.empty());
    // The server's wording isn't pinned down. The test asks only that the card shows exactly the
    // stored text and that it ends like a sentence.
    EXPECT_EQ(world.textOf("root/auth/card/err/t"), shell->auth.error);
    EXPECT_EQ(shell->auth.error.back(), '.');
    EXPECT_EQ(shell->auth.password, "not the password");
    EXPECT_EQ(world.auth->state(), AuthState::SignedOut);
}

TEST_F(ShellSignIn, PasswordSignInClearsTheSecretsAndShowsTheFrame) {
    shell->auth.login = LocalPlatformServer::kDemoEmail;
    shell->auth.password = world.server.demoPassword();
    world.press("root/auth/card/submit");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shell->auth.error.empty()) << shell->auth.error;
    EXPECT_TRUE(shell->auth.password.empty());
    // Only the secret is wiped on success; the login stays. After a refusal, as in the test above,
    // the password stays too, so it can be corrected.
    EXPECT_EQ(shell->auth.login, LocalPlatformServer::kDemoEmail);
    // The frame is waited for separately, because settled() only covers the card's busy flag.
    // page-0 is where a player lands without any navigate call.
    ASSERT_TRUE(world.until([&] { return world.has("root/shell/nav/me"); }));
    EXPECT_TRUE(world.has("root/shell/main/page-0"));
}

// Three submits walk the flow: password alone, a wrong code, then the right one. Login and
// password are set only once, so the card has to keep both until the sign-in succeeds.
TEST_F(ShellSignIn, TwoStepAccountAsksForTheCodeThenSignsIn) {
    shell->auth.login = LocalPlatformServer::kTwoStepEmail;
    shell->auth.password = world.server.demoPassword();
    world.press("root/auth/card/submit");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shell->auth.mfaRequired);
    // The request for a code travels in the error field although nothing failed. That is why the
    // later checks compare against this exact sentence to tell a real error from the prompt.
    EXPECT_EQ(shell->auth.error, "Enter the code from your authenticator app.");
    EXPECT_TRUE(world.has("root/auth/card/mfa/field"));

    shell->auth.mfaCode = "000000";
    world.press("root/auth/card/submit");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shell->auth.mfaRequired);
    EXPECT_NE(shell->auth.error, "Enter the code from your authenticator app.");
    EXPECT_FALSE(shell->auth.error.empty());

    // Fetched just before the submit that uses it, as authenticator codes are valid only for a
    // short time.
    shell->auth.mfaCode = world.server.mfaCode(world.server.userIdOf(LocalPlatformServer::kTwoStepEmail));
    world.press("root/auth/card/submit");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shell->auth.error.empty()) << shell->auth.error;
    EXPECT_FALSE(shell->auth.mfaRequired);
    EXPECT_TRUE(shell->auth.mfaCode.empty());
    EXPECT_EQ(world.auth->state(), AuthState::SignedIn);
    // The auth state can change before the screen does; one more frame rebuilds the tree without
    // the card.
    world.frame();
    EXPECT_FALSE(world.has("root/auth"));
}

// Signed in with the mouse: the code is asked for as the next step (in the text's colour,
// no warning sign), and the caret already waits in its field; a wrong code is an error, and
// the caret is back in the field for the right one.
TEST_F(ShellSignIn, TheCodeIsAskedForAsTheNextStepWithTheCaretInItsField) {
    // Sends real mouse events to the middle of the node, so hit testing and the switch to pointer
    // mode are exercised as well. A node at x 100, y 200, 80 wide and 40 high is clicked at 140,
    // 220. The ASSERT inside leaves only the lambda, not the test.
    auto click = [&](std::string const& id) {
        zui::Node const* n = world.node(id);
        ASSERT_TRUE(n) << id;
        zui::Rect const r = world.app.ui->screenRect(n);
        zui::InputEvent e;
        e.x = r.x + r.w / 2;
        e.y = r.y + r.h / 2;
        e.button = 1;
        // One event object is reused with only its type changing, so move, press and release share
        // the same point and the same time.
        for (zui::EventType type : {zui::EventType::MouseMove, zui::EventType::MouseDown, zui::EventType::MouseUp}) {
            e.type = type;
            world.app.ui->handle(e, world.now);
        }
        world.frame();
    };
    shell->auth.login = LocalPlatformServer::kTwoStepEmail;
    shell->auth.password = world.server.demoPassword();
    click("root/auth/card/submit");
    ASSERT_TRUE(settled());
    // Focus and text editing are tracked separately. A focused field without the caret would not
    // take typed digits, so both are checked.
    ASSERT_TRUE(world.until([&] { return world.app.ui->editingId == "root/auth/card/mfa/field"; }));
    EXPECT_EQ(world.app.ui->focusId, "root/auth/card/mfa/field");
    EXPECT_EQ(world.app.ui->inputMode, zui::InputMode::Pointer);
    EXPECT_EQ(world.textOf("root/auth/card/err/t"), "Enter the code from your authenticator app.");
    // Colours are compared with the theme's own values, so a change of palette doesn't break the
    // test. The prompt uses the text colour and no icon; a real error uses the accent colour and
    // an icon.
    EXPECT_EQ(world.node("root/auth/card/err/t")->textColor, zui::theme().text);
    EXPECT_FALSE(world.has("root/auth/card/err/i"));
    // The field was never clicked, so the digits reach mfaCode only if the card really placed the
    // caret there.
    world.typeText("000000");
    EXPECT_EQ(shell->auth.mfaCode, "000000");

    click("root/auth/card/submit");
    ASSERT_TRUE(settled());
    // Draws the new error before its node is read below.
    world.frame();
    EXPECT_NE(shell->auth.error, "Enter the code from your authenticator app.");
    EXPECT_EQ(world.node("root/auth/card/err/t")->textColor, zui::theme().accent);
    EXPECT_TRUE(world.has("root/auth/card/err/i"));
    ASSERT_TRUE(world.until([&] { return world.app.ui->editingId == "root/auth/card/mfa/field"; }));
}

TEST_F(ShellSignIn, RegistrationChecksBeforeSendingThenSignsTheNewAccountIn) {
    world.press("root/auth/card/links/mode");
    EXPECT_TRUE(shell->auth.registering);
    EXPECT_EQ(world.textOf("root/auth/card/title"), "Create your account");
    shell->auth.email = "new.player@example.com";
    // Ten characters, so the length is within 3 to 20; it fails on the capitals and the space.
    // new_player, used further down, is also ten characters long and passes.
    shell->auth.handle = "Bad Handle";
    shell->auth.displayName = "New Player";
    shell->auth.newPassword = "long enough password";
    int const before = world.server.requestCount("/v1/auth/register");
    world.press("root/auth/card/submit");
    // There is no wait here: the card has to refuse the handle within the press itself. An idle
    // card and an unchanged request count show that nothing was sent.
    EXPECT_EQ(shell->auth.error, "Handles use 3 to 20 characters: lowercase letters, digits and underscores.");
    EXPECT_FALSE(shell->auth.busy);
    EXPECT_EQ(world.server.requestCount("/v1/auth/register"), before);

    // Only the handle is replaced; the other fields must have survived the refused attempt for
    // this submit to succeed.
    shell->auth.handle = "new_player";
    world.press("root/auth/card/submit");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shell->auth.error.empty()) << shell->auth.error;
    EXPECT_TRUE(world.toasted("Welcome to Zenvar Games"));
    EXPECT_TRUE(shell->auth.newPassword.empty());
    EXPECT_EQ(world.auth->state(), AuthState::SignedIn);
    ASSERT_TRUE(world.auth->user());
    EXPECT_EQ(world.auth->user()->handle, "new_player");
}

TEST_F(ShellSignIn, ForgotPasswordNeedsAnAddressAndReportsByToast) {
    // A bare handle without an address, so the card answers by itself and the request count stays
    // at zero.
    shell->auth.login = "demo";
    world.press("root/auth/card/links/forgot");
    EXPECT_EQ(shell->auth.error, "Enter your email address above, then choose Forgot password.");
    EXPECT_EQ(world.server.requestCount("/v1/auth/password/forgot"), 0);

    shell->auth.login = LocalPlatformServer::kDemoEmail;
    world.press("root/auth/card/links/forgot");
    // The toast is what marks the end of this request, so the test waits for it and not for
    // settled().
    ASSERT_TRUE(world.until([&] { return world.toasted("Check your inbox"); }));
    EXPECT_EQ(world.server.requestCount("/v1/auth/password/forgot"), 1);
    // The error line is the previous one: the reset only ever answers by toast.
    EXPECT_EQ(shell->auth.error, "Enter your email address above, then choose Forgot password.");
}

TEST_F(ShellSignIn, ModeSwitchKeepsTypedTextAndClearsOnlyTheError) {
    shell->auth.login = "someone";
    shell->auth.error = "Old problem.";
    world.press("root/auth/card/links/mode");
    EXPECT_TRUE(shell->auth.error.empty());
    // Password reset and passkey sign-in belong to an existing account, so the registration form
    // offers neither.
    EXPECT_FALSE(world.has("root/auth/card/links/forgot"));
    EXPECT_FALSE(world.has("root/auth/card/passkey"));
    // The second press returns to sign-in, so the login has to survive a full round trip through
    // both modes.
    world.press("root/auth/card/links/mode");
    EXPECT_EQ(shell->auth.login, "someone");
    // No installed game: no way into offline play.
    EXPECT_FALSE(world.has("root/auth/card/offline"));
    EXPECT_FALSE(world.has("root/auth/card/div"));
}

} // namespace
