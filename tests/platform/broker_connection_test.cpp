/*
 * Drives one accepted broker connection from both ends: a plain socket client on one side, and
 * readLine and writeLine on the other. The fixture builds the pair anew for each test, so bytes
 * left over from one test never reach the next. Reads go through a buffer that outlives a single
 * call, and most checks here are about what that buffer keeps after a time-out, an overlong line
 * or a hang-up. Failures come back as error values, compared by kind, code and message.
 */
#include "platform/desktop/ipc.h"
#include "tests/platform/broker_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using zg::Error;
using zg::test::BrokerClient;

// One endpoint with one accepted client, as the game runner holds them.
class BrokerConnectionTest : public testing::Test {
protected:
    // The client can connect before accept is called because a listening Unix socket queues it, so
    // one thread is enough. The ASSERT lines stop the set-up early, and the test body is then not
    // run with null pointers.
    void SetUp() override {
        ipc = zg::platform::desktop::makeIpc();
        auto made = ipc->createBrokerEndpoint();
        ASSERT_TRUE(made) << made.error().message;
        endpoint = std::move(*made);
        client = std::make_unique<BrokerClient>(endpoint->name());
        ASSERT_TRUE(client->connected());
        auto accepted = endpoint->accept(5000);
        ASSERT_TRUE(accepted) << accepted.error().message;
        connection = std::move(*accepted);
    }

    // Members are destroyed from the last to the first, so the connection goes before the endpoint
    // and the ipc object it came from. Keep this order when adding members.
    std::unique_ptr<zg::platform::Ipc> ipc;
    std::unique_ptr<zg::platform::BrokerEndpoint> endpoint;
    std::unique_ptr<BrokerClient> client;
    std::unique_ptr<zg::platform::BrokerConnection> connection;
};

TEST_F(BrokerConnectionTest, LinesArriveOneByOneWithTheirEndsRemoved) {
    ASSERT_TRUE(client->send("a\nb\n"));
    EXPECT_EQ(connection->readLine(4096, 5000), "a");
    // Already buffered: returned even with no time at all.
    EXPECT_EQ(connection->readLine(4096, 0), "b");

    // Just one "\r" directly before the "\n" belongs to the line end: "abc\r\r\n" gives "abc\r",
    // and the one inside "x\ry" stays. A lone line end is an empty line, not an error.
    const std::pair<std::string, std::string> cases[] = {
        {"abc\r\n", "abc"}, {"abc\r\r\n", "abc\r"}, {"\n", ""}, {"\r\n", ""}, {"x\ry\n", "x\ry"}, {"{\"v\":1}\n", "{\"v\":1}"},
    };
    for (const auto& [sent, line] : cases) {
        ASSERT_TRUE(client->send(sent));
        EXPECT_EQ(connection->readLine(4096, 5000), line);
    }
}

TEST_F(BrokerConnectionTest, ALineMayArriveInPieces) {
    std::thread writer([&] {
        // The "\r" and the "\n" arrive in separate pieces, so the end can be stripped only once
        // the line is complete. The last piece also starts the following line.
        for (const char* piece : {"{\"op\":", "\"grant\"", ",\"v\":1}", "\r", "\nnext"}) {
            client->send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(connection->readLine(4096, 60000), "{\"op\":\"grant\",\"v\":1}");
    // Joined before the client is used again below, so one thread at a time sends on it.
    writer.join();
    auto partial = connection->readLine(4096, 50);
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), Error(Error::Kind::Network, "timeout", "timed out waiting for broker message"));
    ASSERT_TRUE(client->send("\n"));
    EXPECT_EQ(connection->readLine(4096, 5000), "next") << "a timed-out read keeps what it had";
}

TEST_F(BrokerConnectionTest, TheLimitAppliesOnlyWhileNoLineEndCame) {
    // Traced with the limit of 4096: 4096 bytes without a line end time out, and the one extra
    // byte makes 4097, which is refused at once.
    ASSERT_TRUE(client->send(std::string(4096, 'x')));
    auto waiting = connection->readLine(4096, 200);
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error().code, "timeout") << "exactly the limit is still waited on";
    ASSERT_TRUE(client->send("y"));
    auto tooLong = connection->readLine(4096, 5000);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), Error(Error::Kind::InvalidData, "line_too_long", "broker message too long"));

}

TEST_F(BrokerConnectionTest, ALineWhoseEndCameInTheSameReadIsReturnedOverTheLimit) {
    // The limit of 16 does not cut or refuse these 40 characters, so a caller can get a line
    // longer than it asked for.
    ASSERT_TRUE(client->send(std::string(40, 'z') + "\n"));
    EXPECT_EQ(connection->readLine(16, 5000), std::string(40, 'z'));
}

TEST_F(BrokerConnectionTest, AHungUpClientEndsReadsButNotTheBufferedLines) {
    ASSERT_TRUE(client->send("last\npartial"));
    client->close();
    const Error closed(Error::Kind::Network, "closed", "broker client disconnected");
    EXPECT_EQ(connection->readLine(4096, 5000), "last");
    auto next = connection->readLine(4096, 5000);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), closed) << "a partial line is never returned";
    EXPECT_EQ(connection->readLine(16, 2000).error(), closed);
}

TEST_F(BrokerConnectionTest, WritesSendOneLineEach) {
    ASSERT_TRUE(connection->writeLine("{\"ok\":true}"));
    ASSERT_TRUE(connection->writeLine(""));
    ASSERT_TRUE(connection->writeLine("cr\r"));
    // 17 bytes are 12 for the JSON line, 1 for the empty line and 4 for "cr\r\n". The "\r" is sent
    // as given.
    EXPECT_EQ(client->receive(17), "{\"ok\":true}\n\ncr\r\n");

    auto refused = connection->writeLine("two\nlines");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error(Error::Kind::InvalidData, "invalid_line", "line contains a newline"));
    EXPECT_TRUE(client->nothingPending()) << "a refused line must send nothing";
}

TEST_F(BrokerConnectionTest, AClientThatNeverReadsMakesALongWriteTimeOut) {
    // 8 << 20 is 8 MiB, far more than a socket normally buffers, so the write has to stall.
    auto result = connection->writeLine(std::string(8 << 20, 'g'));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error(Error::Kind::Network, "timeout", "broker client is not reading"));
}

TEST_F(BrokerConnectionTest, WritingToAClientThatHungUpFailsWithoutKillingTheLauncher) {
    client->close();
    // Without care the second write raises SIGPIPE, which ends this test program.
    zg::Result<void> result;
    // A default Result<void> counts as success, which lets the loop start. It ends at the first
    // failed write.
    for (int i = 0; i < 3 && result; ++i) result = connection->writeLine("anyone there?");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "write_failed");
    // rfind with position 0 matches only at the start, so the system's text after "send: " is left
    // open.
    EXPECT_EQ(result.error().message.rfind("send: ", 0), 0u) << result.error().message;
}

} // namespace
