// The launcher's own starts run outside any job: the process started is a direct child in a
// session of its own, with no supervisor forked from the starter between them, and its handle
// still tells how it ended and ends it.
#include "platform/desktop/outside_job_start.h"
#include "platform/desktop/proc_tree.h"
#include "platform/desktop/process_launcher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using zg::platform::LaunchSpec;

LaunchSpec shell(const std::string& script) {
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.args = {"-c", script};
    return spec;
}

TEST(OutsideJobStart, TheProcessIsADirectChildLeadingASessionOfItsOwn) {
    auto launcher = zg::platform::desktop::makeProcessLauncher();
    auto started = launcher->launchOutsideJob(shell("exec sleep 600"));
    ASSERT_TRUE(started) << started.error().message;
    const auto pid = static_cast<pid_t>((*started)->pid());
    const auto entry = zg::platform::desktop::readProcEntry(pid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->parent, ::getpid()) << "something stands between the starter and its start";
    EXPECT_EQ(entry->session, pid);
    EXPECT_TRUE((*started)->running());
    EXPECT_TRUE((*started)->contains(static_cast<std::uint32_t>(pid)));
    (*started)->terminate();
    const auto ended = (*started)->wait(10000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, 128 + SIGKILL);
    EXPECT_FALSE((*started)->running());
}

TEST(OutsideJobStart, HowItEndedIsTold) {
    const struct {
        const char* script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -SEGV $$", 128 + SIGSEGV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto started = zg::platform::desktop::startOutsideJob(shell(c.script));
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ((*started)->wait(10000), c.code);
    }
    auto missing = zg::platform::desktop::startOutsideJob(LaunchSpec{"/nonexistent/zenvar-games", {}, {}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "executable_missing");
}

} // namespace
