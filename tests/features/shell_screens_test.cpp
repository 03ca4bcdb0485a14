// Pictures of the Shell's own screens in a real window: the sign-in card, the frame with
// each rail entry, every dialog and a toast, wide (1440x900) and at the smallest window
// (960x600), the security-key dialogs also at 200 %. Each is checked by the toolkit's layout audit (no cut or clipped text) and
// written as a PNG to build/screens/shell/<size>/, beside the pages' screens, for people
// to look at.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using zg::features::Shell;
using Page = Shell::Page;
using zg::test::ShellWorld;

// name becomes both the output directory and the end of the test's name, so it has to be unique
// among the sizes and keep to letters, digits and underscores, which is what GoogleTest accepts in
// a parameter name.
struct Size {
    char const* name;
    int width, height;
};

class ShellScreens : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override {
        // The display is looked for before the window is built. GTEST_SKIP returns from SetUp and
        // GoogleTest then leaves out the test body, so the bodies can use world without checking
        // it for null.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        world = std::make_unique<ShellWorld>(zg::test::quietServerOptions(), GetParam().width, GetParam().height, true);
        ASSERT_TRUE(world->started);
        ASSERT_TRUE(world->initError.empty()) << world->initError;
        out = zg::test::binaryDir().parent_path() / "screens" / "shell" / GetParam().name;
        // Both tests write into this directory, so a picture's name must be unique across the two
        // of them, not just within one.
        std::filesystem::create_directories(out);
    }
    // Settles, audits and writes one picture.
    void shoot(std::string const& name) {
        // Callers change the Shell's fields directly instead of going through input, so the
        // rebuild is asked for here. Pumping comes before the audit and the screenshot so that
        // both look at the new state.
        world->app.ui->rebuildRequested = true;
        world->app.pump(40);
        // An audit finding is a non-fatal failure: the picture is still written, which shows the
        // reported fault, and the remaining screens still get their turn.
        for (auto const& issue : world->app.ui->audit())
            ADD_FAILURE() << name << ": " << issue.kind << " \"" << issue.text << "\" [" << issue.id << "]"
                          << (issue.otherId.empty() ? "" : " with [" + issue.otherId + "]");
        auto written = world->app.screenshot(out / (name + ".png"));
        EXPECT_TRUE(written) << name << ": " << (written ? "" : written.error().message);
    }
    std::unique_ptr<ShellWorld> world;
    std::filesystem::path out;
};

TEST_P(ShellScreens, SignInFrameDialogsAndToasts) {
    Shell& shell = world->makeShell();
    world->auth->restore();
    // The first picture needs the signed-out card, so the test stops here if the restore never
    // reaches that state.
    ASSERT_TRUE(world->until([&] { return world->auth->state() == zg::services::AuthState::SignedOut; }));
    shoot("sign-in");
    // No request is sent for these card pictures; each state is put in by hand and taken out again
    // before the next one. A leftover error or flag would show up in the pictures that follow.
    shell.auth.error = "Wrong email, handle or password.";
    shoot("sign-in-error");
    shell.auth.error.clear();
    shell.auth.registering = true;
    shoot("register");
    shell.auth.registering = false;
    shell.auth.mfaRequired = true;
    shoot("sign-in-two-step");
    shell.auth.mfaRequired = false;

    // From here on the pictures need a real session, because the rail and its pages belong to the
    // signed-in frame.
    ASSERT_TRUE(world->signInDemo());
    struct Entry {
        Page page;
        char const* name;
    };
    Entry const entries[] = {{Page::Home, "home"},         {Page::Library, "library"},     {Page::Store, "store"},
                             {Page::SeriesList, "series"}, {Page::Friends, "friends"},     {Page::Downloads, "downloads"},
                             {Page::Settings, "settings"}, {Page::Profile, "profile"},     {Page::Developer, "developer"}};
    for (Entry const& entry : entries) {
        shell.navigate(entry.page, {});
        // The explicit std::string is needed: adding two C strings with + does not compile.
        // Page::Store, for example, ends up in frame-store.png.
        shoot("frame-" + std::string(entry.name));
    }
    // Home stays the page behind everything that follows, since nothing after this navigates.
    // Offline mode is switched off again so that it doesn't show behind the dialogs.
    shell.navigate(Page::Home, {});
    world->model->setOffline(true);
    shoot("frame-offline");
    world->model->setOffline(false);

    struct DialogShot {
        Shell::Dialog dialog;
        char const* name;
    };
    DialogShot const dialogs[] = {{Shell::Dialog::Uninstall, "dialog-uninstall"},
                                  {Shell::Dialog::RemoveFriend, "dialog-remove-friend"},
                                  {Shell::Dialog::Block, "dialog-block"},
                                  {Shell::Dialog::DeleteAccount, "dialog-delete-account"},
                                  {Shell::Dialog::SignOut, "dialog-sign-out"},
                                  {Shell::Dialog::Report, "dialog-report"},
                                  {Shell::Dialog::Categories, "dialog-categories"}};
    // Set before the loop so the categories dialog has entries to lay out: four under genre, two
    // under theme and two under feature. The rpg entry leaves its last string empty, so that case
    // is in the picture too.
    world->model->categories.value = {
        {"action", "Action", "genre", "swords"},   {"rpg", "Role-playing", "genre", ""},
        {"puzzle", "Puzzle", "genre", "puzzle"},   {"racing", "Racing", "genre", "car"},
        {"space", "Space", "theme", "rocket"},     {"fantasy", "Fantasy", "theme", "castle"},
        {"coop", "Co-op", "feature", "users"},     {"controller", "Controller support", "feature", "gamepad-2"},
    };
    // Each pass replaces the open dialog by assignment, and all of them get the same target
    // whatever they act on. No dialog is confirmed, so the session survives the delete-account and
    // sign-out pictures.
    for (DialogShot const& d : dialogs) {
        shell.dialog = d.dialog;
        shell.dialogTarget = "g_skyforge";
        shell.dialogTargetName = "Nova Reyes";
        shoot(d.name);
    }
    shell.dialog = Shell::Dialog::Checkout;
    shell.checkoutOrder.id = "ord_1";
    shell.checkoutOrder.provider = "sandbox";
    // The address is built from the running local server's base URL. Between the two checkout
    // pictures only the provider changes.
    shell.checkoutOrder.checkout_url = world->server.baseUrl() + "/checkout/ord_1";
    shoot("dialog-checkout-sandbox");
    shell.checkoutOrder.provider = "mollie";
    shoot("dialog-checkout-provider");
    // The dialog is closed first so that it doesn't cover the toasts. Both toasts are then raised
    // before a single shoot, which puts them in one picture.
    shell.dialog = Shell::Dialog::None;

    shell.toast("Skyforge Rising installed", "Ready to play.", zui::ToastKind::Success);
    shell.toast("Couldn't update wishlist", "The wishlist is unavailable right now. Try again in a minute.",
                zui::ToastKind::Error);
    shoot("toasts");
}

// The security-key dialogs over the sign-in screen that started the ceremony, at the
// window's own interface size and at 200 %.
TEST_P(ShellScreens, SecurityKeyDialogs) {
    Shell& shell = world->makeShell();
    world->auth->restore();
    ASSERT_TRUE(world->until([&] { return world->auth->state() == zg::services::AuthState::SignedOut; }));
    using Kind = Shell::KeyPrompt::Kind;
    struct Zoom {
        float zoom;
        char const* suffix;
    };
    // The suffix keeps the second pass from overwriting the first: the same dialog is written as
    // key-pin.png and then as key-pin-200.png.
    for (Zoom const z : {Zoom{1.0f, ""}, Zoom{2.0f, "-200"}}) {
        world->app.setZoom(z.zoom);
        std::string const suffix = z.suffix;
        // No ceremony runs in this test, so busy is set by hand to give the card behind the dialog
        // the look it has during one.
        shell.auth.busy = true;
        shell.keyPrompt.kind = Kind::Pin;
        // Needed for the second pass, which would otherwise inherit true from the wrong-PIN step
        // of the first and draw the warning in the plain picture.
        shell.keyPrompt.afterWrongPin = false;
        shell.keyPrompt.pin = "2468";
        shoot("key-pin" + suffix);
        shell.keyPrompt.afterWrongPin = true;
        shell.keyPrompt.retriesLeft = 7;
        shell.keyPrompt.pin.clear();
        shoot("key-pin-wrong" + suffix);
        shell.keyPrompt.kind = Kind::Touch;
        shoot("key-touch" + suffix);
        shell.keyPrompt.kind = Kind::Account;
        // Three rows for three cases: a long name and address that strain the width, an ordinary
        // pair, and a passkey with neither, which the dialog still has to show as a row.
        shell.keyPrompt.accounts = {{{1}, "rowan.whitfield-montgomery@zenvar.test", "Rowan Whitfield-Montgomery"},
                                    {{2}, "demo@zenvar.test", "Demo Player"},
                                    {{3}, "", ""}};
        shoot("key-account" + suffix);
        shell.keyPrompt.kind = Kind::Locked;
        shell.keyPrompt.message =
            "Your security key's PIN is blocked after too many wrong tries. Reset the key to use it again.";
        shoot("key-locked" + suffix);
        // Closing the prompt and clearing busy lets the next zoom start from the plain sign-in
        // card.
        shell.keyPrompt.kind = Kind::None;
        shell.auth.busy = false;
    }
    world->app.setZoom(1.0f);
}

// Two sizes times two TEST_P bodies make four tests, whose names end in /wide or /smallest.
INSTANTIATE_TEST_SUITE_P(Sizes, ShellScreens, ::testing::Values(Size{"wide", 1440, 900}, Size{"smallest", 960, 600}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
