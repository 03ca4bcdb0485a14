// The local platform server as a client reaches it: the input is the bytes of one loopback
// connection (one request, or several kept alive), read by the server's own listener, routed
// and answered, JSON bodies and all. "@PLAYER@" and "@DEVELOPER@" in the input stand for the
// bearer tokens of a signed-in player and developer, so the fuzzer gets past the sign-in
// checks to the handlers behind them.
#include "core/json_reader.h"
#include "core/random.h"
#include "fuzz/fuzz_support.h"
#include "tools/platform-server/local_platform_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using zg::tools::LocalPlatformServer;

// The harness's own failures end the run with their cause.
[[noreturn]] void harnessFailed(const char* what) {
    std::perror(what);
    std::abort();
}

// Sends the whole connection, closes the sending side and reads until the server closes.
std::string exchange(std::uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) harnessFailed("socket");
    // Each connection closes first from this side and leaves its port waiting for a minute:
    // hundreds of inputs a second would run out of ports of one address, so the connections
    // come from all over 127.0.0.0/8, each one still a loopback peer to the server.
    static unsigned connections = 0;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + (++connections % 65000));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) harnessFailed("bind");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timer interrupts system calls once a second: a connect it cut short goes on
    // by itself and is waited for, sends and reads are started again.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR && errno != EINPROGRESS) harnessFailed("connect");
        pollfd ready{fd, POLLOUT, 0};
        while (::poll(&ready, 1, -1) < 0)
            if (errno != EINTR) harnessFailed("poll");
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            errno = error;
            harnessFailed("connect");
        }
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server answered early and closed
        sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return answer;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

struct Harness {
    LocalPlatformServer* server = nullptr;
    std::string password;
    std::string playerToken;
    std::string developerToken;
    unsigned inputs = 0;
    unsigned accounts = 0;

    // Inputs may sign these sessions out, change passwords, revoke tokens or delete the
    // accounts: fresh sessions now and then, of fresh accounts where needed, keep the handlers
    // behind the sign-in reachable.
    void signIn() {
        auto player = server->signIn(LocalPlatformServer::kDemoEmail, password);
        if (!player) {
            zg::tools::AccountSpec spec;
            spec.handle = "fuzz" + std::to_string(++accounts);
            spec.email = spec.handle + "@example.test";
            spec.password = password;
            if (server->createAccount(spec)) player = server->signIn(spec.email, password);
        }
        if (player) playerToken = player->accessToken;
        for (const char* login : {"devlead", "admin"}) {
            if (auto token = developerSignIn(login); !token.empty()) {
                developerToken = token;
                break;
            }
        }
    }

    std::string developerSignIn(const std::string& login) const {
        const std::string body = "{\"login\":\"" + login + "\",\"password\":\"" + password +
                                 "\",\"device_name\":\"fuzz\",\"platform\":\"linux-x64\",\"audience\":\"developer\"}";
        const std::string answer =
            exchange(server->port(), "POST /v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                     "Connection: close\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
        const std::size_t head = answer.find("\r\n\r\n");
        const nlohmann::json tokens = head == std::string::npos ? nlohmann::json() : zg::parseJson(answer.substr(head + 4));
        if (!tokens.is_object() || !tokens.contains("access_token") || !tokens["access_token"].is_string()) return {};
        return tokens["access_token"].get<std::string>();
    }
};

Harness& harness() {
    static Harness h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zg::fuzz::silenceLog();
    Harness& h = harness();
    zg::tools::ServerOptions options;
    options.logRequests = false;
    options.buildDemoGames = false;
    // A password no input can know, hashed cheaply so sign-in attempts stay fast.
    h.password = zg::randomHex(16);
    options.demoPassword = h.password;
    options.passwordHashIterations = 1000;
    options.accessTokenSeconds = 24 * 3600;
    // Kept for the whole run: the server's threads may still be answering at exit.
    h.server = new LocalPlatformServer(options);
    if (auto started = h.server->start(); !started) std::abort();
    h.signIn();
    if (h.playerToken.empty() || h.developerToken.empty()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    if (++h.inputs % 512 == 0) h.signIn();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    replaceAll(bytes, "@PLAYER@", h.playerToken);
    replaceAll(bytes, "@DEVELOPER@", h.developerToken);
    (void)exchange(h.server->port(), bytes);
    return 0;
}
