// Portal routes and the selection the portal keeps across restarts.
#include "features/developer/portal/saved_selection.h"
#include "features/developer/portal/screens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

using namespace zg::features::developer;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readFile(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it. Parent folders are not created.
void writeFile(std::filesystem::path const& path, std::string const& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(DeveloperPortalRoutes, ScreenTableAndRouteParser) {
    // Each row's route must parse back to that row's own screen, which also rules out two rows
    // sharing a route.
    for (int i = 0; i < kScreenCount; ++i) {
        EXPECT_EQ(static_cast<int>(screenTable[i].screen), i) << "rows are in value order";
        Screen parsed = Screen::Games;
        EXPECT_TRUE(parseScreenRoute(screenTable[i].route, &parsed)) << screenTable[i].route;
        EXPECT_EQ(parsed, screenTable[i].screen);
    }
    EXPECT_STREQ(screenRoute(Screen::Credentials), "credentials");
    // Values outside the table, above or below, fall back to the Games row.
    EXPECT_STREQ(screenRoute(static_cast<Screen>(15)), "games");
    EXPECT_STREQ(screenInfo(static_cast<Screen>(-1)).label, "Games");
    // The groups do not cover every screen: Announcements is neither a game screen nor an admin
    // one.
    EXPECT_TRUE(isGameScreen(Screen::Listing) && isGameScreen(Screen::Reviews));
    EXPECT_FALSE(isGameScreen(Screen::Studios) || isGameScreen(Screen::Announcements));
    EXPECT_TRUE(isAdminScreen(Screen::AdminAudit) && !isAdminScreen(Screen::Announcements));

    // The start value is deliberately not Games, so a parser that wrote its fallback on failure
    // would be noticed.
    Screen untouched = Screen::Metrics;
    EXPECT_FALSE(parseScreenRoute("Games", &untouched));
    EXPECT_EQ(untouched, Screen::Metrics) << "a failed match leaves the output alone";

    using Id = std::optional<std::string>;
    // The text is split at the first colon, so "studios:acme:eu" has the id "acme:eu". "listing:"
    // carries an empty id, which differs from "achievements" with no id at all. The part before
    // the colon must match a route exactly, in case and without blanks, and create-studio accepts
    // no id.
    const struct {
        const char* route;
        std::optional<PortalRoute> parsed;
    } routes[] = {
        {"create-studio", PortalRoute{true, Screen::Games, {}}},
        {"create-studio:x", std::nullopt},
        {"achievements", PortalRoute{false, Screen::Achievements, {}}},
        {"achievements:my-game", PortalRoute{false, Screen::Achievements, Id("my-game")}},
        {"listing:", PortalRoute{false, Screen::Listing, Id("")}},
        {"studios:acme:eu", PortalRoute{false, Screen::Studios, Id("acme:eu")}},
        {"admin-users", PortalRoute{false, Screen::AdminUsers, {}}},
        {"", std::nullopt},
        {":g1", std::nullopt},
        {"Games", std::nullopt},
        {" games", std::nullopt},
        {"games ", std::nullopt},
        {"game", std::nullopt},
        {"gamesx:1", std::nullopt},
    };
    for (const auto& c : routes) EXPECT_EQ(parsePortalRoute(c.route), c.parsed) << '"' << c.route << '"';
}

TEST(DeveloperPortalRoutes, SelectionFileRoundTripsInItsFixedForm) {
    zg::test::TempDir tmp;
    const auto dir = tmp / "data" / "developer";  // does not exist yet
    // The save has to create both missing folder levels itself. The first member of the selection
    // is the game id, the second the studio id.
    ASSERT_TRUE(saveSelection(dir, {"g1", "o1"}));
    // The comparison is byte for byte: two-space indent, game_id first and no line feed at the
    // end.
    EXPECT_EQ(readFile(dir / "developer-tab.json"), "{\n  \"game_id\": \"g1\",\n  \"org_id\": \"o1\"\n}");
    struct stat info{};
    // The mode is read from info next, so a failed stat must end the test. The mask drops the file
    // type bits and leaves the permissions: read and write for the owner, nothing for others.
    ASSERT_EQ(::stat((dir / "developer-tab.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Replacing keeps one whole file and leaves no temporary file behind.
    ASSERT_TRUE(saveSelection(dir, {"", "\xC3\xA9tude"}));
    EXPECT_EQ(readFile(dir / "developer-tab.json"), "{\n  \"game_id\": \"\",\n  \"org_id\": \"\xC3\xA9tude\"\n}");
    // One entry in the folder means that only the selection file itself is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    // Both members start with a value found nowhere in the file, which shows that a stored empty
    // id really overwrites and is not taken for a missing one.
    SavedSelection back{"stale", "stale"};
    loadSelection(dir, back);
    EXPECT_EQ(back, (SavedSelection{"", "\xC3\xA9tude"}));

    // An id that is not UTF-8 is not written; the previous file stays as it was.
    EXPECT_FALSE(saveSelection(dir, {"g\xFF", "o1"}));
    // The valid "o1" was not written either: a save stores both ids or neither.
    EXPECT_EQ(readFile(dir / "developer-tab.json"), "{\n  \"game_id\": \"\",\n  \"org_id\": \"\xC3\xA9tude\"\n}");

    // A folder that cannot be made (its parent is a file) fails quietly.
    writeFile(tmp / "plain", "x");
    EXPECT_FALSE(saveSelection(tmp / "plain" / "sub", {"g", "o"}));

    // A rename that fails (a folder stands where the file goes) leaves no temporary file.
    const auto blocked = tmp / "blocked";
    std::filesystem::create_directories(blocked / "developer-tab.json");
    // The file inside lets the last check show that the folder was not cleared away to make room.
    writeFile(blocked / "developer-tab.json" / "inside", "x");
    EXPECT_FALSE(saveSelection(blocked, {"g", "o"}));
    EXPECT_FALSE(std::filesystem::exists(blocked / "developer-tab.json.tmp"));
    EXPECT_EQ(readFile(blocked / "developer-tab.json" / "inside"), "x");
}

TEST(DeveloperPortalRoutes, DamagedSelectionFilesRestoreOnlyWhatTheyHold) {
    // Damage to the document as a whole restores nothing: the cut-off text holds a complete
    // game_id, yet "g1" is not taken. In a readable object each member stands alone, so a number
    // for game_id still lets org_id through.
    const struct {
        const char* what;
        const char* text;  // nullptr: no file
        SavedSelection restored;
    } cases[] = {
        {"no file", nullptr, {"keep-g", "keep-o"}},
        {"both", R"({"game_id": "g1", "org_id": "o1", "extra": 1})", {"g1", "o1"}},
        {"a number for the game", R"({"game_id": 5, "org_id": "o1"})", {"keep-g", "o1"}},
        {"only the game", R"({"game_id": "g1"})", {"g1", "keep-o"}},
        {"not JSON", "{\"game_id\": \"g1\",", {"keep-g", "keep-o"}},
        {"an array", R"(["g1", "o1"])", {"keep-g", "keep-o"}},
        {"a comment", "{\"game_id\": \"g1\" /* x */}", {"keep-g", "keep-o"}},
        {"empty", "", {"keep-g", "keep-o"}},
        {"null members", R"({"game_id": null, "org_id": null})", {"keep-g", "keep-o"}},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps one case from reading the file of the case before.
        zg::test::TempDir tmp;
        if (c.text) writeFile(tmp / "developer-tab.json", c.text);
        // The two start values differ from each other and from the stored ids, so the result tells
        // which member was left alone.
        SavedSelection selection{"keep-g", "keep-o"};
        loadSelection(tmp.path(), selection);
        EXPECT_EQ(selection, c.restored) << c.what;
    }
}
