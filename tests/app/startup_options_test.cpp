/*
 * Checks how start-up inputs become settled values: command-line flags, the platform configuration
 * file, the API address, the version file and the window settings read from JSON text. The cases
 * mostly probe bad input, and the pattern they pin is that a malformed value falls back to a
 * default without failing the start. Parsed launch options feed straight into the window-size and
 * self-update checks, while the file-based cases write into a temporary folder and load the result
 * back. Tables print the offending input on failure, so a broken row can be found without a
 * debugger.
 */
#include "app/launch_options.h"
#include "app/platform_config.h"
#include "app/self_update_gate.h"
#include "app/version_file.h"
#include "tests/support/temp_dir.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using zg::app::LaunchOptions;
using zg::app::parseLaunchOptions;

// Width and height usually fall back separately: "-5x700" loses its width to 1440 but keeps 700. A
// number too large to hold discards the whole value, so "99999999999x500" gives 1440x900 and not
// 1440x500.
TEST(LaunchOptions, WindowSizeTable) {
    struct Case { const char* value; int width; int height; };
    const Case cases[] = {
        {"1600x900", 1600, 900}, {"1600", 1600, 900}, {"0x0", 1440, 900}, {"word", 1440, 900},
        {"-5x700", 1440, 700},   {"1600X900", 1600, 900}, {"99999999999x500", 1440, 900},
    };
    for (const auto& c : cases) {
        const auto o = parseLaunchOptions({"--window", c.value});
        EXPECT_EQ(zg::app::windowWidthOrDefault(o), c.width) << c.value;
        EXPECT_EQ(zg::app::windowHeightOrDefault(o), c.height) << c.value;
    }
}

TEST(LaunchOptions, ValuesAreTakenWhateverTheyLookLike) {
    // An option that takes a value consumes the next argument even if it looks like a flag, so
    // --fullscreen becomes the route here and does not switch full screen on.
    auto o = parseLaunchOptions({"--route", "--fullscreen"});
    EXPECT_EQ(o.route, "--fullscreen");
    EXPECT_FALSE(o.fullscreen);

    // Three rules in one line: an unknown word is skipped without stopping the parse, the last of
    // a repeated option wins, and an option at the very end with no value leaves its field empty.
    o = parseLaunchOptions({"stray", "--fullscreen", "--api", "a", "--api", "b", "--route"});
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.api, "b");
    EXPECT_EQ(o.route, "");

    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would yield process id 1, which exists on a
    // running Linux system.
    o = parseLaunchOptions({"--wait-pid", "4294967297", "--benchmark", "2.5", "--profile", "p", "--sign-in", "me"});
    EXPECT_EQ(o.waitPid, 0); // out of range is no wait, never a wrapped pid
    EXPECT_DOUBLE_EQ(o.benchmark, 2.5);
    EXPECT_EQ(o.profile, "p");
    EXPECT_EQ(o.signIn, "me");
    EXPECT_EQ(parseLaunchOptions({"--wait-pid", "1234"}).waitPid, 1234);
    // NaN compares unequal to everything, 0 included, so this fails if the parsed value is stored
    // unfiltered.
    EXPECT_EQ(parseLaunchOptions({"--benchmark", "nan"}).benchmark, 0);
}

// Each start of a chain that gave way to the build on disk passes one more --handed-over on.
TEST(LaunchOptions, HandOversAreCountedByTheirFlags) {
    EXPECT_EQ(parseLaunchOptions({"--profile", "p"}).handOvers, 0);
    EXPECT_EQ(parseLaunchOptions({"--handed-over", "--wait-pid", "7"}).handOvers, 1);
    // The count does not depend on position: the flag is seen before and after an option with its
    // own value, and adds up to 3.
    EXPECT_EQ(parseLaunchOptions({"--handed-over", "--profile", "p", "--handed-over", "--handed-over"}).handOvers, 3);
    EXPECT_EQ(parseLaunchOptions({"--route", "--handed-over"}).handOvers, 0);  // a value, not a hand-over
}

// Rows to keep in mind when changing the gate: forcing lifts both the plain-http and the profile
// refusal, but disabling beats forcing. The scheme is matched in lower case only, and a route
// alone does not block updates.
TEST(SelfUpdateGate, Table) {
    struct Case { LaunchOptions options; std::string base; bool forced; bool disabled; bool allowed; };
    // bench0 is left at its defaults on purpose, to sit beside bench: a benchmark of 0 means none
    // was asked for.
    LaunchOptions plain, profile, route, signIn, bench0, bench;
    profile.profile = "p";
    route.route = "store";
    signIn.signIn = "me";
    bench.benchmark = 3;
    const Case cases[] = {
        {plain, "https://api.example", false, false, true},
        {plain, "http://127.0.0.1:8080", false, false, false},
        {plain, "http://127.0.0.1:8080", true, false, true},
        {plain, "HTTPS://api.example", false, false, false},
        {profile, "https://api.example", false, false, false},
        {profile, "https://api.example", true, false, true},
        {route, "https://api.example", false, false, true},
        {signIn, "https://api.example", false, false, false},
        {bench0, "https://api.example", false, false, true},
        {bench, "https://api.example", false, false, false},
        {plain, "https://api.example", true, true, false},
    };
    for (const auto& c : cases) {
        zg::app::SelfUpdateGateInput in{&c.options, c.base, "/opt/zg/zenvar-games", c.forced, c.disabled};
        EXPECT_EQ(zg::app::selfUpdateAllowed(in), c.allowed) << c.base << " forced=" << c.forced;
    }
    // An empty executable path refuses the update even when forced, as the fourth field is set to
    // true here.
    zg::app::SelfUpdateGateInput noExe{&plain, "https://api.example", "", true, false};
    EXPECT_FALSE(zg::app::selfUpdateAllowed(noExe));
}

TEST(PlatformConfig, DefaultsKeysAndMalformedEntries) {
    zg::test::TempDir dir;
    EXPECT_EQ(zg::app::loadPlatformConfig((dir / "missing.json").string()).apiBase, zg::app::kDefaultApiBase);

    // The stream is a temporary, destroyed at the end of its statement, so the text is flushed and
    // the file closed before the load reads it.
    auto write = [&](const std::string& text) {
        std::ofstream(dir / "platform.json") << text;
        return zg::app::loadPlatformConfig((dir / "platform.json").string());
    };
    EXPECT_TRUE(write("[1,2]").trustedKeys.empty());
    EXPECT_EQ(write("{\"api_base\": 5}").apiBase, zg::app::kDefaultApiBase);

    // Both strings have 44 characters; one padding sign leaves 32 bytes and two leave 31, so the
    // pair sits right at the required key length.
    const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    const std::string key31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
    // Bad entries are dropped one by one without spoiling their neighbours. Of the seven, only "a"
    // and "e" survive, in file order; the valid entry comes last to show that parsing goes on
    // after the bad ones.
    const auto config = write("{\"api_base\": \"https://p.example/\", \"trusted_keys\": ["
                              "{\"key_id\": \"a\", \"public_key_b64\": \"" + key32 + "\"},"
                              "{\"key_id\": \"b\", \"public_key_b64\": \"" + key31 + "\"},"
                              "{\"key_id\": \"c\"}, 7, {\"key_id\": \"d\", \"public_key_b64\": \"!!\"},"
                              "{\"key_id\": 3, \"public_key_b64\": \"" + key32 + "\"},"
                              "{\"key_id\": \"e\", \"public_key_b64\": \"" + key32 + "\"}]}");
    // Loading keeps the trailing slash; resolveApiBase is what strips it.
    EXPECT_EQ(config.apiBase, "https://p.example/");
    // Must stop the test on a mismatch, since the lines below index into the list.
    ASSERT_EQ(config.trustedKeys.size(), 2u);
    EXPECT_EQ(config.trustedKeys[0].keyId, "a");
    EXPECT_EQ(config.trustedKeys[1].keyId, "e");
    EXPECT_EQ(config.trustedKeys[0].publicKey[31], 31);
}

// A result of 0 means no usable bound was given. The last row guards against narrowing:
// 99999999999 cut to 32 bits would be 1215752191, a plausible positive bound.
TEST(PlatformConfig, RequestBoundIsTakenOnlyWhenAPositiveWholeNumber) {
    zg::test::TempDir dir;
    const struct {
        std::string text;
        int bound;
    } cases[] = {
        {"{}", 0},
        {"{\"request_timeout_ms\": 600000}", 600000},
        {"{\"request_timeout_ms\": 0}", 0},
        {"{\"request_timeout_ms\": -5}", 0},
        {"{\"request_timeout_ms\": 2.5}", 0},
        {"{\"request_timeout_ms\": \"600000\"}", 0},
        {"{\"request_timeout_ms\": 99999999999}", 0},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "platform.json", std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(zg::app::loadPlatformConfig((dir / "platform.json").string()).requestTimeoutMs, c.bound) << c.text;
    }
}

TEST(PlatformConfig, ProblemsAreLoggedByName) {
    zg::test::TempDir dir;
    const auto logFile = dir / "log.txt";
    // Loads the text with the log directed to a file and returns the configuration with whatever
    // was logged. The file is removed after reading, so one case's lines cannot satisfy the next.
    // If nothing was logged and no file exists, the failed stream simply yields an empty string.
    const auto logged = [&](const std::string& text) {
        std::ofstream(dir / "platform.json", std::ios::binary | std::ios::trunc) << text;
        zg::openLog(logFile.string(), zg::LogLevel::Info);
        const zg::app::PlatformConfig config = zg::app::loadPlatformConfig((dir / "platform.json").string());
        zg::openLog("", zg::LogLevel::Info);
        std::ifstream in(logFile, std::ios::binary);
        std::string lines(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(logFile);
        return std::make_pair(config, lines);
    };
    const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    // A field of the wrong type is reported, but an entry with no "public_key_b64" at all is
    // dropped silently. In the oversized row the padding alone is 1 MiB, so the surrounding JSON
    // pushes the file over the limit.
    const struct {
        std::string text;
        std::string line;  // expected in the log; empty: nothing logged
        std::size_t keys;
    } cases[] = {
        {"[1,2]", "is not a JSON object; using defaults", 0},
        {"\"text\"", "is not a JSON object; using defaults", 0},
        {"{\"api_base\": ", "is not valid JSON", 0},
        {"{\"api_base\": 5}", "\"api_base\" is not a string; ignored", 0},
        {"{\"trusted_keys\": {}}", "\"trusted_keys\" is not an array; ignored", 0},
        {"{\"trusted_keys\": [7]}", "an element of \"trusted_keys\" is not an object; ignored", 0},
        {"{\"trusted_keys\": [{\"key_id\": 3, \"public_key_b64\": \"" + key32 + "\"}]}",
         "ignoring malformed trusted key: \"key_id\" is not a string", 0},
        {"{\"trusted_keys\": [{\"key_id\": \"a\", \"public_key_b64\": [1]}]}",
         "ignoring malformed trusted key: \"public_key_b64\" is not a string", 0},
        {"{\"trusted_keys\": [{\"key_id\": \"a\"}]}", "", 0},
        {"{\"api_base\": \"https://p.example\", \"trusted_keys\": [{\"key_id\": \"a\", \"public_key_b64\": \"" + key32 + "\"}]}", "", 1},
        {"{\"api_base\": \"https://p.example\", \"pad\": \"" + std::string(1024 * 1024, 'x') + "\"}",
         "is larger than 1 MiB; using defaults", 0},
    };
    for (const auto& c : cases) {
        const auto [config, lines] = logged(c.text);
        // Shortened so that a failure in the oversized row does not print a megabyte of padding.
        SCOPED_TRACE(c.text.substr(0, 80));
        if (c.line.empty()) EXPECT_EQ(lines, "");
        else EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_EQ(config.trustedKeys.size(), c.keys);
    }
    // The key count in the table is 0 for this text whether or not it is parsed, so only the
    // address proves that the whole file was refused.
    EXPECT_EQ(logged("{\"api_base\": \"https://p.example\", \"pad\": \"" + std::string(1024 * 1024, 'x') + "\"}").first.apiBase,
              zg::app::kDefaultApiBase);
}

// Precedence runs from option to environment to configuration, and an empty value counts as not
// given. All trailing slashes go, so "///" ends up empty.
TEST(PlatformConfig, ApiBaseResolution) {
    EXPECT_EQ(zg::app::resolveApiBase("http://a/", nullptr, ""), "http://a");
    EXPECT_EQ(zg::app::resolveApiBase("http://a", "", ""), "http://a");
    EXPECT_EQ(zg::app::resolveApiBase("http://a", "http://env//", ""), "http://env");
    EXPECT_EQ(zg::app::resolveApiBase("http://a", "http://env", "http://opt/"), "http://opt");
    EXPECT_EQ(zg::app::resolveApiBase("///", nullptr, ""), "");
}

TEST(VersionFile, WritesVersionOrFailsWithThree) {
    zg::test::TempDir dir;
    EXPECT_EQ(zg::app::writeVersionFile((dir / "v.txt").string()), 0);
    std::ifstream in(dir / "v.txt", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The version is spelled out here, so it has to change together with the one the launcher
    // writes.
    EXPECT_EQ(content, "0.1.2\n");
    // The parent folder "no" does not exist and is not created for the caller; the failure comes
    // back as 3.
    EXPECT_EQ(zg::app::writeVersionFile((dir / "no" / "v.txt").string()), 3);
}

} // namespace

#include "app/settings_preread.h"

namespace {

TEST(SettingsPreread, TakesOnlyKeysOfTheRightType) {
    const auto defaults = zg::app::readWindowSettings(std::nullopt);
    EXPECT_FALSE(defaults.startFullscreen);
    EXPECT_FLOAT_EQ(defaults.uiScale, 1.0f);
    EXPECT_TRUE(defaults.fitToDisplay);
    EXPECT_FLOAT_EQ(zg::app::readWindowSettings("not json").uiScale, 1.0f);
    EXPECT_FLOAT_EQ(zg::app::readWindowSettings(R"({"ui_scale":"2"})").uiScale, 1.0f);
    // Each key is judged alone: the number 0 is not taken as false, so fit_to_display keeps its
    // default of true while the other two apply.
    const auto set = zg::app::readWindowSettings(R"({"ui_scale":1.25,"start_fullscreen":true,"fit_to_display":0})");
    EXPECT_FLOAT_EQ(set.uiScale, 1.25f);
    EXPECT_TRUE(set.startFullscreen);
    EXPECT_TRUE(set.fitToDisplay);
    EXPECT_EQ(zg::app::readLibraryDir(R"({"library_dir":"/games"})"), "/games");
    EXPECT_EQ(zg::app::readLibraryDir(R"({"library_dir":5})"), "");
}

} // namespace
