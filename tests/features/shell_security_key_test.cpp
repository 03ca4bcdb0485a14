// The Shell's security-key dialogs over the real passkey service and libfido2, with
// virtual CTAP2 keys plugged into the passkey layer (no real key is ever reached) and
// the local platform server: the PIN (right, wrong then right, locked, no PIN,
// cancelled by button, Escape and pad B), the choice of one of two keys by touch, and
// the choice of one of two passkeys on a key.
#include "platform/desktop/passkeys.h"
#include "services/passkey_service.h"
#include "tests/features/shell_fixture.h"
#include "tests/platform/virtual_security_key.h"
#include "tests/support/key_rack.h"

#include <gtest/gtest.h>


namespace {

using zg::features::Shell;
using zg::services::AuthState;
using zg::test::KeyTouch;
using zg::test::ShellWorld;
using zg::test::VirtualKeyOptions;
using zg::test::VirtualSecurityKey;
using zg::tools::LocalPlatformServer;
using Kind = Shell::KeyPrompt::Kind;

constexpr char kPin[] = "2468";
constexpr char kPinField[] = "overlay/key-pin/panel/content/pin/field";
constexpr char kAddButton[] = "root/shell/main/page-9/layout/content/passkeys/h/add";

VirtualKeyOptions keyWithPin() {
    VirtualKeyOptions options;
    options.pin = kPin;
    return options;
}

class ShellSecurityKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        passkeys = rack.passkeys();
        service = std::make_unique<zg::services::PasskeyService>(*world.api, *world.auth, *passkeys);
        world.model->services.passkeyService = service.get();
        shell = &world.makeShell();
        world.auth->restore();
        ASSERT_TRUE(world.until([&] { return world.auth->state() == AuthState::SignedOut; }));
    }
    void TearDown() override {
        world.shell.reset();
        service.reset();
    }

    VirtualSecurityKey& plug(VirtualKeyOptions options = {}) {
        keys.push_back(std::make_unique<VirtualSecurityKey>(std::move(options)));
        rack.plug(*keys.back());
        return *keys.back();
    }

    void keyDown(zui::Key k) { world.keyDown(k); }
    void pad(zui::PadButton b) { world.padPress(b); }
    void type(std::string const& text) { world.typeText(text); }

    // The PIN dialog is up with its field taking the keys.
    bool pinAsked() {
        return world.until([&] {
            return shell->keyPrompt.kind == Kind::Pin && world.app.ui->editingId == kPinField;
        });
    }
    // Types the PIN on the keyboard and confirms with Enter.
    void enterPin(std::string const& pin) {
        ASSERT_TRUE(pinAsked());
        type(pin);
        keyDown(zui::Key::Enter);
    }
    bool settled() { return world.until([&] { return !shell->auth.busy; }); }
    bool signedInFrame() {
        return world.until([&] { return world.auth->state() == AuthState::SignedIn && world.has("root/shell/nav/me"); });
    }
    void signOut() {
        bool done = false;
        world.auth->signOut([&] { done = true; });
        ASSERT_TRUE(world.until([&] { return done && world.has("root/auth/card/passkey"); }));
    }

    // Adds a passkey for the signed-in player from Settings › Passkeys; the PIN, when
    // the key has one, is typed into the dialog. Touches a waiting key by itself.
    void addPasskey(VirtualSecurityKey& on, bool waits = false, std::optional<std::string> pin = std::nullopt) {
        shell->navigate(Shell::Page::Settings, {});
        shell->settingsSection = 0;
        ASSERT_TRUE(world.until([&] { return world.has(kAddButton); }));
        std::size_t const before = on.credentials().size();
        world.press(kAddButton);
        if (pin) enterPin(*pin);
        if (waits) {
            on.awaitWaitingForTouch();
            on.touch();
        }
        ASSERT_TRUE(world.until([&] { return world.toasted("Passkey added"); }));
        ASSERT_EQ(on.credentials().size(), before + 1);
        world.seenToasts.clear();
    }
    // One key holding two passkeys: the demo player's, then one of a new account, Rowan,
    // with the name and address given. Both are signed out again afterwards.
    void addPasskeysOfDemoAndRowan(VirtualSecurityKey& key, std::string const& name, std::string const& email) {
        ASSERT_TRUE(world.signInDemo());
        addPasskey(key);
        signOut();
        zg::tools::AccountSpec rowan;
        rowan.email = email;
        rowan.password = "rowan's long password";
        rowan.handle = "rowan";
        rowan.displayName = name;
        ASSERT_TRUE(world.server.createAccount(rowan));
        ASSERT_TRUE(world.signIn(rowan.email, rowan.password));
        addPasskey(key);
        signOut();
    }
    // The window sizes and interface sizes the screens sweep audits every screen at: the
    // script's own window at larger interface sizes, the compact window and the smallest
    // window the launcher allows. The interface size is set as a player sets it.
    struct SweepSize {
        char const* name;
        int width, height;
        float zoom;
    };
    static constexpr SweepSize kSweepSizes[] = {
        {"1440x900", 1440, 900, 1.0f},    {"1440x900@150", 1440, 900, 1.5f}, {"1440x900@175", 1440, 900, 1.75f},
        {"1440x900@200", 1440, 900, 2.0f}, {"1024x640", 1024, 640, 1.0f},     {"1024x640@150", 1024, 640, 1.5f},
        {"1024x640@200", 1024, 640, 2.0f}, {"960x600", 960, 600, 1.0f},       {"960x600@150", 960, 600, 1.5f},
        {"960x600@200", 960, 600, 2.0f},
    };
    void showAt(int width, int height, float zoom) {
        world.win->width = width;
        world.win->height = height;
        world.app.setZoom(zoom);
        // Past the dialog's entrance and the scroll that brings the focus back into view.
        for (int i = 0; i < 40; ++i) world.rebuild();
    }
    // The dialog `prompt` is up: the toolkit's layout audit finds nothing in the window at
    // any of the sweep's sizes. The window goes back to its own size afterwards.
    void auditAtEverySize(std::string const& prompt) {
        ASSERT_TRUE(world.has("overlay/" + prompt + "/panel")) << prompt << " is not up";
        for (SweepSize const& size : kSweepSizes) {
            showAt(size.width, size.height, size.zoom);
            EXPECT_TRUE(world.has("overlay/" + prompt + "/panel")) << prompt << " closed at " << size.name;
            for (auto const& issue : world.app.ui->audit())
                ADD_FAILURE() << prompt << " at " << size.name << ": " << issue.kind << " \"" << issue.text << "\" ["
                              << issue.id << "]" << (issue.otherId.empty() ? "" : " with [" + issue.otherId + "]");
        }
        showAt(1440, 900, 1.0f);
    }
    void startPasskeySignIn() { world.press("root/auth/card/passkey"); }
    int finishes() { return world.server.requestCount("/v1/auth/passkeys/login/finish"); }

    ShellWorld world;
    std::vector<std::unique_ptr<VirtualSecurityKey>> keys;
    zg::test::KeyRack rack;
    std::unique_ptr<zg::platform::Passkeys> passkeys;
    std::unique_ptr<zg::services::PasskeyService> service;
    Shell* shell = nullptr;
};

TEST_F(ShellSecurityKey, RightPinAddsAPasskeyThenSignsInWithTheOnScreenKeyboard) {
    VirtualSecurityKey& key = plug(keyWithPin());
    ASSERT_TRUE(world.signInDemo());
    shell->navigate(Shell::Page::Settings, {});
    ASSERT_TRUE(world.until([&] { return world.has(kAddButton); }));
    world.press(kAddButton);
    ASSERT_TRUE(pinAsked());
    EXPECT_EQ(world.textOf("overlay/key-pin/panel/title"), "Enter your security key's PIN");
    EXPECT_FALSE(world.has("overlay/key-pin/panel/content/wrong"));
    type(kPin);
    zui::Node const* field = world.node(kPinField);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->password && field->sensitive);
    // What the window shows to automation and the audit never holds the PIN.
    for (std::string const& text : world.app.ui->collectText()) EXPECT_EQ(text.find(kPin), std::string::npos) << text;
    for (auto const& element : world.app.ui->elements()) EXPECT_EQ(element.label.find(kPin), std::string::npos);
    world.press("overlay/key-pin/panel/actions/ok");
    ASSERT_TRUE(world.until([&] { return world.toasted("Passkey added"); }));
    EXPECT_TRUE(shell->keyPrompt.pin.empty());
    EXPECT_FALSE(world.has("overlay/key-pin"));
    ASSERT_EQ(key.credentials().size(), 1u);
    EXPECT_TRUE(key.lastRequestCarriedPin());

    signOut();
    startPasskeySignIn();
    EXPECT_TRUE(world.has("root/auth/card/busy/s"));
    // A player on the gamepad: the on-screen keyboard opens on the field.
    ASSERT_TRUE(world.until([&] { return shell->keyPrompt.kind == Kind::Pin; }));
    world.app.ui->stopEditing();
    world.app.ui->focus(kPinField);
    world.rebuild();
    pad(zui::PadButton::A);
    ASSERT_TRUE(world.has("overlay/osk/panel"));
    for (char digit : std::string(kPin)) world.press("overlay/osk/panel/r0/k" + std::to_string(digit == '0' ? 9 : digit - '1'));
    EXPECT_EQ(world.textOf("overlay/osk/panel/preview/t"), "****");
    world.press("overlay/osk/panel/bottom/done");
    EXPECT_EQ(shell->keyPrompt.pin, kPin);
    world.press("overlay/key-pin/panel/actions/ok");
    ASSERT_TRUE(signedInFrame());
    EXPECT_EQ(world.auth->user()->id, world.server.demoUserId());
    EXPECT_EQ(finishes(), 1);
    EXPECT_EQ(key.credentials()[0].signCount, 1u);
}

// The PIN is wiped as soon as OK hands it to the key, not when the ceremony ends: while
// the key still waits for its touch, the dialog's field holds nothing of it.
TEST_F(ShellSecurityKey, ThePinIsWipedOnceHandedToTheKeyWhileTheCeremonyStillRuns) {
    VirtualKeyOptions options = keyWithPin();
    options.touch = KeyTouch::Wait;
    VirtualSecurityKey& key = plug(options);
    ASSERT_TRUE(world.signInDemo());
    shell->navigate(Shell::Page::Settings, {});
    shell->settingsSection = 0;
    ASSERT_TRUE(world.until([&] { return world.has(kAddButton); }));
    world.press(kAddButton);
    ASSERT_TRUE(pinAsked());
    type(kPin);
    ASSERT_EQ(shell->keyPrompt.pin, kPin);
    world.press("overlay/key-pin/panel/actions/ok");
    key.awaitWaitingForTouch();
    EXPECT_TRUE(key.lastRequestCarriedPin());
    EXPECT_TRUE(shell->keyPrompt.pin.empty()) << "the PIN waits in the dialog's field for the ceremony's end";
    EXPECT_FALSE(world.toasted("Passkey added")) << "the ceremony was over already";
    key.touch();
    ASSERT_TRUE(world.until([&] { return world.toasted("Passkey added"); }));
    EXPECT_EQ(key.credentials().size(), 1u);
}

TEST_F(ShellSecurityKey, WrongPinIsSaidWithTheTriesLeftThenTheRightOneSignsIn) {
    VirtualSecurityKey& key = plug(keyWithPin());
    ASSERT_TRUE(world.signInDemo());
    addPasskey(key, false, kPin);
    signOut();

    startPasskeySignIn();
    enterPin("1111");
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-pin/panel/content/wrong/t"); }));
    EXPECT_EQ(world.textOf("overlay/key-pin/panel/content/wrong/t"), "Wrong PIN. 7 tries left.");
    EXPECT_TRUE(shell->keyPrompt.pin.empty()) << "the field starts empty again";
    enterPin(kPin);
    ASSERT_TRUE(signedInFrame());
    EXPECT_FALSE(world.has("overlay/key-pin"));
    EXPECT_EQ(key.pinRetries(), 8);
    EXPECT_TRUE(shell->auth.error.empty()) << shell->auth.error;
}

TEST_F(ShellSecurityKey, ALockedKeyAndAKeyWithoutPinAreExplainedAndThePasswordStillWorks) {
    VirtualSecurityKey& key = plug(keyWithPin());
    ASSERT_TRUE(world.signInDemo());
    addPasskey(key, false, kPin);
    signOut();

    // The last try used up: the key is locked, said in the dialog, not as a raw error.
    key.setPinRetries(1);
    startPasskeySignIn();
    enterPin("1111");
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-locked"); }));
    EXPECT_EQ(world.textOf("overlay/key-locked/panel/title"), "Security key locked");
    EXPECT_EQ(world.textOf("overlay/key-locked/panel/content/body"),
              "Your security key's PIN is blocked after too many wrong tries. Reset the key to use it again.");
    EXPECT_TRUE(shell->auth.error.empty());
    world.press("overlay/key-locked/panel/actions/ok");
    EXPECT_FALSE(world.has("overlay/key-locked"));
    EXPECT_EQ(finishes(), 0);

    // Already locked: said before any PIN is asked.
    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-locked"); }));
    EXPECT_NE(shell->keyPrompt.kind, Kind::Pin);
    keyDown(zui::Key::Escape);
    EXPECT_FALSE(world.has("overlay/key-locked"));

    shell->auth.login = LocalPlatformServer::kDemoEmail;
    shell->auth.password = world.server.demoPassword();
    world.press("root/auth/card/submit");
    ASSERT_TRUE(signedInFrame());

    // A key that insists on verification but has no PIN yet.
    rack.unplugAll();
    VirtualKeyOptions strict;
    strict.alwaysVerify = true;
    plug(strict);
    shell->navigate(Shell::Page::Settings, {});
    ASSERT_TRUE(world.until([&] { return world.has(kAddButton); }));
    world.press(kAddButton);
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-locked"); }));
    EXPECT_EQ(world.textOf("overlay/key-locked/panel/title"), "Set a PIN first");
    EXPECT_FALSE(world.toasted("Couldn't add a passkey"));
    world.press("overlay/key-locked/panel/actions/ok");
}

TEST_F(ShellSecurityKey, CancelEscapeAndPadBEndTheCeremonyAndLateAnswersChangeNothing) {
    VirtualSecurityKey& key = plug(keyWithPin());
    ASSERT_TRUE(world.signInDemo());
    addPasskey(key, false, kPin);
    signOut();

    struct Way {
        char const* name;
        std::function<void()> cancel;
    };
    Way const ways[] = {
        {"Cancel button", [&] { world.press("overlay/key-pin/panel/actions/cancel"); }},
        {"Escape while typing", [&] { keyDown(zui::Key::Escape); }},
        {"pad B", [&] { pad(zui::PadButton::B); }},
        {"the scrim", [&] { world.press("overlay/key-pin/scrim"); }},
    };
    for (Way const& way : ways) {
        SCOPED_TRACE(way.name);
        world.seenToasts.clear();
        startPasskeySignIn();
        ASSERT_TRUE(pinAsked());
        type("13");
        auto late = shell->keyPrompt.answerPin;
        way.cancel();
        EXPECT_FALSE(world.has("overlay/key-pin"));
        EXPECT_TRUE(shell->keyPrompt.pin.empty());
        ASSERT_TRUE(settled());
        EXPECT_TRUE(world.toasted("Passkey sign-in cancelled"));
        // The dialog's answer arriving after the ceremony ended is dropped.
        late(std::string(kPin));
        world.rebuild();
        EXPECT_FALSE(shell->auth.busy);
        EXPECT_EQ(world.auth->state(), AuthState::SignedOut);
        EXPECT_FALSE(service->busy());
    }
    EXPECT_EQ(finishes(), 0);
    EXPECT_EQ(key.pinRetries(), 8) << "no PIN reached the key";

    // A later ceremony opens as usual.
    startPasskeySignIn();
    enterPin(kPin);
    ASSERT_TRUE(signedInFrame());
}

TEST_F(ShellSecurityKey, WithTwoKeysTheOneTouchedSignsIn) {
    VirtualKeyOptions waiting;
    waiting.touch = KeyTouch::Wait;
    VirtualSecurityKey& holder = plug(waiting);
    ASSERT_TRUE(world.signInDemo());
    addPasskey(holder, true);
    VirtualSecurityKey& other = plug(waiting);
    signOut();

    // Cancelled while the player decides: both keys stop waiting.
    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-touch"); }));
    EXPECT_EQ(world.textOf("overlay/key-touch/panel/title"), "Choose a security key");
    EXPECT_EQ(world.textOf("overlay/key-touch/panel/content/body"), "Touch the security key you want to use.");
    holder.awaitWaitingForTouch();
    other.awaitWaitingForTouch();
    world.press("overlay/key-touch/panel/actions/cancel");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(world.toasted("Passkey sign-in cancelled"));
    EXPECT_EQ(other.cancelledWaits(), 1);
    EXPECT_FALSE(world.has("overlay/key-touch"));

    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-touch"); }));
    other.awaitWaitingForTouch();
    holder.awaitWaitingForTouch();
    holder.touch();
    ASSERT_TRUE(world.until([&] { return !world.has("overlay/key-touch"); }));
    holder.awaitWaitingForTouch();  // the ceremony itself, on the key chosen
    holder.touch();
    ASSERT_TRUE(signedInFrame());
    EXPECT_EQ(world.auth->user()->id, world.server.demoUserId());
    EXPECT_EQ(other.commandCount(0x02), 0) << "the other key was never asked to sign";
    EXPECT_EQ(other.cancelledWaits(), 2);
}

TEST_F(ShellSecurityKey, WithTwoPasskeysOnTheKeyTheSecondChosenSignsIn) {
    VirtualKeyOptions fingerprint;
    fingerprint.builtInVerification = true;
    VirtualSecurityKey& key = plug(fingerprint);
    addPasskeysOfDemoAndRowan(key, "Rowan", "rowan@zenvar.test");
    ASSERT_FALSE(HasFatalFailure());

    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-account"); }));
    EXPECT_EQ(world.textOf("overlay/key-account/panel/title"), "Choose an account");
    EXPECT_EQ(world.textOf("overlay/key-account/panel/content/a0/text/title"), "Rowan");
    EXPECT_EQ(world.textOf("overlay/key-account/panel/content/a0/text/sub"), "rowan@zenvar.test");
    EXPECT_EQ(world.textOf("overlay/key-account/panel/content/a1/text/sub"), LocalPlatformServer::kDemoEmail);
    world.press("overlay/key-account/panel/content/a1");
    ASSERT_TRUE(signedInFrame());
    EXPECT_EQ(world.auth->user()->id, world.server.demoUserId());
    EXPECT_FALSE(world.has("overlay/key-account"));
    EXPECT_EQ(finishes(), 1);
}

// Each security-key dialog, asked for by a real ceremony over the sign-in screen, is
// whole at every size the screens sweep looks at, down to the smallest window at 200 %.
TEST_F(ShellSecurityKey, EveryKeyDialogPassesTheLayoutAuditAtEverySweepSize) {
    VirtualSecurityKey& key = plug(keyWithPin());
    ASSERT_TRUE(world.signInDemo());
    addPasskey(key, false, kPin);
    signOut();

    startPasskeySignIn();
    ASSERT_TRUE(pinAsked());
    auditAtEverySize("key-pin");
    EXPECT_EQ(world.app.ui->editingId, kPinField) << "the PIN field keeps the keys through the size changes";
    enterPin("1111");
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-pin/panel/content/wrong/t"); }));
    auditAtEverySize("key-pin");
    world.press("overlay/key-pin/panel/actions/cancel");
    ASSERT_TRUE(settled());

    key.setPinRetries(0);
    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-locked"); }));
    EXPECT_EQ(world.textOf("overlay/key-locked/panel/title"), "Security key locked");
    auditAtEverySize("key-locked");
    world.press("overlay/key-locked/panel/actions/ok");
    ASSERT_TRUE(settled());

    // The same dialog for a key that insists on verification but has no PIN yet.
    rack.unplugAll();
    VirtualKeyOptions strict;
    strict.alwaysVerify = true;
    plug(strict);
    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-locked"); }));
    EXPECT_EQ(world.textOf("overlay/key-locked/panel/title"), "Set a PIN first");
    auditAtEverySize("key-locked");
    world.press("overlay/key-locked/panel/actions/ok");
    ASSERT_TRUE(settled());

    rack.unplugAll();
    VirtualKeyOptions waiting;
    waiting.touch = KeyTouch::Wait;
    VirtualSecurityKey& first = plug(waiting);
    VirtualSecurityKey& second = plug(waiting);
    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-touch"); }));
    first.awaitWaitingForTouch();
    second.awaitWaitingForTouch();
    auditAtEverySize("key-touch");
    world.press("overlay/key-touch/panel/actions/cancel");
    ASSERT_TRUE(settled());

    // Two passkeys on one key, the first for an account whose name and address run long.
    rack.unplugAll();
    VirtualKeyOptions fingerprint;
    fingerprint.builtInVerification = true;
    VirtualSecurityKey& holder = plug(fingerprint);
    addPasskeysOfDemoAndRowan(holder, "Rowan Whitfield-Montgomery", "rowan.whitfield-montgomery@zenvar.test");
    ASSERT_FALSE(HasFatalFailure());
    startPasskeySignIn();
    ASSERT_TRUE(world.until([&] { return world.has("overlay/key-account"); }));
    auditAtEverySize("key-account");
    world.press("overlay/key-account/panel/content/a1");
    ASSERT_TRUE(signedInFrame());
    EXPECT_EQ(world.auth->user()->id, world.server.demoUserId());
}

} // namespace
