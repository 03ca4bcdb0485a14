// A server that other computers reach: served only when asked for, and its seeded accounts do
// not open with the public demo password.
#include "tests/platform_server/server_fixture.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <optional>

namespace {

using zg::tools::LocalPlatformServer;

// What the seeded accounts open with when no other password was chosen and the server is bound to
// loopback.
constexpr const char* kPublicPassword = "zenvar-demo";
// The player, developer and administrator the server seeds.
const char* const kSeeded[] = {LocalPlatformServer::kDemoEmail, "developer@zenvar.test", "admin@zenvar.test"};

// Parsing is told not to throw, so a missing or malformed file gives a discarded value, which
// fails is_object() in the caller.
nlohmann::json readConfig(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// An IPv4 address of this computer other than loopback; empty when it has none.
std::string networkAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    // The text was copied into a string, so it outlives the list freed above.
    return found;
}

bool opens(LocalPlatformServer& server, const std::string& password) {
    for (const char* login : kSeeded)
        if (!server.signIn(login, password)) return false;
    return true;
}

// Not the opposite of opens(): if just one of the three accounts signs in, both return false.
bool opensNone(LocalPlatformServer& server, const std::string& password) {
    for (const char* login : kSeeded)
        if (server.signIn(login, password)) return false;
    return true;
}

TEST(RemoteBind, TheSeededAccountsOpenWithThePublicPasswordOnlyOnThisComputer) {
    struct Case {
        std::string name, bind;
        bool allowRemote;
        std::optional<std::string> chosen;  // --demo-password
        bool starts;
        bool random;  // the accounts take a password of the server's own, written to the config
    };
    // Being allowed to go remote does not change the password by itself. The second row allows it
    // but stays on loopback and keeps the public one.
    std::vector<Case> cases = {
        {"loopback", "127.0.0.1", false, std::nullopt, true, false},
        {"loopback, remote allowed", "127.0.0.1", true, std::nullopt, true, false},
        {"every address, not asked for", "0.0.0.0", false, std::nullopt, false, false},
        {"every address", "0.0.0.0", true, std::nullopt, true, true},
        {"every address, password chosen", "0.0.0.0", true, "chosen-password", true, false},
    };
    // These rows exist only on a machine with a network address. They show that the rule covers a
    // specific address as well as 0.0.0.0.
    if (const std::string own = networkAddress(); !own.empty()) {
        cases.push_back({"this computer's network address, not asked for", own, false, std::nullopt, false, false});
        cases.push_back({"this computer's network address", own, true, std::nullopt, true, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zg::test::TempDir dir;
        auto options = zg::test::quickOptions();
        options.bind = c.bind;
        options.allowRemote = c.allowRemote;
        if (c.chosen) {
            // Both are set, since the flag is what marks the password as chosen; the row before
            // leaves them alone and expects a random one.
            options.demoPassword = *c.chosen;
            options.demoPasswordChosen = true;
        }
        LocalPlatformServer server(options);
        auto started = server.start();
        ASSERT_EQ(started.has_value(), c.starts) << (started ? "" : started.error().message);
        if (!started) {
            EXPECT_EQ(started.error().code, "listen_failed");
            // A server that refused to start has no config or accounts to look at.
            continue;
        }
        ASSERT_TRUE(server.writePlatformConfig(dir / "platform.json"));
        const auto config = readConfig(dir / "platform.json");
        ASSERT_TRUE(config.is_object());
        EXPECT_TRUE(config.contains("control_token"));
        EXPECT_EQ(server.demoPasswordIsRandom(), c.random);
        if (c.random) {
            ASSERT_TRUE(config.contains("demo_password"));
            const std::string written = config["demo_password"];
            EXPECT_GE(written.size(), 32u);
            EXPECT_EQ(written, server.demoPassword());
            EXPECT_TRUE(opens(server, written));
            EXPECT_TRUE(opensNone(server, kPublicPassword));
        } else {
            EXPECT_FALSE(config.contains("demo_password"));
            // The chosen password where the row has one, the public one on loopback.
            EXPECT_TRUE(opens(server, c.chosen.value_or(kPublicPassword)));
        }
        // A server on every address still answers here, and the config points here.
        if (c.bind == "0.0.0.0") {
            EXPECT_EQ(config["api_base"], "http://127.0.0.1:" + std::to_string(server.port()));
            EXPECT_EQ(zg::test::TestHttp(server.port()).get("/v1/catalog/games").status, 200);
        }
    }
}

TEST(RemoteBind, AccountsKeptFromARunOnThisComputerTakeTheRandomPasswordAndKeepIt) {
    // Declared before the servers and so destroyed after them, which keeps the data directory in
    // place while they run.
    zg::test::TempDir data, dir;
    auto options = zg::test::quickOptions();
    options.dataDir = data.path();
    {
        // The scope ends this server before the next one opens the same data directory.
        LocalPlatformServer local(options);
        ASSERT_TRUE(local.start());
        EXPECT_TRUE(opens(local, kPublicPassword));
    }
    options.bind = "0.0.0.0";
    options.allowRemote = true;
    std::string first;
    {
        LocalPlatformServer remote(options);
        ASSERT_TRUE(remote.start());
        ASSERT_TRUE(remote.writePlatformConfig(dir / "first.json"));
        first = readConfig(dir / "first.json").value("demo_password", "");
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(opensNone(remote, kPublicPassword)) << "an account seeded on loopback still opens publicly";
        EXPECT_TRUE(opens(remote, first));
    }
    // Same options and data as the remote run, so the password must come from what that run kept
    // and not be drawn anew.
    LocalPlatformServer again(options);
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.writePlatformConfig(dir / "again.json"));
    EXPECT_EQ(readConfig(dir / "again.json").value("demo_password", ""), first) << "a restart changed the password";
    EXPECT_TRUE(opens(again, first));
}

} // namespace
