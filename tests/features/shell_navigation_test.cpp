// Pages, history, commands and the frame's choice of body, on the real stack.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using Page = Shell::Page;
using zg::test::ShellWorld;

// Leaves making the Shell to each test, because the hooks differ and have to be passed in when it
// is made. Most tests go through signedOutShell, which settles the session first, so that no later
// change of state disturbs the history under test.
class ShellNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
    }
    Shell& signedOutShell(Shell::Hooks hooks = {}) {
        Shell& shell = world.makeShell(std::move(hooks));
        world.auth->restore();
        // An EXPECT because GoogleTest's fatal assertions can only be used in functions that
        // return void.
        EXPECT_TRUE(world.until([&] { return world.auth->state() == zg::services::AuthState::SignedOut; }));
        return shell;
    }
    // Oldest route first, so an expected list reads from the start page to the current one.
    static std::vector<Page> pages(Shell const& shell) {
        std::vector<Page> out;
        for (auto const& route : shell.history) out.push_back(route.page);
        return out;
    }
    ShellWorld world;
};

TEST_F(ShellNavigation, DrillDownsStackAndTopLevelPagesReplaceTheHistory) {
    Shell& shell = signedOutShell();
    ASSERT_EQ(pages(shell), std::vector<Page>{Page::Home});

    shell.navigate(Page::Game, "g_a");
    // The same page with the same parameter adds nothing, while the same page with another
    // parameter does, so three calls leave two Game routes.
    shell.navigate(Page::Game, "g_a");
    shell.navigate(Page::Game, "g_b");
    EXPECT_EQ(pages(shell), (std::vector<Page>{Page::Home, Page::Game, Page::Game}));
    EXPECT_TRUE(shell.back());
    EXPECT_EQ(shell.history.back().param, "g_a");
    EXPECT_TRUE(shell.back());
    // Home alone is the end of the road: false tells the caller that there was nothing to go back
    // to.
    EXPECT_FALSE(shell.back());
    EXPECT_EQ(pages(shell), std::vector<Page>{Page::Home});

    shell.navigate(Page::Library, {});
    shell.navigate(Page::Game, "g_a");
    // A top-level page drops everything before it, both Library and the Game opened from it.
    shell.navigate(Page::Store, {});
    EXPECT_EQ(pages(shell), std::vector<Page>{Page::Store});
    // Not on Home: one more back goes Home.
    EXPECT_TRUE(shell.back());
    EXPECT_EQ(pages(shell), std::vector<Page>{Page::Home});

    shell.navigate(Page::Profile, "p1");
    EXPECT_EQ(pages(shell), (std::vector<Page>{Page::Home, Page::Profile}));
    // Profile is both kinds of page: with a parameter it stacks like a drill-down, without one it
    // replaces the history.
    shell.navigate(Page::Profile, {});
    EXPECT_EQ(pages(shell), std::vector<Page>{Page::Profile});
}

TEST_F(ShellNavigation, OpeningTheCurrentPageAgainFetchesNothing) {
    Shell& shell = signedOutShell();
    shell.navigate(Page::Game, "g_starter");
    shell.navigate(Page::Game, "g_starter");
    // Waits for the load to end before counting, so a second request would have had its chance to
    // go out.
    ASSERT_TRUE(world.until([&] { return !world.model->gameDetails["g_starter"].loading; }));
    EXPECT_EQ(world.server.requestCount("/v1/catalog/games/g_starter"), 1);
    EXPECT_EQ(shell.history.size(), 2u);
}

TEST_F(ShellNavigation, GamePagesResetTheirTabAndOnlyUuidsLoadTheirLists) {
    Shell& shell = signedOutShell();
    shell.gameTab = 3;
    shell.leaderboardKey = "score";
    // Exactly as long as a UUID, so a test of the length alone would take it for one. The
    // assertion below guards the length against edits.
    std::string const slugOf36 = "a-very-long-slug-of-thirty-six-bytes";
    ASSERT_EQ(slugOf36.size(), 36u);
    shell.navigate(Page::Game, slugOf36);
    EXPECT_EQ(shell.gameTab, 0);
    EXPECT_TRUE(shell.leaderboardKey.empty());
    // Uses contains because operator[] would insert the very entry whose absence is checked.
    EXPECT_FALSE(world.model->reviews.contains(slugOf36));

    std::string const uuid = "123e4567-e89b-12d3-a456-426614174000";
    shell.navigate(Page::Game, uuid);
    EXPECT_TRUE(world.model->reviews.contains(uuid));
    EXPECT_TRUE(world.model->achievements.contains(uuid));
    // Signed out: no cloud saves.
    EXPECT_FALSE(world.model->cloudSaves.contains(uuid));
}

TEST_F(ShellNavigation, PageIdsCarryTheFirstFortyBytesOfTheParameter) {
    Shell& shell = signedOutShell();
    // Signed out, the window would show the sign-in card; browsing offline makes it build the
    // pages.
    shell.offlineBrowsing = true;
    std::string const longId(60, 'x');
    shell.navigate(Page::Game, longId);
    world.frame();
    // The id is the page's number, then the parameter cut from 60 to 40 bytes. An empty parameter
    // leaves out the last dash too, as in "page-2" below.
    EXPECT_TRUE(world.has("root/shell/main/page-3-" + std::string(40, 'x')));
    shell.navigate(Page::Store, {});
    world.frame();
    EXPECT_TRUE(world.has("root/shell/main/page-2"));
}

TEST_F(ShellNavigation, BackClosesAnOpenDialogBeforeLeavingThePage) {
    Shell& shell = signedOutShell();
    shell.navigate(Page::Game, "g_a");
    shell.dialog = Shell::Dialog::SignOut;
    EXPECT_TRUE(shell.onCommand("back"));
    EXPECT_EQ(shell.dialog, Shell::Dialog::None);
    EXPECT_EQ(shell.history.size(), 2u);
    // With a single default route left, the dialog is the only thing back can close. The first
    // call closes it and returns true, the second finds nothing.
    shell.history.assign(1, Shell::Route{});
    shell.dialog = Shell::Dialog::Report;
    EXPECT_TRUE(shell.back());
    EXPECT_FALSE(shell.back());
}

TEST_F(ShellNavigation, SectionCommandsCycleFromTheFirstRoute) {
    Shell& shell = signedOutShell();
    struct Case {
        std::vector<Shell::Route> history;
        char const* word;
        Page expected;
    };
    // The cycle wraps at both ends. The third case has a Game on top of Library and still goes to
    // Store, because the step is counted from the first route. Developer and Profile are not in
    // the cycle and count as Home, so the next section is Library.
    Case const cases[] = {
        {{{Page::Settings, ""}}, "next_section", Page::Home},
        {{{Page::Home, ""}}, "prev_section", Page::Settings},
        {{{Page::Library, ""}, {Page::Game, "g_a"}}, "next_section", Page::Store},
        {{{Page::Developer, ""}}, "next_section", Page::Library},
        {{{Page::Profile, ""}}, "next_section", Page::Library},
        {{{Page::SeriesList, ""}}, "next_section", Page::Friends},
        {{{Page::Friends, ""}}, "prev_section", Page::SeriesList},
        {{{Page::Downloads, ""}}, "next_section", Page::Settings},
    };
    for (Case const& c : cases) {
        shell.history = c.history;
        EXPECT_TRUE(shell.onCommand(c.word));
        // Changing section replaces the history, so a drill-down does not survive it.
        ASSERT_EQ(shell.history.size(), 1u) << c.word;
        EXPECT_EQ(shell.history.front().page, c.expected) << c.word;
    }
}

TEST_F(ShellNavigation, CommandWordsAreExact) {
    int screenshots = 0;
    Shell::Hooks hooks;
    hooks.saveScreenshot = [&] { ++screenshots; };
    Shell& shell = signedOutShell(std::move(hooks));
    // Words are matched with their case, and an unknown or empty one returns false, which leaves
    // it to the caller.
    for (char const* word : {"Search", "BACK", "zoom", "debug", ""}) EXPECT_FALSE(shell.onCommand(word)) << word;
    EXPECT_TRUE(shell.onCommand("screenshot"));
    EXPECT_EQ(screenshots, 1);
    EXPECT_TRUE(shell.onCommand("menu"));
    EXPECT_EQ(shell.history.back().page, Page::Settings);
    // Set to another tab first, so that the 3 below can only come from the command.
    shell.friendsTab = 0;
    EXPECT_TRUE(shell.onCommand("notifications"));
    EXPECT_EQ(shell.friendsTab, 3);
    EXPECT_EQ(shell.history.back().page, Page::Friends);
    EXPECT_TRUE(shell.onCommand("search"));
    EXPECT_EQ(shell.history.back().page, Page::Store);
    // The focus may still be waiting for the field to be built or may already have moved there,
    // and either is accepted.
    EXPECT_EQ(world.app.ui->pendingFocusId.empty() ? world.app.ui->focusId : world.app.ui->pendingFocusId,
              "root/shell/main/page-2/head/search/field");
    EXPECT_TRUE(shell.onCommand("refresh"));
    EXPECT_TRUE(world.toasted("Refreshing"));
}

TEST_F(ShellNavigation, ZoomStepsSaveTheScaleAndToastTheSize) {
    std::vector<float> zooms;
    Shell::Hooks hooks;
    hooks.setZoom = [&](float z) { zooms.push_back(z); };
    Shell& shell = signedOutShell(std::move(hooks));
    struct Case {
        float stored;
        char const* word;
        float expected;
        char const* title;
    };
    // A stored 1.3 is not one of the steps and counts as 1.0, so it goes up to 1.1 or down to 0.9.
    // 1.105 is close enough to 1.1 to count as that step, so the next one is 1.25. At 0.75 and 2.0
    // the size stays put, but the hook and the toast still run.
    Case const cases[] = {
        {1.0f, "zoom_in", 1.1f, "Interface size 110%"},   {1.3f, "zoom_in", 1.1f, "Interface size 110%"},
        {1.3f, "zoom_out", 0.9f, "Interface size 90%"},   {0.75f, "zoom_out", 0.75f, "Interface size 75%"},
        {2.0f, "zoom_in", 2.0f, "Interface size 200%"},   {1.75f, "zoom_reset", 1.0f, "Interface size 100%"},
        {1.105f, "zoom_in", 1.25f, "Interface size 125%"},
    };
    for (Case const& c : cases) {
        world.model->settings.ui_scale = c.stored;
        shell.toasts.toasts.clear();
        EXPECT_TRUE(shell.onCommand(c.word));
        EXPECT_FLOAT_EQ(world.model->settings.ui_scale, c.expected) << c.word << " from " << c.stored;
        ASSERT_FALSE(zooms.empty());
        EXPECT_FLOAT_EQ(zooms.back(), c.expected);
        ASSERT_FALSE(shell.toasts.toasts.empty());
        EXPECT_EQ(shell.toasts.toasts.back().title, c.title);
        EXPECT_EQ(shell.toasts.toasts.back().body, "Ctrl + / Ctrl - / Ctrl 0");
    }
    // Holds what the last case saved, so a case added after it changes the text expected here.
    // 1.25 is exact in binary and is therefore written without extra digits.
    auto const stored = world.db->setting("launcher.settings");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("\"ui_scale\":1.25"), std::string::npos) << *stored;
}

TEST_F(ShellNavigation, ZoomPressesShowOneToastWithTheSizeNow) {
    Shell& shell = signedOutShell({});
    world.model->settings.ui_scale = 1.0f;
    shell.toasts.toasts.clear();
    // The size goes 1.0, 1.1, 1.25 and back to 1.1. Each press takes away the earlier size toast
    // and adds its own at the end, which is why "Refreshing" comes first in the expected list.
    EXPECT_TRUE(shell.onCommand("zoom_in"));
    EXPECT_TRUE(shell.onCommand("refresh"));
    EXPECT_TRUE(shell.onCommand("zoom_in"));
    EXPECT_TRUE(shell.onCommand("zoom_out"));
    std::vector<std::string> titles;
    for (zui::Toast const& t : shell.toasts.toasts) titles.push_back(t.title);
    // Other notices are left as they are; the size shows once, as it is now.
    EXPECT_EQ(titles, (std::vector<std::string>{"Refreshing", "Interface size 110%"}));
}

TEST_F(ShellNavigation, FullscreenLeavesTvForTheWindow) {
    std::vector<int> modes;
    Shell::Hooks hooks;
    hooks.setPresentation = [&](int mode) { modes.push_back(mode); };
    Shell& shell = signedOutShell(std::move(hooks));
    world.model->settings.presentation = 0;
    EXPECT_TRUE(shell.onCommand("fullscreen"));
    // From mode 2 the command goes to 0, not to 1, so it is not a plain switch between two values.
    world.model->settings.presentation = 2;
    EXPECT_TRUE(shell.onCommand("fullscreen"));
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));
    EXPECT_TRUE(shell.toasts.toasts.empty());
}

TEST_F(ShellNavigation, BodyFollowsTheSession) {
    Shell& shell = world.makeShell();
    // Nothing settled and nobody cached: the splash.
    EXPECT_TRUE(world.has("root/splash"));
    world.auth->restore();
    ASSERT_TRUE(world.until([&] { return world.auth->state() == zg::services::AuthState::SignedOut; }));
    EXPECT_TRUE(world.has("root/auth/card/submit"));
    // The flag is set directly, so a redraw has to be asked for before the next frame shows its
    // effect.
    shell.offlineBrowsing = true;
    shell.redraw();
    world.frame();
    EXPECT_TRUE(world.has("root/shell/main"));
    EXPECT_TRUE(world.has("root/shell/nav/n0"));
    // Offline the rail leaves out the Store entry, while Home stays.
    EXPECT_FALSE(world.has("root/shell/nav/n2"));
    EXPECT_EQ(world.textOf("root/shell/main/offline/t"), "Offline mode \u2014 installed games only");
    // Retrying ends offline browsing, and as nobody is signed in the sign-in card comes back.
    world.press("root/shell/main/offline/retry");
    EXPECT_FALSE(shell.offlineBrowsing);
    EXPECT_TRUE(world.has("root/auth/card"));
}

TEST_F(ShellNavigation, UpdateScreenHidesEverythingButToasts) {
    // The hook captures this by reference, so each later change to it shows at the next redraw. A
    // progress of -1 means no known amount and shows the spinner.
    std::optional<zg::features::UpdateOverlay> overlay = zg::features::UpdateOverlay{"Updating", "Step 1 of 3", -1};
    Shell::Hooks hooks;
    hooks.updateOverlay = [&] { return overlay; };
    hooks.diagnostics = [] { return std::vector<std::pair<std::string, std::string>>{{"Renderer", "Noop"}}; };
    Shell& shell = signedOutShell(std::move(hooks));
    // The debug panel and a dialog are both switched on beforehand, so that it is the update
    // screen that keeps them away.
    shell.showOverlay = true;
    shell.dialog = Shell::Dialog::SignOut;
    shell.toast("Hello", {}, zui::ToastKind::Info);
    world.frame();
    EXPECT_TRUE(world.has("root/update/spin"));
    EXPECT_FALSE(world.has("overlay/signout"));
    EXPECT_FALSE(world.has("overlay/debug"));
    EXPECT_TRUE(world.has("overlay/toasts"));
    // Past the full amount on purpose: the bar must still be drawn.
    overlay->progress = 1.7f;
    shell.redraw();
    world.frame();
    ASSERT_TRUE(world.has("root/update/bar/p"));
    // Once the overlay is gone the dialog and the panel return without being opened again, so they
    // were hidden and not closed.
    overlay.reset();
    shell.redraw();
    world.frame();
    EXPECT_TRUE(world.has("overlay/signout"));
    EXPECT_TRUE(world.has("overlay/debug/panel/Renderer/v"));
}

TEST_F(ShellNavigation, RailTurnsCompactBelow1180LogicalPixels) {
    Shell& shell = signedOutShell();
    shell.offlineBrowsing = true;
    struct Case {
        int width;
        float scale;
        bool compact;
    };
    // The limit applies to the width divided by the scale: 1770 / 1.5 is exactly 1180 and stays
    // wide, 1769 / 1.5 is about 1179.3 and turns compact.
    Case const cases[] = {{1179, 1.0f, true}, {1180, 1.0f, false}, {1770, 1.5f, false}, {1769, 1.5f, true}};
    for (Case const& c : cases) {
        world.app.ui->setViewport(c.width, 900, c.scale);
        shell.redraw();
        world.frame();
        // The word beside the brand is built only in the wide rail, so its presence tells the two
        // layouts apart.
        EXPECT_EQ(world.has("root/shell/nav/brand/word"), !c.compact) << c.width << " at " << c.scale;
    }
}

} // namespace
