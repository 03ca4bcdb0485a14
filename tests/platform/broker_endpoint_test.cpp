#include "platform/desktop/ipc.h"
#include "tests/platform/broker_test_support.h"
#include "tests/support/own_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

using zg::Error;
using zg::test::BrokerClient;
using Clock = std::chrono::steady_clock;

std::unique_ptr<zg::platform::BrokerEndpoint> makeEndpoint() {
    auto ipc = zg::platform::desktop::makeIpc();
    auto endpoint = ipc->createBrokerEndpoint();
    EXPECT_TRUE(endpoint) << endpoint.error().message;
    return endpoint ? std::move(*endpoint) : nullptr;
}

struct stat statOf(const std::string& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

TEST(BrokerEndpoint, EachEndpointIsAFreshOwnerOnlySocket) {
    auto a = makeEndpoint();
    auto b = makeEndpoint();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->name(), b->name());
    const std::regex shape(R"((/.*)/zenvar-games-broker-[0-9a-f]{32})");
    for (const auto& endpoint : {a.get(), b.get()}) {
        std::smatch match;
        auto name = endpoint->name();
        ASSERT_TRUE(std::regex_match(name, match, shape)) << name;
        auto socket = statOf(name);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        EXPECT_EQ(socket.st_mode & 07777, 0600u);
        EXPECT_EQ(socket.st_uid, ::geteuid());
        auto folder = statOf(match[1].str());
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(folder.st_uid, ::geteuid());
    }
    auto name = a->name();
    a.reset();
    struct stat gone{};
    EXPECT_NE(::lstat(name.c_str(), &gone), 0) << "the socket file outlived its endpoint";
}

TEST(BrokerEndpoint, AcceptTimesOutOrReturnsAWaitingClient) {
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    auto none = endpoint->accept(0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), Error(Error::Kind::Network, "timeout", "no broker client connected"));
    EXPECT_EQ(endpoint->accept(-20).error().code, "timeout");

    // A client that connected before the accept is there at once.
    BrokerClient client(endpoint->name());
    ASSERT_TRUE(client.connected());
    auto connection = endpoint->accept(0);
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ((*connection)->peerPid(), static_cast<std::uint32_t>(::getpid()));
}

TEST(BrokerEndpoint, AClientThatLeftBeforeAcceptIsNoConnection) {
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    {
        BrokerClient gone(endpoint->name());
        ASSERT_TRUE(gone.connected());
    }
    auto result = endpoint->accept(200);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "timeout");

    // A client that sent its line and then closed still counts.
    BrokerClient quick(endpoint->name());
    ASSERT_TRUE(quick.send("hello\n"));
    quick.close();
    auto connection = endpoint->accept(5000);
    ASSERT_TRUE(connection);
    EXPECT_EQ((*connection)->readLine(4096, 5000), "hello");
}

TEST(BrokerEndpoint, ClientsOneAfterTheOtherEachGetTheirOwnConnection) {
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    BrokerClient first(endpoint->name());
    auto one = endpoint->accept(5000);
    ASSERT_TRUE(one);

    std::thread waiting([&] {
        BrokerClient second(endpoint->name());
        ASSERT_TRUE(second.connected());
        ASSERT_TRUE(second.send("two\n"));
        EXPECT_EQ(second.receive(4), "ok2\n");
    });
    auto two = endpoint->accept(60000);
    ASSERT_TRUE(two);
    // The first connection still works while and after the second was served.
    ASSERT_TRUE(first.send("one\n"));
    EXPECT_EQ((*one)->readLine(4096, 5000), "one");
    EXPECT_EQ((*two)->readLine(4096, 60000), "two");
    ASSERT_TRUE((*two)->writeLine("ok2"));
    ASSERT_TRUE((*one)->writeLine("ok1"));
    EXPECT_EQ(first.receive(4), "ok1\n");
    waiting.join();
}

TEST(BrokerEndpoint, CloseEndsAWaitingAcceptAndEveryLaterOne) {
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    const Error closed(Error::Kind::Cancelled, "closed", "broker endpoint closed");
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        endpoint->close();
    });
    auto started = Clock::now();
    auto result = endpoint->accept(60000);
    closer.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), closed);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));

    BrokerClient late(endpoint->name());
    EXPECT_EQ(endpoint->accept(0).error(), closed);
    EXPECT_EQ(endpoint->accept(1000).error(), closed);
    endpoint->close();
}

TEST(BrokerEndpoint, DestroyingTheEndpointEndsAWaitingAcceptAndKeepsConnections) {
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    BrokerClient client(endpoint->name());
    auto connection = endpoint->accept(5000);
    ASSERT_TRUE(connection);
    std::thread acceptor([&] { EXPECT_EQ(endpoint->accept(60000).error().code, "closed"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    endpoint->close();
    acceptor.join();
    endpoint.reset();
    ASSERT_TRUE(client.send("still here\n"));
    EXPECT_EQ((*connection)->readLine(4096, 5000), "still here");
}

// The stranger of the stranger test, in a process of its own (args: the socket's path): drops to
// the nobody account, connects and reports how far it got through its exit code.
int strangerConnects(const std::vector<std::string>& args) {
    const std::string& path = args.at(0);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return errno == EACCES ? 20 : 21;
    ::send(fd, "{\"op\":\"grant\"}\n", 15, MSG_NOSIGNAL);
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    // 30: the launcher hung up on us; 31: it answered; 32: nothing happened.
    return n == 0 || (n < 0 && errno == ECONNRESET) ? 30 : n > 0 ? 31 : 32;
}
const zg::test::OwnProcessEntry strangerConnectsEntry("BrokerEndpoint.strangerConnects", strangerConnects);

int runStranger(const std::string& path, zg::platform::BrokerEndpoint& endpoint, zg::Result<std::unique_ptr<zg::platform::BrokerConnection>>& accepted) {
    auto stranger = zg::test::startOwnProcess("BrokerEndpoint.strangerConnects", {path});
    if (!stranger.started()) return -1;
    // Accepted for as long as the stranger runs, however late it gets to connect: turned
    // away, it ends.
    for (;;) {
        accepted = endpoint.accept(100);
        if (accepted) break;
        if (const auto end = stranger.endedYet()) return end->exitCode().value_or(-1);
    }
    return stranger.waitWithin(std::chrono::minutes(2)).exitCode().value_or(-1);
}

TEST(BrokerEndpoint, AProcessOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    zg::Result<std::unique_ptr<zg::platform::BrokerConnection>> accepted;

    // The owner-only folder already keeps the stranger from the socket.
    EXPECT_EQ(runStranger(endpoint->name(), *endpoint, accepted), 20);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().code, "timeout");

    // With the file modes opened up, the peer check still turns it away. The folder is this
    // user's shared one: a launcher or test of this user that makes an endpoint meanwhile makes
    // it owner-only again, as it should, and the stranger meets the folder's refusal once more;
    // it is then opened up and sent again.
    auto folder = std::filesystem::path(endpoint->name()).parent_path();
    ASSERT_EQ(::chmod(endpoint->name().c_str(), 0666), 0);
    int outcome = 20;
    for (int attempt = 0; attempt < 100 && outcome == 20; ++attempt) {
        ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
        outcome = runStranger(endpoint->name(), *endpoint, accepted);
    }
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(outcome, 30) << "the stranger was not hung up on";
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().code, "timeout");

    // The endpoint still serves its own user afterwards.
    BrokerClient own(endpoint->name());
    auto connection = endpoint->accept(5000);
    ASSERT_TRUE(connection);
}

TEST(BrokerEndpoint, RequestsAreReadSideBySideAndOutsidersAreAnsweredWithoutBeingRead) {
    auto endpoint = makeEndpoint();
    ASSERT_TRUE(endpoint);
    std::vector<std::uint32_t> asked;
    bool admitting = true;
    auto admit = [&](std::uint32_t pid) {
        asked.push_back(pid);
        return admitting;
    };
    // One client that never says a word, then one that does: the second is served first.
    BrokerClient idle(endpoint->name());
    BrokerClient talker(endpoint->name());
    ASSERT_TRUE(idle.connected() && talker.connected());
    ASSERT_TRUE(talker.send("{\"op\":\"grant\"}\n"));
    auto first = endpoint->acceptRequest(admit, "refused", 4096, 2000, 10000);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ((*first)->readLine(4096, 0), "{\"op\":\"grant\"}") << "the line is there already";
    EXPECT_EQ((*first)->peerPid(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid()), static_cast<std::uint32_t>(::getpid())}));

    // The idle one waits across calls without holding up anyone, and is closed once its two
    // seconds for a first line are up.
    auto none = endpoint->acceptRequest(admit, "refused", 4096, 2000, 0);
    EXPECT_EQ(none.error().code, "timeout");
    BrokerClient late(endpoint->name());
    ASSERT_TRUE(late.send("late\n"));
    auto second = endpoint->acceptRequest(admit, "refused", 4096, 2000, 10000);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ((*second)->readLine(4096, 0), "late");
    EXPECT_EQ(endpoint->acceptRequest(admit, "refused", 4096, 2000, 3000).error().code, "timeout");
    EXPECT_EQ(idle.receive(1), "") << "the idle client was not hung up on";

    // Outsiders get the refusal and the end of the stream, whatever they sent.
    admitting = false;
    BrokerClient outsider(endpoint->name());
    ASSERT_TRUE(outsider.send(std::string(10000, 'x')));
    auto refused = endpoint->acceptRequest(admit, "refused", 4096, 60000, 300);
    EXPECT_EQ(refused.error().code, "timeout");
    EXPECT_EQ(outsider.receive(100), "refused\n");
}

} // namespace
