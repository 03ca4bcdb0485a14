/*
 * Pins how a child's environment is put together: where a name ends in a `NAME=value` entry, how
 * overrides are merged into the inherited list, which entries are left out and which overrides are
 * refused.
 */
#include "platform/desktop/environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using zg::platform::desktop::environmentName;
using zg::platform::desktop::mergeEnvironment;
using Overrides = std::vector<std::pair<std::string, std::string>>;

TEST(ProcessEnvironment, NameIsTextBeforeTheFirstEqualsSignAfterTheStart) {
    EXPECT_EQ(environmentName("PATH=/bin:/usr/bin"), "PATH");
    EXPECT_EQ(environmentName("A=b=c"), "A");
    // The first character is never taken as the separator, so a leading equals sign belongs to the
    // name.
    EXPECT_EQ(environmentName("=C:=C:\\games"), "=C:");
    EXPECT_EQ(environmentName("EMPTY="), "EMPTY");
    EXPECT_EQ(environmentName("NOVALUE"), "NOVALUE");
}

TEST(ProcessEnvironment, OverridesReplaceByExactNameAndKeepTheRestInOrder) {
    std::vector<std::string> inherited{"HOME=/home/p", "Path=/case", "PATH=/bin", "LANG=C"};
    // Replaced variables keep their inherited place, and new names go to the end.
    auto merged = mergeEnvironment(inherited, Overrides{{"PATH", "/opt"}, {"NEW", ""}, {"NEW", "second"}, {"LANG", ""}});
    ASSERT_TRUE(merged);
    // "Path" is another variable than "PATH" here and stays; a later override wins; an empty
    // value keeps the variable, defined as empty.
    EXPECT_EQ(*merged, (std::vector<std::string>{"HOME=/home/p", "Path=/case", "PATH=/opt", "NEW=second", "LANG="}));
}

TEST(ProcessEnvironment, LauncherSecretsAreNeverPassedOn) {
    // Name matching is exact in case, so the lower-case entry stays.
    std::vector<std::string> inherited{"ZG_SIGNIN_PASSWORD=hunter2", "ZG_API_BASE=https://api.example", "ZG_DEMO_PASSWORD=demo",
                                       "zg_signin_password=kept"};
    auto merged = mergeEnvironment(inherited, {});
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, (std::vector<std::string>{"ZG_API_BASE=https://api.example", "zg_signin_password=kept"}));
}

TEST(ProcessEnvironment, MalformedOverridesAreRefused) {
    // The explicit lengths matter: built from a plain literal, the string would stop at the zero
    // byte and arrive as the valid name "A".
    const Overrides bad[] = {
        {{"", "x"}},
        {{"A=B", "x"}},
        {{std::string("A\0B", 3), "x"}},
        {{"A", std::string("x\0y", 3)}},
        {{"OK", "1"}, {"=", "2"}},
    };
    for (const auto& overrides : bad) {
        auto merged = mergeEnvironment({"HOME=/h"}, overrides);
        // One bad entry refuses the whole merge, as the last row shows with a valid override
        // before the bad one.
        ASSERT_FALSE(merged) << overrides.back().first;
        EXPECT_EQ(merged.error(), zg::Error(zg::Error::Kind::InvalidData, "invalid_env", "invalid environment variable"));
    }
}

} // namespace
