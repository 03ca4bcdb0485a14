// The arguments a relaunched launcher gets, and when this run has an Updater at all.
#include "app/self_update_start.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

namespace {

using zg::app::buildRestartArgs;
using zg::app::parseLaunchOptions;

TEST(RestartArgs, CarryOnlyTheOptionsThatDescribeTheRun) {
    EXPECT_TRUE(buildRestartArgs(parseLaunchOptions(std::vector<std::string>{})).empty());
    EXPECT_EQ(buildRestartArgs(parseLaunchOptions({"--profile", "/p q", "--window", "1280x720", "--route", "store"})),
              (std::vector<std::string>{"--profile", "/p q", "--window", "1280x720"}));
    EXPECT_EQ(buildRestartArgs(parseLaunchOptions({"--ui-script", "s", "--sign-in", "demo", "--screenshot", "x.png",
                                                   "--fullscreen", "--config", "c.json", "--api", "https://a",
                                                   "--updated-from", "0.1.1", "--wait-pid", "12", "--benchmark", "3"})),
              (std::vector<std::string>{"--api", "https://a", "--config", "c.json", "--fullscreen"}));
}

TEST(SelfUpdateGate, UpdaterOnlyWhenTheRunAllowsOne) {
    auto http = zg::platform::desktop::makeHttpTransport("test");
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto make = [&](std::vector<std::string> args, const std::string& api) {
        return zg::app::makeSelfUpdater(parseLaunchOptions(args), api, "linux-x64", {}, *http, *launcher) != nullptr;
    };
    zg::test::ScopedEnv env;
    env.unset("ZG_SELF_UPDATE");
    env.unset("ZG_DISABLE_SELF_UPDATE");
    EXPECT_TRUE(make({}, "https://api.zenvar.test"));
    EXPECT_FALSE(make({}, "http://127.0.0.1:8080"));
    EXPECT_FALSE(make({"--profile", "/p"}, "https://api.zenvar.test"));
    EXPECT_FALSE(make({"--ui-script", "s"}, "https://api.zenvar.test"));
    EXPECT_TRUE(make({"--route", "store"}, "https://api.zenvar.test"));
    env.set("ZG_SELF_UPDATE", "0");
    EXPECT_FALSE(make({"--profile", "/p"}, "https://api.zenvar.test"));
    env.set("ZG_SELF_UPDATE", "1");
    EXPECT_TRUE(make({"--profile", "/p"}, "http://127.0.0.1:8080"));
    env.set("ZG_DISABLE_SELF_UPDATE", "1");
    EXPECT_FALSE(make({"--profile", "/p"}, "https://api.zenvar.test"));
}

} // namespace
