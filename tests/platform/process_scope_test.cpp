// Games in a transient scope of the user's systemd, against a stand-in for that systemd on a
// private session bus, and the supervisor alone where no systemd answers.
#include "platform/desktop/pidfd.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/user_scope.h"
#include "tests/platform/process_test_support.h"
#include "tests/support/bus_stand_in.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using zg::platform::LaunchSpec;
using zg::platform::desktop::placeInUserScope;
using zg::platform::desktop::unifiedCgroupOf;
using zg::test::awaitFile;

constexpr char kManagerXml[] = R"xml(<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="StartTransientUnit">
      <arg type="s" name="name" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="a(sv)" name="properties" direction="in"/>
      <arg type="a(sa(sv))" name="aux" direction="in"/>
      <arg type="o" name="job" direction="out"/>
    </method>
  </interface>
</node>)xml";

// The unified cgroup hierarchy's mount, when this test may make groups in it (it runs as
// root with the hierarchy writable, as in a container); empty otherwise.
fs::path writableHierarchy() {
    for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (::access((std::string(mount) + "/cgroup.procs").c_str(), W_OK) == 0) return mount;
    }
    return {};
}

// The user's systemd as far as a scope goes: owns its name on the bus and answers
// StartTransientUnit; given a folder of the cgroup hierarchy, it makes the scope's group
// there and moves the named processes into it before it answers, as systemd's job does.
class StandInSystemd {
public:
    struct Call {
        std::string unit, mode;
        std::vector<std::uint32_t> pids;
    };

    StandInSystemd(const std::string& address, fs::path groups)
        : groups_(std::move(groups)),
          service_(address, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", kManagerXml,
                   [this](GDBusConnection*, const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                       answer(parameters, invocation);
                   }) {}

    bool ready() const { return service_.ready(); }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void answer(GVariant* parameters, GDBusMethodInvocation* invocation) {
        const gchar* unit = nullptr;
        const gchar* mode = nullptr;
        GVariant* properties = nullptr;
        GVariant* aux = nullptr;
        g_variant_get(parameters, "(&s&s@a(sv)@a(sa(sv)))", &unit, &mode, &properties, &aux);
        Call call{unit, mode, {}};
        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "(&sv)", &name, &value)) {
            if (std::string(name) == "PIDs" && g_variant_is_of_type(value, G_VARIANT_TYPE("au"))) {
                gsize count = 0;
                auto* pids = static_cast<const guint32*>(g_variant_get_fixed_array(value, &count, sizeof(guint32)));
                call.pids.assign(pids, pids + count);
            }
            g_variant_unref(value);
        }
        g_variant_unref(properties);
        g_variant_unref(aux);
        if (!groups_.empty()) {
            const fs::path group = groups_ / call.unit;
            ::mkdir(group.c_str(), 0755);
            for (std::uint32_t pid : call.pids) std::ofstream(group / "cgroup.procs") << pid << '\n';
        }
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/systemd1/job/1"));
    }

    fs::path groups_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    zg::test::BusStandIn service_;  // last: its thread ends before the rest goes
};

// A group of the unified hierarchy for one test's scopes, removed with them once empty.
class TestGroups {
public:
    explicit TestGroups(const fs::path& hierarchy) {
        if (hierarchy.empty()) return;
        const fs::path folder = hierarchy / ("zg-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made_));
        if (::mkdir(folder.c_str(), 0755) == 0) folder_ = folder;
    }
    ~TestGroups() {
        if (folder_.empty()) return;
        std::error_code ec;
        for (int attempt = 0; attempt < 200; ++attempt) {
            bool left = false;
            for (const auto& entry : fs::directory_iterator(folder_, ec))
                if (entry.is_directory() && ::rmdir(entry.path().c_str()) != 0) left = true;
            if (!left && ::rmdir(folder_.c_str()) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    TestGroups(const TestGroups&) = delete;
    TestGroups& operator=(const TestGroups&) = delete;
    const fs::path& folder() const { return folder_; }

private:
    static inline int made_ = 0;
    fs::path folder_;
};

LaunchSpec helper(std::vector<std::string> args) {
    LaunchSpec spec;
    spec.executable = zg::test::processHelper();
    spec.args = std::move(args);
    return spec;
}

std::uint32_t pidFrom(const fs::path& file) {
    auto text = awaitFile(file);
    return text ? static_cast<std::uint32_t>(std::stoul(*text)) : 0;
}

bool endsWithin(std::uint32_t pid, int ms) {
    const int fd = zg::platform::desktop::pidfdOpen(static_cast<pid_t>(pid));
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, ms) > 0;
    ::close(fd);
    return ended;
}

// A hostile game: ends its supervisor, then starts a helper that leaves both its process
// tree and its session, which no supervisor can find any more.
std::vector<std::string> hostileGame(const zg::test::TempDir& dir) {
    return {"killparent", (dir / "killed").string(), "daemon", (dir / "daemon").string(), "60000", "sleep", "60000"};
}

class ProcessScope : public ::testing::Test {
protected:
    void SetUp() override {
        env.unset("XDG_RUNTIME_DIR");
        env.unset("DBUS_SESSION_BUS_ADDRESS");
    }
    zg::test::ScopedEnv env;
    zg::test::TempDir dir;
};

TEST_F(ProcessScope, WhereTheUsersSystemdAnswersTheGameRunsInAScopeThatStopEnds) {
    TestGroups groups(writableHierarchy());
    if (groups.folder().empty()) GTEST_SKIP() << "needs a writable cgroup2 hierarchy (root in a container)";
    zg::test::PrivateBus bus(zg::test::findBusDaemon(), dir.path());
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    StandInSystemd systemd(bus.address(), groups.folder());
    ASSERT_TRUE(systemd.ready());

    auto process = zg::platform::desktop::makeProcessLauncher()->launch(helper(hostileGame(dir)));
    ASSERT_TRUE(process);
    auto& p = **process;
    ASSERT_TRUE(awaitFile(dir / "killed"));
    const auto daemon = pidFrom(dir / "daemon");
    ASSERT_NE(daemon, 0u);

    const auto calls = systemd.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, "fail");
    EXPECT_EQ(calls[0].unit.rfind("zg-game-", 0), 0u) << calls[0].unit;
    EXPECT_TRUE(calls[0].unit.ends_with(".scope")) << calls[0].unit;
    ASSERT_EQ(calls[0].pids.size(), 1u);
    EXPECT_NE(calls[0].pids[0], p.pid()) << "the supervisor is moved before the game starts, not the game";
    const std::string scope = "/" + groups.folder().filename().string() + "/" + calls[0].unit;
    EXPECT_EQ(unifiedCgroupOf(static_cast<pid_t>(p.pid())), scope);
    EXPECT_EQ(unifiedCgroupOf(static_cast<pid_t>(daemon)), scope);
    EXPECT_TRUE(p.contains(daemon)) << "the helper outside the game's tree and session is still in its scope";

    p.terminate();
    EXPECT_TRUE(endsWithin(p.pid(), 20000)) << "stop left the game running";
    EXPECT_TRUE(endsWithin(daemon, 20000)) << "stop left the helper that escaped tree and session running";
    EXPECT_TRUE(p.wait(20000).has_value());
}

TEST_F(ProcessScope, WhereNoSystemdAnswersTheSupervisorAloneHoldsTheGame) {
    zg::test::PrivateBus bus(zg::test::findBusDaemon(), dir.path());
    struct Case {
        const char* name;
        std::optional<std::string> address;  // of the session bus; nothing: none at all
        bool standIn;                        // a systemd that answers but never moves the game
    };
    const Case cases[] = {
        {"no session bus", std::nullopt, false},
        {"a bus without systemd", bus.address(), false},
        {"a systemd that does not move the game", bus.address(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address && c.address->empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
        if (c.address) env.set("DBUS_SESSION_BUS_ADDRESS", *c.address);
        std::optional<StandInSystemd> systemd;
        if (c.standIn) {
            systemd.emplace(*c.address, fs::path());
            ASSERT_TRUE(systemd->ready());
        }
        EXPECT_FALSE(placeInUserScope(::getpid(), 2000));

        auto process = zg::platform::desktop::makeProcessLauncher()->launch(
            helper({"detached", (dir / c.name).string(), "60000", "sleep", "60000"}));
        ASSERT_TRUE(process);
        auto& p = **process;
        const auto detached = pidFrom(dir / c.name);
        ASSERT_NE(detached, 0u);
        EXPECT_TRUE(p.contains(detached));
        p.terminate();
        EXPECT_TRUE(endsWithin(p.pid(), 20000));
        EXPECT_TRUE(endsWithin(detached, 20000));
        EXPECT_TRUE(p.wait(20000).has_value());
        if (systemd) {
            EXPECT_EQ(systemd->calls().size(), 2u) << "asked once here and once for the launch";
        }
    }
}

} // namespace
