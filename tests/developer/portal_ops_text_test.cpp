// Texts of the operations and administration screens: the publish command as a real
// shell reads it, the tables' number and id forms, and the audit log's action labels.
#include "features/developer/portal/operations/operations_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

using namespace zg::features::developer;

namespace {

// The words /bin/sh makes of `words`, one per line-feed-free record (NUL separated), run in
// `cwd` so that a stray redirection would leave a file behind.
std::vector<std::string> shellWords(std::string const& words, std::filesystem::path const& cwd) {
    // printf reuses its format for each argument, so every word comes out followed by a NUL, a
    // byte no shell argument can hold; words with line feeds therefore stay whole. The folder is
    // quoted too, since its path may hold blanks. If cd fails, && skips printf and the exit code
    // shows it.
    const std::string script = "cd " + shellQuote(cwd.string()) + " && printf '%s\\0' " + words;
    const auto result = zg::test::runProcess({"/bin/sh", "-c", script});
    // An ASSERT macro would not compile here: it returns without a value, and this function
    // returns a vector.
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    std::vector<std::string> out;
    std::string current;
    for (char c : result.stdoutText) {
        // An empty word still gets its own entry: the output "a", NUL, NUL gives {"a", ""}.
        if (c == '\0') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    EXPECT_TRUE(current.empty()) << "unterminated word: " << current;
    return out;
}

} // namespace

TEST(PortalOpsText, ShellQuotingGivesBackEveryValueAsOneWord) {
    // One folder serves all the values, so the single emptiness check at the end covers the whole
    // loop.
    zg::test::TempDir dir;
    // These are the characters a shell acts on: quotes, blanks, expansions, command substitution,
    // separators, redirections, globs, tilde and comment sign. The last value is UTF-8 text, whose
    // bytes must come through unaltered.
    const char* values[] = {
        "g_skyforge",
        "",
        "it's",
        "'",
        "''",
        "two words",
        "  padded  ",
        "tab\there",
        "line\nfeed",
        "$HOME",
        "${PATH}",
        "$(touch pwned)",
        "`touch pwned`",
        "back\\slash",
        "\"double\"",
        "semi;colon && echo no",
        "<in >out 2>&1 | pipe",
        "*?[glob]",
        "~user",
        "#comment",
        "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6",
    };
    for (const char* value : values) {
        const auto words = shellWords(shellQuote(value), dir.path());
        // A wrong count has to stop the test here, because words[0] is read next. An unquoted "two
        // words" would give 2.
        ASSERT_EQ(words.size(), 1u) << '"' << value << '"';
        EXPECT_EQ(words[0], value);
    }
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped quote is
    // added and a new quote is opened: 'it' then \' then 's' joins to it's.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a quoted value ran something";
}

TEST(PortalOpsText, PublishCommandNamesThisPlatformAndPassesItsPartsUnchanged) {
    zg::test::TempDir dir;
    // The second id mixes quotes, a variable and backticks. The empty id must still take up a
    // word, or --game would swallow --version as its value.
    const char* ids[] = {"g_skyforge", "g 'odd' $id `x`", ""};
    for (const char* id : ids) {
        const std::string command = publishCommand(id);
        // This must hold before the substr call below, which skips the eight characters of
        // "zgadmin " and would throw on a shorter command.
        ASSERT_TRUE(command.starts_with("zgadmin publish --game "));
        EXPECT_EQ(command.find("windows"), std::string::npos);
        EXPECT_EQ(command.find(".exe"), std::string::npos);
        // What zgadmin would receive: the command's words after its name.
        const auto words = shellWords(command.substr(std::string("zgadmin ").size()), dir.path());
        // Comparing whole vectors checks the order and the number of words as well. The
        // angle-bracket placeholders come back as plain words only because the command quotes
        // them; bare, the shell would read them as redirections.
        const std::vector<std::string> expected = {
            "publish", "--game", id,       "--version",       "<x.y.z>", "--platform",
            "linux-x64", "--dir", "<build-dir>", "--exe", "<path/to/game>", "--channel",
            "stable",  "--rollout", "100",
        };
        EXPECT_EQ(words, expected) << command;
    }
    // The word comparison cannot see quoting style, so the exact text is pinned once: the id is
    // quoted even when it has no special character, while linux-x64 stays bare.
    EXPECT_EQ(publishCommand("g_skyforge"),
              "zgadmin publish --game 'g_skyforge' --version '<x.y.z>' --platform linux-x64 --dir '<build-dir>' "
              "--exe '<path/to/game>' --channel stable --rollout 100");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the command redirected or ran something";
}

TEST(PortalOpsText, CompactNumbersIdsAndCaptions) {
    // Values below 10000 are written in full, then thousands and millions get one decimal: 12345
    // is 12.3k. The unit is picked before rounding, so 999999 gives 1000.0k and not 1.0M. Negative
    // numbers are not shortened. 0.25 is an exact tie and goes to the even digit, 0.2.
    const struct {
        double in;
        const char* out;
    } numbers[] = {
        {0, "0"},        {1234, "1234"},      {9999, "9999"},   {10000, "10.0k"}, {12345, "12.3k"},
        {999999, "1000.0k"}, {1000000, "1.0M"}, {2500000, "2.5M"}, {3.5, "3.5"},   {42.0, "42"},
        {-5, "-5"},      {-12345, "-12345"},  {0.25, "0.2"},
    };
    for (const auto& c : numbers) EXPECT_EQ(compactNumber(c.in), c.out) << c.in;

    // Thirteen characters is the longest id shown whole; the fourteenth is replaced by an
    // ellipsis.
    EXPECT_EQ(shortId("1234567890123"), "1234567890123");
    EXPECT_EQ(shortId("12345678901234"), "1234567890123\xE2\x80\xA6");
    EXPECT_EQ(shortId(""), "");

    // The message keeps at most eight characters and adds the ellipsis even when nothing was cut,
    // as "abcde" and the empty id show. buildCaption below differs: it adds one only from the
    // ninth character on.
    EXPECT_EQ(rollbackMessage("abcdefghij"), "Release abcdefgh\xE2\x80\xA6 is no longer served.");
    EXPECT_EQ(rollbackMessage("abcde"), "Release abcde\xE2\x80\xA6 is no longer served.");
    EXPECT_EQ(rollbackMessage(""), "Release \xE2\x80\xA6 is no longer served.");

    EXPECT_EQ(buildCaption("12345678", 1), "12345678 \xC2\xB7 1 file");
    EXPECT_EQ(buildCaption("123456789", 0), "12345678\xE2\x80\xA6 \xC2\xB7 0 files");
    EXPECT_EQ(buildCaption("b1", 2), "b1 \xC2\xB7 2 files");

    const struct {
        std::string name;
        bool ok;
    } names[] = {
        {"", false}, {"   ", false}, {" \t ", false}, {"eu-fleet", true}, {"  eu fleet  ", true},
        {std::string(64, 'a'), true},
    };
    for (const auto& c : names) EXPECT_EQ(credentialNameAccepted(c.name), c.ok) << '"' << c.name << '"';
    EXPECT_FALSE(credentialNameAccepted(std::string(65, 'a')));
    // The limit of 64 counts the text as typed: 62 letters and 3 blanks make 65 and are refused,
    // although the trimmed name would fit.
    EXPECT_FALSE(credentialNameAccepted(std::string(62, 'a') + "   "));

    EXPECT_TRUE(blankText(" \t\t "));
    EXPECT_FALSE(blankText(" x "));
    EXPECT_FALSE(blankText("\n"));  // only blanks and tabs count as nothing typed
    // An empty object and null count as nothing to show, but an empty array is shown.
    EXPECT_FALSE(showsJson(""));
    EXPECT_FALSE(showsJson("{}"));
    EXPECT_FALSE(showsJson("null"));
    EXPECT_TRUE(showsJson("[]"));
    EXPECT_TRUE(showsJson("{\"speed\":3}"));
}

TEST(PortalOpsText, AuditLabelsAndHumanisedKeys) {
    // Actions without a label of their own fall back to readable text: dots become blanks and the
    // first letter is raised. A leading "dev." is dropped first, so "dev.org" becomes "org" and
    // then Studio, and "dev." leaves nothing.
    const struct {
        const char* action;
        const char* label;
    } actions[] = {
        {"admin.user.suspend", "Account suspended"},
        {"admin.user.restore", "Account restored"},
        {"auth.login.success", "Signed in"},
        {"dev.credential.revoke", "Server credential revoked"},
        {"dev.modes.reset", "Modes reset"},
        {"dev.leaderboards.set", "Leaderboards set"},
        {"admin.user.delete", "Admin user delete"},
        {"dev.org", "Studio"},
        {"Admin.User.Suspend", "Admin User Suspend"},  // the table is case-sensitive
        {"dev.", ""},
        {"", ""},
    };
    for (const auto& c : actions) EXPECT_EQ(auditActionLabel(c.action), c.label) << c.action;

    // Studio replaces the whole key "org" only, so "orgs" is spelled out. Dots, dashes and
    // underscores turn into blanks, and just the first character is raised, which leaves a leading
    // digit as it is.
    const struct {
        const char* key;
        const char* text;
    } keys[] = {{"org", "Studio"}, {"orgs", "Orgs"}, {"game", "Game"}, {"user_id", "User id"},
                {"a-b.c_d", "A b c d"}, {"", ""}, {"9lives", "9lives"}};
    for (const auto& c : keys) EXPECT_EQ(humanizeKey(c.key), c.text) << c.key;
}
