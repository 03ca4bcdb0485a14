// Unlocking, locking and restoring the portal's developer session against the local
// platform server, and what the unlock card shows for each answer.
#include "features/developer/portal/saved_selection.h"
#include "tests/developer/portal_core_fixture.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/secret_service_stand_in.h"

#include <cstdio>

using namespace zg;
using namespace zg::test;
using namespace zg::features::developer;

namespace {

// Extends the shared portal fixture with two lookups. The token check asks the fixture's own
// store, so a test that builds its tab on another store has to question that store directly.
class PortalCoreUnlock : public PortalCoreFixture {
protected:
    bool storedDeveloperToken() { return store->get(kDevRefreshTokenKey).has_value(); }
    // A missing node gives a marker text that carries its id instead of a null dereference, so a
    // failed comparison prints, for example, "<no node root/unlock/card/title>".
    std::string text(const std::string& id) {
        zui::Node* n = node(id);
        return n ? n->text : std::string("<no node " + id + ">");
    }
};

} // namespace

TEST_F(PortalCoreUnlock, WithoutAKeyringTheCardSaysTheSessionLastsOneRun) {
    // Asking for the key file as the key source gives a store that works without a keyring, which
    // is the case the card's note is about.
    platform::desktop::SecureStoreOptions keyFileOnly;
    keyFileOnly.keySource = platform::desktop::StoreKeySource::KeyFile;
    auto bare = platform::desktop::makeSecureStore(dir / "bare-secrets", keyFileOnly);
    signInLauncher(kDeveloper);
    makeTab(bare.get());
    frame();
    settle();
    EXPECT_EQ(text("root/unlock/card/kept"),
              "No keyring, so this session ends when the launcher closes.");
    unlock(server->demoPassword());
    ASSERT_TRUE(tab->isUnlocked());
    // The tab was built on `bare`, so the question goes to that store. With the tab unlocked, a
    // missing token means that it was not written, not that there was no session.
    EXPECT_FALSE(bare->get(kDevRefreshTokenKey).has_value()) << "the refresh token stays in memory";

    // The next start finds nothing to restore and shows the card again.
    makeTab(bare.get());
    frame();
    settle();
    // The started flag together with SignedOut tells a restore that ran and found nothing from one
    // that never began.
    EXPECT_TRUE(tab->restoreStarted);
    EXPECT_EQ(tab->session.state(), State::SignedOut);
    EXPECT_TRUE(has("root/unlock/card/kept"));
}

TEST_F(PortalCoreUnlock, AKeyringThatDoesNotKeepTheKeyIsNoKeyringToTheCard) {
    const std::filesystem::path daemon = findBusDaemon();
    if (daemon.empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    // A locked keyring that cannot prompt; the bus and the keyring end before the process does.
    auto problemsWithLockedKeyring = [&] {
        std::filesystem::create_directories(dir / "bus");
        // The keyring needs the bus address, so the bus comes first. On return the locals go in
        // reverse order: store, environment, keyring, bus. This has to happen by leaving the
        // lambda, because exiting the process does not destroy local objects.
        PrivateBus bus(daemon, dir / "bus");
        SecretServiceStandIn keyring(bus.address(), SecretServiceStandIn::Keyring::Locked);
        ScopedEnv env;
        // D-Bus clients find the session bus through this variable, so it has to point at the
        // private bus before the store is made.
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        auto automatic = platform::desktop::makeSecureStore(dir / "keyring-secrets");
        // Complaints are gathered as text because this runs in the child process of a death test,
        // where a failed EXPECT would not be reported by the parent. The child prints the text and
        // turns it into its exit code.
        std::string problems;
        signInLauncher(kDeveloper);
        makeTab(automatic.get());
        frame();
        settle();
        if (text("root/unlock/card/kept") != "No keyring, so this session ends when the launcher closes.")
            problems += "the card says: " + text("root/unlock/card/kept") + "\n";
        unlock(server->demoPassword());
        if (!tab->isUnlocked()) problems += "the unlock failed\n";
        if (automatic->get(kDevRefreshTokenKey).has_value()) problems += "the refresh token was stored\n";
        // Without this check the case would also pass if the store had never turned to the keyring
        // at all.
        if (keyring.creations() == 0) problems += "the keyring was never asked to keep a key\n";
        return problems;
    };
    // libsecret keeps one connection per process: the keyring is met in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style gtest starts the test binary again and runs this test in the child
    // up to this statement, so the code above it runs in both processes. The child's exit code
    // carries the verdict: 0 when no problem was noted, otherwise 1.
    EXPECT_EXIT(
        {
            const std::string problems = problemsWithLockedKeyring();
            std::fprintf(stderr, "%s", problems.c_str());
            exitRemovingOwnFolder(dir, problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PortalCoreUnlock, CardRefusesThenUnlocksThenLocksForGood) {
    signInLauncher(kDeveloper);
    makeTab();
    frame();
    settle();
    // Nothing stored: the one automatic restore ends signed out at once.
    EXPECT_TRUE(tab->restoreStarted);
    ASSERT_EQ(tab->session.state(), State::SignedOut);
    EXPECT_EQ(text("root/unlock/card/title"), "Unlock developer tools");
    EXPECT_EQ(text("root/unlock/card/acct/v"), "developer@zenvar.test  (@devlead)");
    EXPECT_EQ(text("root/unlock/card/api"), "Developer session \u00b7 " + server->baseUrl());
    EXPECT_TRUE(has("root/unlock/card/unlock"));
    EXPECT_FALSE(has("root/unlock/card/mfa"));
    EXPECT_FALSE(has("root/unlock/card/err"));
    EXPECT_FALSE(has("root/unlock/card/kept")) << "a keyring keeps the session: nothing to explain";

    // An empty password is refused here, without a request.
    node("root/unlock/card/unlock")->extrasOrEmpty().onClick();
    EXPECT_EQ(tab->session.state(), State::SignedOut);
    // Nothing has been pumped since the click, so a request that had started would still be
    // counted here.
    EXPECT_EQ(tab->session.busy(), 0);
    frame();
    EXPECT_EQ(text("root/unlock/card/err/t"), "Enter your password.");

    unlock("not-the-password");
    EXPECT_FALSE(tab->isUnlocked());
    EXPECT_EQ(tab->unlockPassword, "not-the-password") << "kept for correcting";
    EXPECT_EQ(text("root/unlock/card/err/t"), "That password is not correct.");
    EXPECT_TRUE(toasts.empty());

    unlock(server->demoPassword());
    ASSERT_TRUE(tab->isUnlocked());
    EXPECT_TRUE(tab->unlockPassword.empty());
    EXPECT_TRUE(tab->unlockError.empty());
    // The exact count guards the indexing below and shows that the two refused tries before left
    // no toast.
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "Developer tools unlocked");
    EXPECT_EQ(toasts[0].message, "@devlead");
    EXPECT_EQ(toasts[0].kind, zui::ToastKind::Success);
    EXPECT_TRUE(tab->studios.loaded);
    EXPECT_TRUE(tab->games.loaded);
    EXPECT_TRUE(tab->categories.loaded);
    // The first studio is adopted and kept across restarts.
    EXPECT_EQ(tab->selectedOrgId, "org_zenvar_demo");
    // The selection is read back from the folder on disk, not from the tab, so this proves that it
    // was written.
    SavedSelection saved;
    loadSelection(dir / "developer", saved);
    EXPECT_EQ(saved.orgId, "org_zenvar_demo");
    EXPECT_TRUE(has("root/dev/sections"));
    EXPECT_TRUE(has("root/dev/content"));
    EXPECT_TRUE(storedDeveloperToken());

    // Lock through its confirmation.
    node("root/dev/sections/lock")->extrasOrEmpty().onClick();
    frame();
    // The button on the sections only opens the dialog. The lines below dereference nodes of that
    // dialog, so the test has to stop here if it did not open.
    ASSERT_EQ(tab->dialog, Dialog::Lock);
    EXPECT_EQ(text("overlay/lock/panel/title"), "Lock developer tools?");
    EXPECT_TRUE(has("overlay/lock/panel/actions/cancel"));
    node("overlay/lock/panel/actions/ok")->extrasOrEmpty().onClick();
    settle();
    EXPECT_FALSE(tab->isUnlocked());
    EXPECT_EQ(tab->dialog, Dialog::None);
    // A token left behind would let the next start restore the very session that was just locked.
    EXPECT_FALSE(storedDeveloperToken());
    EXPECT_FALSE(tab->studios.loaded);
    EXPECT_FALSE(tab->games.loaded);
    EXPECT_EQ(tab->selectedOrgId, "org_zenvar_demo") << "the selection survives a lock";
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].title, "Developer tools locked");
    EXPECT_EQ(toasts[1].message, "");
    EXPECT_EQ(toasts[1].kind, zui::ToastKind::Info);
    EXPECT_TRUE(has("root/unlock/card/unlock"));
    // Showing the tab again does not restore what the developer locked.
    tab->opened();
    frame();
    // A restore begun by opened() or by the frame would show as Restoring here, or as a busy
    // request on the next line.
    EXPECT_EQ(tab->session.state(), State::SignedOut);
    EXPECT_EQ(tab->session.busy(), 0);

    // The launcher signing out resets the card and allows the next restore.
    tab->unlockPassword = "typed";
    tab->unlockError = "old";
    tab->codeRequired = true;
    // The three fields above were filled by hand, so the checks below pass only if reset() itself
    // clears them.
    tab->reset();
    EXPECT_FALSE(tab->restoreStarted);
    EXPECT_TRUE(tab->unlockPassword.empty());
    EXPECT_TRUE(tab->unlockError.empty());
    EXPECT_FALSE(tab->codeRequired);
}

// Takes a stored session through three cases: the same account restores it, an account change ends
// it while unlocked, and an account change ends it during a restore. The store outlives each
// makeTab(), which is what lets a new tab stand for a new start.
TEST_F(PortalCoreUnlock, RestoreBelongsToTheLauncherAccount) {
    unlocked(kDeveloper);
    ASSERT_TRUE(storedDeveloperToken());

    // A second start restores the developer's session by itself.
    toasts.clear();
    makeTab();
    frame();
    // The frame starts the restore, and its answer has not been pumped yet, so the state in
    // between can be seen before settle().
    EXPECT_EQ(tab->session.state(), State::Restoring);
    EXPECT_EQ(text("root/restoring/t"), "Checking developer access");
    settle();
    ASSERT_TRUE(tab->isUnlocked());
    EXPECT_TRUE(tab->studios.loaded);
    EXPECT_TRUE(toasts.empty()) << "a restore is silent";

    // Another launcher account while unlocked: the very next frame locks.
    tab->dialog = Dialog::Lock;
    // Screen and dialog are moved away from the values expected below, so the lock can be seen to
    // put both back.
    tab->screen = Screen::Announcements;
    signInLauncher(kAdmin);
    frame();
    // There is no settle() before these checks: the lock and the removal of the token happen
    // within the frame, without waiting for an answer.
    EXPECT_FALSE(tab->isUnlocked());
    EXPECT_EQ(tab->screen, Screen::Games);
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_FALSE(storedDeveloperToken());
    settle();
    EXPECT_TRUE(has("root/unlock/card/unlock"));

    // A stored session of another account is ended, not used.
    signInLauncher(kDeveloper);
    makeTab();
    frame();
    settle();
    unlock(server->demoPassword());
    ASSERT_TRUE(tab->isUnlocked());
    // No frame runs between this sign-in and the new tab, so the old tab gets no chance to lock
    // and the developer's token is still stored when the restore begins.
    signInLauncher(kAdmin);
    // Not one developer request goes out for it, not even in the moment before a frame
    // would notice the other account.
    auto developerRequests = [&] { return server->requestCount("/v1/dev/*") + server->requestCount("/v1/admin/*"); };
    // The counters run on from the unlocks above, so only the difference to this number says
    // anything about the restore.
    const int sentBefore = developerRequests();
    makeTab();
    frame();
    // Waiting for the first state change lets the counter be checked at the moment the restore
    // ends; the check after settle() catches requests that start later.
    ASSERT_TRUE(pumpUntil([&] { return tab->session.state() != State::Restoring; }));
    EXPECT_EQ(developerRequests(), sentBefore) << "when the restore ended";
    settle();
    EXPECT_FALSE(tab->isUnlocked());
    EXPECT_FALSE(storedDeveloperToken());
    EXPECT_TRUE(has("root/unlock/card/unlock"));
    EXPECT_EQ(developerRequests(), sentBefore);
}

// Hands ready-made errors straight to onUnlockResult(), so every refusal can be tried without
// bringing the server to produce it.
TEST_F(PortalCoreUnlock, RefusalsNameWhatToDo) {
    signInLauncher(kDeveloper);
    makeTab();
    struct Refusal {
        const char* what;
        Error error;
        bool codeAskedBefore;
        std::string codeTyped;
        std::string shown;
        bool codeAskedAfter;
    };
    // The error's code decides, not its status: rows with status 401 lead to different texts. For
    // mfa_required the typed code matters too: with "123456" entered the server's "Code expired."
    // is shown, while without a code the card shows its own prompt.
    const Refusal refusals[] = {
        {"first two-step request", Error(Error::Kind::Unauthorized, "mfa_required", "Enter the code.", 401), false, "",
         "Enter the 6-digit code from your authenticator app.", true},
        {"code asked but none typed", Error(Error::Kind::Unauthorized, "mfa_required", "Enter the code.", 401), true,
         "", "Enter the 6-digit code from your authenticator app.", true},
        {"second two-step request after a code", Error(Error::Kind::Unauthorized, "mfa_required", "Code expired.", 401),
         true, "123456", "Code expired.", true},
        {"unverified e-mail", Error(Error::Kind::Server, "email_unverified", "Verify.", 403), false, "",
         "Verify your email address first: developer tools require a verified email.", false},
        {"wrong password", Error(Error::Kind::Unauthorized, "unauthorized", "Wrong.", 401), false, "",
         "That password is not correct.", false},
        {"too many attempts", Error(Error::Kind::Server, "rate_limited", "Server returned HTTP 429", 429), false, "",
         "Too many attempts. Wait a moment and try again.", false},
        {"wrong code", Error(Error::Kind::Unauthorized, "invalid_mfa_code", "That code is not correct.", 401), true,
         "000000", "That code is not correct.", true},
        {"anything else", Error(Error::Kind::Network, "network", "", 0), false, "", "", false},
    };
    for (Refusal const& r : refusals) {
        SCOPED_TRACE(r.what);
        tab->codeRequired = r.codeAskedBefore;
        tab->unlockCode = r.codeTyped;
        tab->unlockPassword = "typed";
        // No request runs here, so the flag is set by hand to show that the result clears it.
        tab->unlocking = true;
        tab->onUnlockResult(fail(r.error));
        EXPECT_FALSE(tab->unlocking);
        EXPECT_EQ(tab->unlockError, r.shown);
        EXPECT_EQ(tab->codeRequired, r.codeAskedAfter);
        // A refusal leaves the typed password and code in place, so the developer can correct them
        // instead of typing both again.
        EXPECT_EQ(tab->unlockPassword, "typed");
        EXPECT_EQ(tab->unlockCode, r.codeTyped);
        frame();
        EXPECT_EQ(has("root/unlock/card/mfa"), r.codeAskedAfter);
    }
    // The session's own notice shows while the card has nothing of its own to say.
    tab->unlockError.clear();
    frame();
    // The expectation is taken from the session: the error row is there exactly when notice() has
    // text.
    EXPECT_EQ(has("root/unlock/card/err"), !tab->session.notice().empty());
}
