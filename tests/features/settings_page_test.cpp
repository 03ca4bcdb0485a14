// The Settings page against the local platform server and a real database file: the
// section list, the account cards, every stored control read back by a fresh model, the
// privacy card's one-at-a-time saves, and the startup switch that undoes itself.
#include "tests/features/shell_fixture.h"
#include "tests/platform_server/test_http.h"
#include "tests/support/scoped_env.h"
#include "features/shell/privacy_saver.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

// Exercises the Settings page from press to storage: a press changes the shell or the model, and
// the tests then look at the drawn text, the values the hooks recorded, the server's request
// counts, or a second AppModel that loads what was stored. SetUp redirects the configuration
// folder first, then builds the shell, signs in and opens the page, and the later steps rely on
// that order. Only the chosen section's controls are drawn, so a test opens a section before
// pressing anything in it. Answers from the server come later and are waited for with world.until.
class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Start with system writes into the user's configuration folder, so this sends it to a
        // temporary one and keeps the real desktop settings of whoever runs the tests untouched.
        env.set("XDG_CONFIG_HOME", (config / "config").string());
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        zg::features::Shell::Hooks hooks;
        hooks.version = "0.1.2";
        // The address carries two extra slashes at its end, while the first test expects the
        // network card to show baseUrl() without them.
        hooks.apiBase = world.server.baseUrl() + "//";
        // The hooks only record their arguments, so a test can check both the value and how many
        // times the shell called them.
        hooks.setZoom = [this](float z) { zooms.push_back(z); };
        hooks.setPresentation = [this](int mode) { presentations.push_back(mode); };
        shell = &world.makeShell(std::move(hooks));
        ASSERT_TRUE(world.signInDemo());
        shell->navigate(Shell::Page::Settings, "");
        world.rebuild();
    }
    static std::string at(const std::string& id) { return "root/shell/main/page-9/layout/" + id; }
    std::string text(const std::string& id) { return world.textOf(at(id)); }
    bool has(const std::string& id) { return world.has(at(id)); }
    // The rebuild draws the result of the press, so the next lookup by id sees the new state and
    // not the tree from before it.
    void press(const std::string& id) {
        world.press(at(id));
        world.rebuild();
    }
    void section(int i) { press("sections/s" + std::to_string(i)); }
    // Opens a dropdown and picks its option i.
    void pick(const std::string& id, int i) {
        // The options are drawn in the overlay, outside the page's tree, so at() cannot reach them
        // and the search goes by the end of the id. Option 1 looks for "/options/o1", which
        // "/options/o10" does not end with.
        press(id);
        std::string wanted = "/options/o" + std::to_string(i);
        std::function<zui::Node*(zui::Node*)> find = [&](zui::Node* n) -> zui::Node* {
            if (!n) return nullptr;
            if (n->id.ends_with(wanted)) return n;
            for (auto& child : n->children)
                if (zui::Node* found = find(child.get())) return found;
            return nullptr;
        };
        zui::Node* option = find(world.app.ui->overlay.get());
        ASSERT_TRUE(option) << "no option " << i << " under " << id;
        // The handler is copied before it runs, because choosing an option may close the dropdown
        // and destroy the node that holds it.
        auto click = option->extrasOrEmpty().onClick;
        click();
        world.rebuild();
    }

    // Members are destroyed last to first, so the temporary folder is declared ahead of the world
    // and outlives it.
    zg::test::TempDir config;
    zg::test::ScopedEnv env;
    ShellWorld world;
    Shell* shell = nullptr;
    std::vector<float> zooms;
    std::vector<int> presentations;
};

TEST_F(SettingsPage, SectionsStayChosenAndTheAccountCardsLoad) {
    EXPECT_EQ(shell->settingsSection, 0);
    // Ready alone is not enough, since a set that has loaded once can be loading again.
    ASSERT_TRUE(world.until([&] { return world.model->sessions.ready && !world.model->sessions.loading; }));
    EXPECT_EQ(text("content/email/r/l/d"), "demo@zenvar.test");
    EXPECT_TRUE(has("content/email/r/v"));
    EXPECT_EQ(text("content/sessions/s0/row/trail"), "This device");
    EXPECT_FALSE(has("content/sessions/s0/revoke"));
    EXPECT_FALSE(has("content/passkeys"));  // no passkey service here
    EXPECT_FALSE(has("content/dev"));       // nor a developer portal
    EXPECT_TRUE(has("content/danger/signout"));

    section(9);
    EXPECT_EQ(text("content/net/l/d"), world.server.baseUrl());
    EXPECT_EQ(text("content/net/st/t"), "Connected");
    shell->navigate(Shell::Page::Home, "");
    world.rebuild();
    shell->navigate(Shell::Page::Settings, "");
    world.rebuild();
    EXPECT_TRUE(has("content/net"));

    // Choosing Account asks again even when everything is loaded; other sections never do.
    ASSERT_TRUE(world.until([&] { return !world.model->sessions.loading; }));
    // The wait above lets a running session load finish, so growth from this count comes from the
    // sections chosen below: one request for Account and none for sections 1 and 3.
    int before = world.server.requestCount("/v1/auth/sessions");
    section(0);
    ASSERT_TRUE(world.until([&] { return world.server.requestCount("/v1/auth/sessions") == before + 1 && !world.model->sessions.loading; }));
    section(1);
    section(3);
    world.rebuild();
    EXPECT_EQ(world.server.requestCount("/v1/auth/sessions"), before + 1);
    section(13);
    EXPECT_EQ(text("content/about/brand/t/v"), "Version 0.1.2 · ZenvarUI · OpenGL");
    // Every library the program links is named; FFmpeg with the terms it comes under.
    const std::string licences = text("content/about/lic");
    // The space and comma around zlib make it match as an entry of its own and not as part of a
    // longer name.
    for (const char* component : {"SDL 2", "libepoxy", "FreeType", "HarfBuzz", "SQLite", "libcurl", "Boost", "OpenSSL",
                                  "libsecret", "GLib", "libpsl", " zlib,", "libfido2", "FFmpeg (LGPL-2.1",
                                  "X11 and Wayland client libraries", "nlohmann/json", "stb", "Inter", "Lucide"})
        EXPECT_NE(licences.find(component), std::string::npos) << component;
}

// A password change the server refuses says why in the card itself, not only in the passing
// notice: the reason stays after the notice has gone, with both passwords still typed, and
// goes once either field is edited. A change that goes through leaves no reason behind.
TEST_F(SettingsPage, ARefusedPasswordChangeSaysWhyInTheCardUntilAFieldIsEdited) {
    struct Attempt {
        const char* current;  // null: the demo account's own password
        const char* next;
        const char* field;    // the field edited afterwards
        const char* reason;
    };
    // Each row breaks one rule. The first has a wrong current password with an acceptable new one;
    // the second has the right current password, but "short" is 5 characters where 10 are needed.
    const Attempt refused[] = {
        {"not-the-password", "a-new-password-42", "cur", "The current password is not correct."},
        {nullptr, "short", "new", "Use a password of at least 10 characters."},
    };
    for (const Attempt& a : refused) {
        SCOPED_TRACE(a.reason);
        shell->currentPassword = a.current ? a.current : world.server.demoPassword();
        shell->newPassword = a.next;
        press("content/pw/save");
        ASSERT_TRUE(world.until([&] { return has("content/pw/err"); }));
        EXPECT_EQ(text("content/pw/err/t"), a.reason);
        EXPECT_TRUE(world.toasted("Password not changed"));
        // The notice's time goes by; the card keeps saying it, both fields still typed.
        for (int i = 0; i < 4 && !shell->toasts.toasts.empty(); ++i) world.frame(15000);
        // The loop above runs at most four long frames and stops once the notices are gone. The
        // limit turns a notice that never leaves into a failed check instead of an endless loop.
        world.rebuild();
        EXPECT_TRUE(shell->toasts.toasts.empty());
        EXPECT_EQ(text("content/pw/err/t"), a.reason);
        EXPECT_EQ(shell->newPassword, a.next);
        // Typing into a field is the player's next try: the old reason goes.
        world.app.ui->focus(at(std::string("content/pw/") + a.field + "/field"));
        world.typeText("x");
        EXPECT_FALSE(has("content/pw/err"));
        EXPECT_EQ(shell->passwordRefusal, "");
    }
    shell->currentPassword = "not-the-password";
    shell->newPassword = "a-new-password-42";
    press("content/pw/save");
    ASSERT_TRUE(world.until([&] { return has("content/pw/err"); }));
    // The password is set directly and not typed, so no field edit takes the reason away; its
    // absence afterwards has to come from the successful save.
    shell->currentPassword = world.server.demoPassword();
    press("content/pw/save");
    ASSERT_TRUE(world.until([&] { return world.toasted("Password changed"); }));
    EXPECT_FALSE(has("content/pw/err"));
    EXPECT_EQ(shell->currentPassword, "");
    EXPECT_EQ(shell->newPassword, "");
}

TEST_F(SettingsPage, EveryControlIsStoredAndReadBackByAFreshModel) {
    section(1);
    press("content/scale/fit");
    pick("content/scale/dd", 4);
    pick("content/display/dd", 2);
    press("content/display/startfs");
    section(5);
    // These four switches start on, so one press each must leave all of them off.
    for (const char* id : {"fo", "inv", "ach", "dl"}) press(std::string("content/n/") + id + "");
    section(6);
    press("content/pad/swap");
    press("content/pad/vib");
    // The swap has to reach the running interface at once, besides being stored for the next
    // start.
    EXPECT_TRUE(world.app.ui->swapConfirmBack);
    section(7);
    press("content/motion/rm");
    section(3);
    pick("content/dl/conn", 0);
    pick("content/dl/bw", 4);
    pick("content/dl/ch", 1);
    press("content/dl/auto");
    section(10);
    press("content/start/sys");
    EXPECT_TRUE(std::filesystem::exists(config / "config" / "autostart"));

    // One entry each shows that only the dropdown picks called the hooks: the fit and
    // start-in-fullscreen switches were pressed too and must add no call.
    EXPECT_EQ(zooms, std::vector<float>{1.25f});
    EXPECT_EQ(presentations, std::vector<int>{2});
    // The second model shares the services but none of the first one's memory, so a setting that
    // was changed on screen and never stored would show up here with its old value.
    zg::features::AppModel fresh(world.model->services, [] {});
    fresh.loadSettings();
    const zg::features::LauncherSettings& s = fresh.settings;
    EXPECT_FLOAT_EQ(s.ui_scale, 1.25f);
    EXPECT_FALSE(s.fit_to_display);
    EXPECT_EQ(s.presentation, 2);
    EXPECT_TRUE(s.start_fullscreen);
    EXPECT_FALSE(s.notify_friend_online || s.notify_invites || s.notify_achievements || s.notify_downloads);
    EXPECT_TRUE(s.swap_confirm_back);
    EXPECT_FALSE(s.controller_vibration);
    EXPECT_TRUE(s.reduce_motion);
    EXPECT_EQ(s.parallel_connections, 1);
    // The bandwidth option is kept in bytes: 25 × 1024 × 1024 = 26214400.
    EXPECT_EQ(s.bandwidth_limit, 26214400u);
    EXPECT_EQ(s.channel, "beta");
    EXPECT_FALSE(s.auto_update_games);
    EXPECT_TRUE(s.start_with_system);
    // Reduced motion is set for the whole interface library and not for this fixture, so it is
    // switched back or later tests in the same process would run with it.
    zui::setReducedMotion(false);
}

TEST_F(SettingsPage, ValuesOutsideTheChoicesShowAFallbackAndStayStored) {
    // These values match none of the dropdown options and are written straight into the model. The
    // section presses below rebuild the page, which is when they are first drawn.
    world.model->settings.presentation = 7;
    world.model->settings.ui_scale = 1.3f;
    world.model->settings.parallel_connections = 3;
    world.model->settings.bandwidth_limit = 3000000;
    section(1);
    EXPECT_EQ(text("content/display/dd/value"), "Windowed");
    EXPECT_EQ(text("content/scale/dd/value"), "100%");
    section(3);
    EXPECT_EQ(text("content/dl/conn/value"), "6");
    EXPECT_EQ(text("content/dl/bw/value"), "Unlimited");
    // Drawing a fallback must not write it back: 3 connections are shown as "6" yet stay 3, and
    // the presentation hook is not called either.
    EXPECT_EQ(world.model->settings.presentation, 7);
    EXPECT_FLOAT_EQ(world.model->settings.ui_scale, 1.3f);
    EXPECT_EQ(world.model->settings.parallel_connections, 3);
    EXPECT_EQ(world.model->settings.bandwidth_limit, 3000000u);
    EXPECT_TRUE(presentations.empty());
}

TEST_F(SettingsPage, PrivacyChangesGoOutOneAtATimeAndTheLatestWins) {
    section(8);
    ASSERT_TRUE(world.until([&] { return has("content/priv"); }));
    EXPECT_EQ(text("content/priv/presence/value"), "Friends");
    // The first save is held while two more choices are made.
    world.server.stall("/v1/me/privacy", 1);
    // Counted after the card has loaded and before the first choice, so the difference later is
    // made up of saves alone.
    int before = world.server.requestCount("/v1/me/privacy");
    pick("content/priv/profile", 1);
    pick("content/priv/profile", 2);
    pick("content/priv/requests", 1);
    // The screen follows the newest choice while the first save is still unanswered.
    EXPECT_EQ(text("content/priv/profile/value"), "Only me");
    world.server.releaseStalls();
    ASSERT_TRUE(world.until([&] { return shell->privacySaver && !shell->privacySaver->saving(); }));
    // The first choice and then only the newest record: two requests for three changes.
    EXPECT_EQ(world.server.requestCount("/v1/me/privacy"), before + 2);
    // Each save carries the whole record, so the second request brings both the later profile
    // choice and the friend request choice.
    EXPECT_EQ(world.model->privacy.value.profile_visibility, "private");
    EXPECT_EQ(world.model->privacy.value.friend_requests, "friends_of_friends");
    EXPECT_EQ(text("content/priv/profile/value"), "Only me");
    // Asking the server directly shows what it stored, which the model's own copy could not prove.
    zg::test::TestHttp http(world.server.port());
    auto stored = http.get("/v1/me/privacy", world.auth->accessToken()).json();
    EXPECT_EQ(stored["profile_visibility"], "private");
    EXPECT_EQ(stored["friend_requests"], "friends_of_friends");

    world.server.failNext("/v1/me/privacy", 1, 503, "unavailable", "Privacy is read-only right now.");
    press("content/priv/activity");
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't save privacy settings"); }));
    EXPECT_FALSE(world.model->privacy.value.show_game_activity);  // the choice stays on screen
}

TEST_F(SettingsPage, StartupSwitchGoesBackWhenTheDesktopRefuses) {
    std::filesystem::create_directories(config / "config");
    // A plain file takes the name of the folder the startup entry needs, so creating the entry
    // fails. The parent folder has to be made first, as a file stream creates none, and the
    // temporary stream closes at the end of this statement.
    std::ofstream(config / "config" / "autostart") << "a file where the folder should be";
    section(10);
    press("content/start/sys");
    ASSERT_TRUE(world.toasted("Couldn't change startup setting"));
    EXPECT_FALSE(world.model->settings.start_with_system);
    // The switch must go back in storage as well as on screen, or the next start would load it as
    // on.
    zg::features::AppModel fresh(world.model->services, [] {});
    fresh.loadSettings();
    EXPECT_FALSE(fresh.settings.start_with_system);
}

TEST_F(SettingsPage, StorageMovesTheLibraryAndClearsCaches) {
    section(4);
    std::string before = world.model->settings.library_dir;
    EXPECT_EQ(text("content/lib/l/d"), before);
    EXPECT_TRUE(text("content/lib/free").ends_with(" free on this drive"));
    press("content/lib/change");  // cancelled: nothing changes, no toast
    EXPECT_EQ(world.model->settings.library_dir, before);
    EXPECT_TRUE(world.toastTitles().empty());

    std::string moved = (config / "Games").string();
    // Until this is set, the window's chooser answers as if it had been cancelled, which the press
    // above relied on.
    world.win->pickedFolder = moved;
    press("content/lib/change");
    EXPECT_EQ(world.win->pickerStarts.back(), before);
    EXPECT_EQ(world.model->settings.library_dir, moved);
    EXPECT_TRUE(world.toasted("New games install to"));
    // The download service keeps its own library folder, so it must be told about the move, or new
    // games would still go to the old place.
    EXPECT_EQ(world.downloads->settings().libraryDir, std::filesystem::path(moved));
    EXPECT_EQ(text("content/lib/l/d"), moved);
    zg::features::AppModel fresh(world.model->services, [] {});
    fresh.loadSettings();
    EXPECT_EQ(fresh.settings.library_dir, moved);

    // A running download locks the folder.
    world.server.stall("/v1/games/*", 1);
    // The game request is stalled, so the install cannot get past its start and still counts as
    // running when the button is checked.
    world.downloads->install("g_starter", "Starter Sprint");
    world.rebuild();
    EXPECT_TRUE(world.node(at("content/lib/change"))->disabled);
    world.downloads->cancel("g_starter");
    // The button comes back only once the cancelled download has ended, which may take some
    // frames.
    ASSERT_TRUE(world.until([&] { return !world.node(at("content/lib/change"))->disabled; }));
    world.server.releaseStalls();

    press("content/cache/b/img");
    EXPECT_TRUE(world.toasted("Artwork cache cleared"));
    // A library load still running would take the place of the one the clearing asks for.
    ASSERT_TRUE(world.untilQuiet());
    int libraryLoads = world.server.requestCount("/v1/library");
    press("content/cache/b/data");
    EXPECT_TRUE(world.toasted("Offline data cleared"));
    ASSERT_TRUE(world.until([&] { return world.server.requestCount("/v1/library") > libraryLoads; }));
}

TEST_F(SettingsPage, WithoutAnyFolderChooserTheFolderIsTyped) {
    section(4);
    const std::string before = world.model->settings.library_dir;
    world.win->noChooser = true;
    press("content/lib/change");
    EXPECT_EQ(text("content/lib/nochooser"), "No folder chooser is available on this desktop.");
    ASSERT_TRUE(has("content/lib/typed/path/field"));
    // Typed text is held to what a chooser would have answered.
    struct Case {
        std::string typed;
        std::string error;  // empty: taken
    };
    const std::string made = (config / "Typed games").string();
    std::filesystem::create_directories(made);
    // The accepted folder must come last: the refused rows expect the library still to be at its
    // first folder, and taking one moves it.
    const Case cases[] = {
        {"relative/games", "Enter the whole path of a folder, starting with /."},
        {"", "Enter the whole path of a folder, starting with /."},
        {(config / "missing").string(), "No folder is there."},
        {made, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        shell->typedLibraryFolder = c.typed;
        press("content/lib/typed/use");
        if (c.error.empty()) {
            // The error left by the refused row before this one has to go once a folder is taken.
            EXPECT_FALSE(has("content/lib/typederror"));
            EXPECT_EQ(world.model->settings.library_dir, c.typed);
            EXPECT_TRUE(world.toasted("New games install to"));
        } else {
            EXPECT_EQ(text("content/lib/typederror"), c.error);
            EXPECT_EQ(world.model->settings.library_dir, before);
        }
    }
    EXPECT_EQ(world.downloads->settings().libraryDir, std::filesystem::path(made));
}

} // namespace
