/*
 * Checks the Linux implementation of the desktop services against the real machine: locale tags,
 * host facts, memory and disk figures, the autostart entry and opening links. The fixture
 * redirects the home, data and configuration variables into a temporary folder before it creates
 * the system object, so what a test writes can be read back there. The link tests extend that
 * fixture with a shell script placed first on PATH, which dumps its arguments, open descriptors,
 * environment and ignored signals into files. Those files are read as soon as openUrl returns, so
 * the tests depend on the handler having finished by then.
 */
#include "platform/desktop/autostart_entry.h"
#include "platform/desktop/locale_tag.h"
#include "platform/desktop/system.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zg::platform::desktop;

namespace {

// Binary mode keeps every byte, including the NULs that arguments() splits on. A file that cannot
// be opened reads as an empty string, so its absence shows up as a failed expectation on the
// content.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SystemServices : public ::testing::Test {
protected:
    // The variables are set before makeSystem, so the paths are right whether the system reads
    // them when created or on a later call.
    void SetUp() override {
        env.set("HOME", (temp / "home").string());
        env.set("XDG_DATA_HOME", (temp / "share").string());
        env.set("XDG_CONFIG_HOME", (temp / "config").string());
        system = makeSystem("ZenvarGames");
    }

    // Members are destroyed in reverse order, so the system goes first, then the environment
    // guard, and the folder both refer to goes last.
    zg::test::TempDir temp;
    zg::test::ScopedEnv env;
    std::unique_ptr<zg::platform::System> system;
};

TEST(LocaleTag, PosixNamesBecomeLanguageTags) {
    struct Case {
        const char* posix;
        const char* tag;
    };
    // The encoding and the @ modifier are dropped, and case is normalised, so "DE_de" gives
    // "de-DE". A region may be digits, as in "es_419". Names that do not fit the POSIX form fall
    // back to "en-US", even "de-DE", whose separator is a hyphen instead of an underscore.
    const Case cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"en_GB", "en-GB"},     {"pt_BR.utf8", "pt-BR"}, {"sr_RS@latin", "sr-RS"},
        {"fr", "fr"},             {"ast_ES.UTF-8", "ast-ES"}, {"es_419", "es-419"}, {"DE_de", "de-DE"},
        {"C", "en-US"},           {"POSIX", "en-US"},     {"C.UTF-8", "en-US"},    {"", "en-US"},
        {"de_DE_extra", "en-US"}, {"x", "en-US"},         {"../etc", "en-US"},     {"de-DE", "en-US"},
    };
    for (const Case& c : cases) EXPECT_EQ(localeTagFromPosix(c.posix), c.tag) << c.posix;
}

TEST(LocaleTag, FirstNonEmptyOfLcAllLcMessagesAndLang) {
    zg::test::ScopedEnv env;
    // An empty value counts as unset: LC_ALL is skipped here and LC_MESSAGES decides. Once LC_ALL
    // has a value, it wins over both others.
    env.set("LC_ALL", "");
    env.set("LC_MESSAGES", "fr_CA.UTF-8");
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(userLocaleTag(), "fr-CA");
    env.set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(userLocaleTag(), "ja-JP");
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    EXPECT_EQ(userLocaleTag(), "de-DE");
    env.unset("LANG");
    EXPECT_EQ(userLocaleTag(), "en-US");
    env.set("LANG", "C");
    EXPECT_EQ(makeSystem("ZenvarGames")->locale(), "en-US");
}

TEST_F(SystemServices, HostFacts) {
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    std::string machine = name.machine;
    EXPECT_EQ(system->platformId(), machine == "aarch64" ? "linux-arm64" : "linux-x64");

    char host[256] = {};
    // The size passed leaves out the last byte, which stays zero from the initialiser, so the name
    // is terminated even if it was cut to fit.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(system->deviceName(), host[0] ? std::string(host) : "Linux PC");
}

TEST_F(SystemServices, MemoryUsageFollowsTouchedMemory) {
    std::uint64_t before = system->memoryUsage();
    EXPECT_GT(before, 1u << 20);
    std::vector<char> block(128u << 20);
    // One write per 4096 bytes touches every page, so the block counts as resident memory and not
    // just as reserved address space. Each index is a multiple of 4096, so the value written is
    // always 0.
    for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(i);
    std::uint64_t after = system->memoryUsage();
    // Only half of the 128 MiB has to show up, which leaves room for other memory being released
    // between the two readings.
    EXPECT_GE(after, before + (64u << 20));
    EXPECT_NE(block[4096], 1); // keeps the block alive
}

TEST_F(SystemServices, FreeSpaceOfAFolderStillToBeMadeIsThatOfItsNearestAncestor) {
    struct statvfs info{};
    ASSERT_EQ(statvfs(temp.path().c_str(), &info), 0);
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    std::uint64_t expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    auto free = system->freeDiskSpace(temp / "games" / "not" / "yet");
    ASSERT_TRUE(free.has_value()) << free.error().message;
    // Other programs write meanwhile; the volume must still be the same one.
    std::uint64_t slack = 2ull << 30;
    // Both bounds add the slack instead of subtracting it: these are unsigned numbers, and
    // expected - slack would wrap round on a volume with less than 2 GiB free.
    EXPECT_LE(*free, expected + slack);
    EXPECT_GE(*free + slack, expected);

    auto relative = system->freeDiskSpace("no/such/relative/folder");
    EXPECT_TRUE(relative.has_value());
}

TEST(AutostartEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    // Two layers of escaping apply. Quoting an argument puts a backslash before a quote, dollar,
    // backtick or backslash, and the file format then doubles each backslash. So one backslash
    // becomes two and then four, while $ ends up behind two. A percent sign is doubled because a
    // single one starts a field code, and a newline becomes the two characters \n.
    const Case cases[] = {
        {"/opt/zg/launcher", R"("/opt/zg/launcher")"},
        {"/home/a b/launcher", R"("/home/a b/launcher")"},
        {"/x/\"q\"", R"("/x/\\"q\\"")"},
        {"/x/$HOME", R"("/x/\\$HOME")"},
        {"/x/`id`", R"("/x/\\`id\\`")"},
        {"/x/a\\b", R"("/x/a\\\\b")"},
        {"/x/100%", R"("/x/100%%")"},
        {"/x/line\nbreak", R"("/x/line\nbreak")"},
    };
    for (const Case& c : cases) EXPECT_EQ(desktopExecArgument(c.argument), c.quoted) << c.argument;
}

TEST_F(SystemServices, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    fs::path entry = temp / "config" / "autostart" / "ZenvarGames.desktop";
    ASSERT_TRUE(system->setLaunchAtLogin(true).has_value());
    // The second call finds the entry already there and must still succeed.
    ASSERT_TRUE(system->setLaunchAtLogin(true).has_value());
    std::string text = readFile(entry);
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    // The newlines on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"" + executablePath().string() + "\" --background\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));

    // The former brand's entry goes too when the start at login is switched off.
    std::ofstream(temp / "config" / "autostart" / "PelmarGames.desktop") << "[Desktop Entry]\n";
    ASSERT_TRUE(system->setLaunchAtLogin(false).has_value());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(temp / "config" / "autostart" / "PelmarGames.desktop"));
    EXPECT_TRUE(system->setLaunchAtLogin(false).has_value()) << "removing a missing entry succeeds";
}

TEST_F(SystemServices, LaunchAtLoginReportsAFolderItCannotWrite) {
    // A plain file in the folder's place makes creating anything below it fail even for root,
    // which permission bits would not.
    std::ofstream(temp / "config") << "a file where the configuration folder should be";
    auto result = system->setLaunchAtLogin(true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, zg::Error::Kind::Io);
    EXPECT_EQ(result.error().code, "registry_failed");
    EXPECT_EQ(result.error().status, 0);
}

TEST_F(SystemServices, OpenUrlRefusesAnythingButWebLinks) {
    struct Case {
        std::string url;
        const char* message;
    };
    // The scheme is checked first, and "https:/" fails that check for want of its second slash.
    // The later cases have a valid scheme but contain a space, a control character or a double
    // quote.
    const std::vector<Case> cases = {
        {"", "only http(s) links can be opened"},
        {"file:///etc/passwd", "only http(s) links can be opened"},
        {"mailto:a@example.com", "only http(s) links can be opened"},
        {"https:/", "only http(s) links can be opened"},
        {"ftp://example.com", "only http(s) links can be opened"},
        {"javascript:alert(1)", "only http(s) links can be opened"},
        {"https://example.com/a b", "URL contains invalid characters"},
        {"https://example.com/\ta", "URL contains invalid characters"},
        {"https://example.com/\n", "URL contains invalid characters"},
        {"https://example.com/\"", "URL contains invalid characters"},
        {std::string("https://example.com/\x7f"), "URL contains invalid characters"},
    };
    env.set("PATH", (temp / "empty").string()); // nothing may be started
    for (const Case& c : cases) {
        auto result = system->openUrl(c.url);
        ASSERT_FALSE(result.has_value()) << c.url;
        EXPECT_EQ(result.error().kind, zg::Error::Kind::InvalidData);
        // This code shows the link was refused before any handler was looked for; a handler that
        // cannot be found gives "open_failed" instead.
        EXPECT_EQ(result.error().code, "invalid_url");
        EXPECT_EQ(result.error().message, c.message) << c.url;
    }
}

// A stand-in handler on PATH that records its arguments, one per NUL.
class OpenUrl : public SystemServices {
protected:
    void SetUp() override {
        SystemServices::SetUp();
        fs::create_directories(temp / "bin");
        fs::path script = temp / "bin" / "xdg-open";
        // $$ is the shell's own process id, so the listing shows what the handler inherited, not
        // what ls has open. The exit code comes from ZG_TEST_EXIT and is 0 when that is unset.
        std::ofstream(script) << "#!/bin/sh\nls /proc/$$/fd > \"$ZG_TEST_ARGS.fds\"\nenv > \"$ZG_TEST_ARGS.env\"\n"
                                "grep SigIgn /proc/$$/status > \"$ZG_TEST_ARGS.status\"\n"
                                "printf '%s\\0' \"$@\" > \"$ZG_TEST_ARGS\"\nexit \"${ZG_TEST_EXIT:-0}\"\n";
        fs::permissions(script, fs::perms::owner_all);
        // The system folders stay on PATH because the script itself runs ls, env and grep.
        env.set("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
        env.set("ZG_TEST_ARGS", (temp / "args").string());
    }
    // Each NUL ends one item, so empty arguments are kept and "a\0b\0" gives {"a", "b"}. Bytes
    // after the last NUL are dropped.
    std::vector<std::string> arguments() const {
        std::vector<std::string> list;
        std::string text = readFile(temp / "args"), item;
        for (char c : text) {
            if (c == '\0') {
                list.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        return list;
    }
};

TEST_F(OpenUrl, TheLinkReachesTheHandlerUnchangedAsOneArgument) {
    // The scheme is matched without regard to case but passed on as written, and non-ASCII bytes
    // are accepted. The last link is full of shell syntax, with ${IFS} where a space would be
    // refused; if a shell ever interpreted it, touch would leave the file checked for below.
    const std::vector<std::string> urls = {
        "HTTPS://Example.com/Path?Q=1",
        "http://",
        "https://example.com/caf\xc3\xa9",
        "https://example.com/?a=1&b=$(touch${IFS}pwned);rm${IFS}x|y`id`'",
    };
    for (const std::string& url : urls) {
        auto result = system->openUrl(url);
        ASSERT_TRUE(result.has_value()) << url << ": " << result.error().message;
        EXPECT_EQ(arguments(), std::vector<std::string>{url});
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(OpenUrl, TheHandlerInheritsNoOpenFiles) {
    int fd = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // A number of 3 or more keeps this descriptor apart from the standard streams, which the
    // handler may well have.
    ASSERT_GE(fd, 3);
    ASSERT_TRUE(system->openUrl("https://example.com").has_value());
    ::close(fd);
    std::string listed = readFile(temp / "args.fds"), line;
    std::vector<std::string> fds;
    for (char c : listed) {
        if (c == '\n') {
            fds.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(fd)), 0) << listed;
    // Finding descriptor 0 proves the listing was really written; an empty file would also satisfy
    // the check before it.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), "0"), 1);
}

// The launcher ignores SIGPIPE; the browser starts with it at its default.
TEST_F(OpenUrl, TheHandlerHasBrokenPipeAtItsDefault) {
    // An ignored signal stays ignored across exec, so the handler would inherit this setting
    // unless openUrl resets it.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto opened = system->openUrl("https://example.com");
    // Restored before the assertion, which leaves the test at once when it fails.
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const std::string status = readFile(temp / "args.status");
    ASSERT_EQ(status.rfind("SigIgn:", 0), 0u) << status;
    // The field is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13 on Linux, so
    // bit 12 (0x1000) must be clear. substr(7) skips "SigIgn:", and stoull skips the blank after
    // it.
    EXPECT_EQ(std::stoull(status.substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST_F(OpenUrl, TheHandlerGetsNoneOfTheLaunchersSecrets) {
    env.set("ZG_SIGNIN_PASSWORD", "hunter2");
    env.set("ZG_DEMO_PASSWORD", "demo-secret");
    env.set("ZG_TEST_KEPT", "kept");
    ASSERT_TRUE(system->openUrl("https://example.com").has_value());
    const std::string environment = readFile(temp / "args.env");
    // Searching for the value and not the variable's name also catches it being passed on under
    // another name.
    EXPECT_EQ(environment.find("hunter2"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("demo-secret"), std::string::npos) << environment;
    EXPECT_NE(environment.find("ZG_TEST_KEPT=kept"), std::string::npos) << "the rest of the environment is passed on";
}

TEST_F(OpenUrl, AHandlerThatFailsOrIsMissingIsReported) {
    env.set("ZG_TEST_EXIT", "4");
    auto failed = system->openUrl("https://example.com");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, zg::Error::Kind::Io);
    EXPECT_EQ(failed.error().code, "open_failed");
    EXPECT_EQ(failed.error().message, "could not open the browser (code 4)");

    // This folder is never created, so no handler can be found, and that must be reported under
    // the same code as one that ran and failed.
    env.set("PATH", (temp / "empty").string());
    auto missing = system->openUrl("https://example.com");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, "open_failed");
}

} // namespace
