// The settings record against a real database file: defaults, the stored form, bad
// stored values (out of range, wrong JSON type, not JSON), and the download manager
// receiving the stored download members from the start.
#include "core/log.h"
#include "features/model/launcher_settings.h"
#include "tests/features/model_fixture.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace {

using zg::features::LauncherSettings;

// Each test puts a text under "launcher.settings" or lets saveSettings write it, has a model load
// it, and compares the model's settings, the stored text or what the download manager received.
// Constructing a model reads nothing, so loadSettings has to be called before its settings mean
// anything.
class ModelSettingsTest : public zg::test::ModelFixture {
protected:
    // Stores the text, if there is one, and returns a copy of what a new model makes of it; with
    // nullopt the database stays as it is. The new model replaces the one from the call before, so
    // no value carries over in memory.
    LauncherSettings loadStored(const std::optional<std::string>& text) {
        if (text) {
            EXPECT_TRUE(db->setSetting("launcher.settings", *text));
        }
        model = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
        model->loadSettings();
        return model->settings;
    }
    // The library folder that loadSettings fills in when the record gives none, or an empty one.
    std::string libraryFolder() const { return (dir / "library").string(); }
};

TEST_F(ModelSettingsTest, NothingStoredGivesTheDefaultsAndTheSystemLibrary) {
    model = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
    EXPECT_EQ(model->settings, LauncherSettings{}) << "the constructor reads nothing";
    model->loadSettings();
    // The folder is the one member where a load with nothing stored differs from a default
    // LauncherSettings.
    LauncherSettings expected;
    expected.library_dir = libraryFolder();
    EXPECT_EQ(model->settings, expected);
}

TEST_F(ModelSettingsTest, StoredValuesAreReadClampedOrFallBack) {
    struct Case {
        const char* stored;
        // Applied to the defaults, so a case names just the members that differ and all others are
        // checked to have kept their default.
        std::function<void(LauncherSettings&)> expect;
    };
    const std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
    // The cases put ui_scale between 0.75 and 2 and parallel_connections between 1 and 16.
    // 4294967297 is 2^32 + 1: narrowed to 32 bits first it would become 1 and pass as valid, while
    // clamped first it gives 16. Fractions are cut, not rounded, so 2.9 is read as 2.
    const std::vector<Case> cases = {
        {R"({"ui_scale":3,"parallel_connections":0})", [](auto& s) { s.ui_scale = 2.0f, s.parallel_connections = 1; }},
        {R"({"ui_scale":0.5,"parallel_connections":40})",
         [](auto& s) { s.ui_scale = 0.75f, s.parallel_connections = 16; }},
        {R"({"ui_scale":1e300,"parallel_connections":-1e300})",
         [](auto& s) { s.ui_scale = 2.0f, s.parallel_connections = 1; }},
        // Out of range for the member's type: clamped before it is narrowed, never wrapped.
        {R"({"parallel_connections":4294967297})", [](auto& s) { s.parallel_connections = 16; }},
        {R"({"presentation":2.9})", [](auto& s) { s.presentation = 2; }},
        {R"({"presentation":1e300})", [](auto& s) { s.presentation = std::numeric_limits<std::int32_t>::max(); }},
        {R"({"presentation":-9223372036854775808})",
         [](auto& s) { s.presentation = std::numeric_limits<std::int32_t>::min(); }},
        {R"({"bandwidth_limit":-5})", [](auto& s) { s.bandwidth_limit = 0; }},
        {R"({"bandwidth_limit":1e30})", [=](auto& s) { s.bandwidth_limit = maxU64; }},
        {R"({"bandwidth_limit":18446744073709551615})", [=](auto& s) { s.bandwidth_limit = maxU64; }},
        {R"({"bandwidth_limit":5242880.9})", [](auto& s) { s.bandwidth_limit = 5242880; }},
        {R"({"channel":"beta","library_dir":"/games/é"})",
         [](auto& s) { s.channel = "beta", s.library_dir = "/games/é"; }},
        {R"({"library_dir":""})", [](auto&) {}},
        // A value of the wrong JSON type falls back to its default.
        {R"({"fit_to_display":0,"reduce_motion":"yes","channel":7,"ui_scale":"big"})", [](auto&) {}},
        {R"({"fit_to_display":false,"notify_invites":false,"auto_update_games":false})",
         [](auto& s) { s.fit_to_display = false, s.notify_invites = false, s.auto_update_games = false; }},
        {"{not json", [](auto&) {}},
        {"[1,2,3]", [](auto&) {}},
        {"", [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        LauncherSettings expected;
        expected.library_dir = libraryFolder();
        c.expect(expected);
        // The explicit string makes the last case a stored empty text, which is not the same as
        // nullopt, where nothing would be written.
        EXPECT_EQ(loadStored(std::string(c.stored)), expected);
    }
}

TEST_F(ModelSettingsTest, WrongTypesAtASignInFallBackToTheDefaultAndAreLogged) {
    const auto logFile = dir / "model.log";
    zg::openLog(logFile.string(), zg::LogLevel::Debug);
    // Good values that differ from the defaults come first. If a wrong type merely kept the
    // current value, the second load would leave false and 3 instead of true and 6.
    ASSERT_TRUE(db->setSetting("launcher.settings", R"({"notify_invites":false,"parallel_connections":3})"));
    model = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
    model->loadSettings();
    ASSERT_FALSE(model->settings.notify_invites);
    ASSERT_EQ(model->settings.parallel_connections, 3);
    ASSERT_TRUE(db->setSetting("launcher.settings", R"({"notify_invites":1,"parallel_connections":"3"})"));
    model->loadSettings();
    // Closed before the file is read, so that all its lines have been written out.
    zg::closeLog();
    EXPECT_TRUE(model->settings.notify_invites);
    EXPECT_EQ(model->settings.parallel_connections, 6);
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("setting notify_invites has the wrong type"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("setting parallel_connections has the wrong type"), std::string::npos);
}

TEST_F(ModelSettingsTest, SaveWritesTheStoredFormAndReadsBackEqual) {
    model = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
    model->loadSettings();
    // A reference, so the edits below change the model's own settings, which saveSettings then
    // writes.
    auto& s = model->settings;
    s.ui_scale = 1.1f;
    s.fit_to_display = false;
    s.presentation = 2;
    s.start_fullscreen = true;
    s.start_with_system = true;
    s.reduce_motion = true;
    s.swap_confirm_back = true;
    s.controller_vibration = false;
    s.auto_update_games = false;
    s.notify_friend_online = false;
    s.notify_invites = false;
    s.notify_achievements = false;
    s.notify_downloads = false;
    s.parallel_connections = 12;
    s.bandwidth_limit = 26214400;
    s.channel = "beta";
    s.library_dir = (dir / "Spiele é").string();
    model->saveSettings();
    const auto stored = db->setting("launcher.settings");
    ASSERT_TRUE(stored);
    // rfind from position 0 can match only at the start, so this tests a prefix. The members are
    // written in alphabetical order, which puts ui_scale last, right before the closing brace.
    EXPECT_EQ(stored->rfind(R"({"auto_update_games":false,"bandwidth_limit":26214400,"channel":"beta",)", 0), 0u)
        << *stored;
    // 1.1f has no exact binary form; widened to double it prints as 1.100000023841858.
    EXPECT_NE(stored->find(R"("ui_scale":1.100000023841858})"), std::string::npos) << *stored;
    EXPECT_NE(stored->find("Spiele é"), std::string::npos) << "UTF-8 is not escaped";
    // "Spiele" and the space after it take 7 characters, so the search begins behind the folder
    // name's own space. Any space found from there on would be formatting.
    EXPECT_EQ(stored->find(' ', stored->find("Spiele") + 7), std::string::npos) << "compact";

    // A copy, because s goes on following the model and is changed again below.
    const LauncherSettings saved = s;
    auto second = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
    second->loadSettings();
    EXPECT_EQ(second->settings, saved);

    const auto applied = downloads->settings();
    EXPECT_EQ(applied.parallelConnections, 12);
    EXPECT_EQ(applied.bandwidthLimit, 26214400u);
    EXPECT_EQ(applied.channel, "beta");
    EXPECT_EQ(applied.libraryDir, dir / "Spiele é");

    // A whole number keeps its decimal point in the stored text, as 2.0 and not 2.
    s.ui_scale = 2.0f;
    model->saveSettings();
    EXPECT_NE(db->setting("launcher.settings")->find(R"("ui_scale":2.0})"), std::string::npos);
}

TEST_F(ModelSettingsTest, StoredDownloadSettingsReachTheDownloadManagerAtStart) {
    ASSERT_TRUE(db->setSetting("launcher.settings",
                               R"({"parallel_connections":3,"bandwidth_limit":1048576,"channel":"beta",)"
                               R"("library_dir":"/srv/games"})"));
    model = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
    // Nothing is saved in this test: loading alone must hand the four download members to the
    // manager, or downloads would run with other values until the first save.
    model->loadSettings();
    const auto applied = downloads->settings();
    EXPECT_EQ(applied.parallelConnections, 3);
    EXPECT_EQ(applied.bandwidthLimit, 1048576u);
    EXPECT_EQ(applied.channel, "beta");
    EXPECT_EQ(applied.libraryDir, std::filesystem::path("/srv/games"));
}

} // namespace
