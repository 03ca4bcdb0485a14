// The Profile page against the local platform server: the own profile with its editor and
// statistics, and other players' profiles with their states and friend actions.
#include "tests/features/shell_fixture.h"
#include "tests/platform_server/test_http.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

// Shows a signed-in demo player's shell the Profile page, then drives it the way a player would:
// navigate, wait for the server's answers, press nodes by id and read the drawn text back. The
// helpers put the page's own path before each short id and take it from the newest history entry,
// so the same id means whichever profile was navigated to last. Checks that depend on an answer
// sit behind world.until, because the page fills in only after it arrives.
class ProfilePage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.signInDemo());
    }
    // With an empty param the path is root/shell/main/page-7/, and with param u1 it is
    // root/shell/main/page-7-u1/. It is worked out again at each call, so navigate must come
    // before any lookup on the new page.
    std::string prefix() const {
        std::string id = "root/shell/main/page-7";
        if (!shell->history.back().param.empty()) id += "-" + shell->history.back().param;
        return id + "/";
    }
    std::string text(const std::string& id) { return world.textOf(prefix() + id); }
    bool has(const std::string& id) { return world.has(prefix() + id); }
    void press(const std::string& id) { world.press(prefix() + id); }
    ShellWorld world;
    Shell* shell = nullptr;
};

TEST_F(ProfilePage, OwnProfileEditsAndSaves) {
    world.model->refreshLibrary();
    shell->navigate(Shell::Page::Profile, "");
    ASSERT_TRUE(world.until([&] { return world.model->library.ready; }));
    EXPECT_EQ(text("head/id/name"), "Demo Player");
    EXPECT_TRUE(text("head/id/handle").starts_with("@demo · Member since "));
    EXPECT_EQ(text("stats/games/v"), "9");
    EXPECT_EQ(text("stats/playtime/v"), "44 h");
    EXPECT_EQ(text("games/g0/text/title"), "Frozen Frontier");
    // Games never played are not "most played".
    std::size_t played = 0;
    for (const auto& item : world.model->library.value) played += item.playtime_seconds > 0 ? 1 : 0;
    // Both bounds are needed. At zero, played - 1 would wrap around, and with every game played
    // there would be no unplayed one to leave out. With 3 played, g2 must be drawn and g3 must
    // not.
    ASSERT_GT(played, 0u);
    ASSERT_LT(played, world.model->library.value.size());
    EXPECT_TRUE(has("games/g" + std::to_string(played - 1)));
    EXPECT_FALSE(has("games/g" + std::to_string(played)));

    press("head/actions/edit");
    EXPECT_EQ(shell->profileDraftName, "Demo Player");
    shell->profileDraftName = "Typed but dropped";
    press("head/actions/edit");  // closing discards the draft
    press("head/actions/edit");
    EXPECT_EQ(shell->profileDraftName, "Demo Player");

    // An empty name is refused, and the editor has to stay open so that the player can correct it.
    shell->profileDraftName = "";
    press("editor/save");
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't save profile"); }));
    EXPECT_TRUE(shell->profileEditing);

    shell->profileDraftName = "Demo Renamed";
    shell->profileDraftBio = "Now with a bio.";
    press("editor/save");
    ASSERT_TRUE(world.until([&] { return text("head/id/name") == "Demo Renamed"; }));
    EXPECT_TRUE(world.toasted("Profile saved"));
    EXPECT_FALSE(shell->profileEditing);
    EXPECT_EQ(text("head/id/bio"), "Now with a bio.");
}

TEST_F(ProfilePage, OtherPlayersLoadAddAndReport) {
    std::string moss = world.server.userIdOf("moss");
    shell->navigate(Shell::Page::Profile, moss);
    ASSERT_TRUE(world.until([&] { return has("head"); }));
    EXPECT_EQ(text("head/id/name"), "Moss Tanaka");
    EXPECT_TRUE(has("back"));
    EXPECT_EQ(text("private"), "Achievements are private or none have been unlocked yet.");
    press("head/actions/add");
    ASSERT_TRUE(world.until([&] { return world.toasted("Friend request sent"); }));
    press("head/actions/more/report");
    EXPECT_EQ(shell->dialog, Shell::Dialog::Report);
    EXPECT_EQ(shell->dialogTarget, moss);
    EXPECT_EQ(shell->dialogTargetName, "Moss Tanaka");

    // A friend's profile offers removal instead.
    std::string nova = world.server.userIdOf("nova");
    world.model->refreshFriends();
    // The report dialog opened above is still up, so it is closed by hand before moving to the
    // next profile.
    shell->dialog = Shell::Dialog::None;
    shell->navigate(Shell::Page::Profile, nova);
    ASSERT_TRUE(world.until([&] { return has("head/actions/remove"); }));
    EXPECT_FALSE(has("head/actions/add"));
    // The own id shows the own profile.
    shell->navigate(Shell::Page::Profile, world.server.demoUserId());
    ASSERT_TRUE(world.until([&] { return has("head/actions/edit"); }));
}

TEST_F(ProfilePage, APrivateProfileIsUnavailable) {
    auto kestrel = world.server.signIn("kestrel", world.server.demoPassword());
    ASSERT_TRUE(kestrel);
    zg::test::TestHttp http(world.server.port());
    // The change is made with kestrel's own token and must be accepted before the demo player
    // opens the page, or the profile would load as a visible one.
    ASSERT_EQ(http.put("/v1/me/privacy", {{"profile_visibility", "private"}}, kestrel->accessToken).status, 200);
    shell->navigate(Shell::Page::Profile, kestrel->userId);
    ASSERT_TRUE(world.until([&] { return has("err"); }));
    EXPECT_EQ(text("err/title"), "Profile unavailable");
    EXPECT_EQ(text("err/body"), "This player's profile is private.");
}

} // namespace
