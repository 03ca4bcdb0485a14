// The demo game as the launcher starts it: broker address in the environment, one request
// line over the local socket, the reply printed.
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef ZG_DEMO_GAME
#define ZG_DEMO_GAME ""
#endif

namespace zg::test {
namespace {

// exitCode stays -1 when the game did not exit normally, for example after a signal, and request
// stays null in a run without a broker.
struct GameRun {
    int exitCode = -1;
    std::string output;
    nlohmann::json request;
};

// Starts the demo game against a broker socket that answers `reply` (none when empty).
GameRun runAgainstBroker(const std::string& reply, bool withBroker = true) {
    TempDir dir;
    std::string socketPath = (dir / "broker.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Bound and listening before the game starts, so its connect cannot come too early; the
    // close-on-exec flag keeps the listener out of the game.
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);

    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // dup2 clears close-on-exec on descriptor 1, so the game keeps just this copy of the pipe as
    // its output.
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    std::string broker = "ZENVAR_GAMES_BROKER=" + socketPath + ";0123456789abcdef0123456789abcdef";
    std::string game = "ZENVAR_GAMES_GAME_ID=g_skyforge";
    // The game gets these variables and nothing from the test's own environment, so without the
    // broker entry it has no address to ask.
    std::vector<char*> env = {game.data()};
    if (withBroker) env.push_back(broker.data());
    env.push_back(nullptr);
    std::string program = ZG_DEMO_GAME;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);

    GameRun run;
    // Skipped without a broker, since accept would wait for a connection that never comes. The
    // request is read up to its newline, because the game may hold the socket open for the reply.
    if (withBroker) {
        int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string line;
        char c;
        while (::read(peer, &c, 1) == 1 && c != '\n') line.push_back(c);
        run.request = nlohmann::json::parse(line, nullptr, false);
        if (!reply.empty()) {
            EXPECT_EQ(::write(peer, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
        }
        ::close(peer);
    }
    // Reads to end of file, which arrives once the last write end closes; the test closed its own
    // copy right after the spawn. Draining before waitpid keeps a full pipe from blocking the
    // game.
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::close(listener);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The grant is a credential: the game says it came, never what it is.
TEST(DemoGame, AsksTheBrokerForItsGrantAndSaysItCameWithoutPrintingIt) {
    GameRun run = runAgainstBroker("{\"api_base\":\"http://127.0.0.1:1\",\"grant\":\"g.s\",\"ok\":true,\"v\":1}\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.request["v"], 1);
    EXPECT_EQ(run.request["op"], "grant");
    EXPECT_EQ(run.request["nonce"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(run.request["game_id"], "g_skyforge");
    EXPECT_NE(run.output.find("launch grant received"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("g.s"), std::string::npos) << run.output;
}

TEST(DemoGame, ARefusedGrantOrNoBrokerEndsWithAFailure) {
    GameRun refused = runAgainstBroker("{\"error\":\"not_owned\",\"ok\":false,\"v\":1}\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("not_owned"), std::string::npos);
    // Exit code 1 means the broker refused, 2 that there was none to ask; the reply passed here is
    // never used.
    GameRun alone = runAgainstBroker("", false);
    EXPECT_EQ(alone.exitCode, 2);
}

} // namespace
} // namespace zg::test
