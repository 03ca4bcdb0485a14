// zg-demo-game: behaves like a game started by the launcher. It reads the broker address
// ("<socket path>;<nonce>") and its game id from the environment, asks the broker for a
// launch grant over the local socket, prints the reply line and then exits, or idles
// with --idle SECONDS so that play sessions and presence can be watched.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

int askForGrant(const std::string& socketPath, const std::string& nonce, const std::string& gameId) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "demo game: socket: %s\n", std::strerror(errno));
        return 3;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "demo game: broker path too long\n");
        ::close(fd);
        return 3;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "demo game: cannot reach the broker: %s\n", std::strerror(errno));
        ::close(fd);
        return 3;
    }
    std::string request = "{\"v\":1,\"op\":\"grant\",\"nonce\":" + jsonString(nonce) + ",\"game_id\":" + jsonString(gameId) + "}\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
        if (n <= 0) {
            std::fprintf(stderr, "demo game: cannot write to the broker\n");
            ::close(fd);
            return 3;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[1024];
    while (reply.find('\n') == std::string::npos && reply.size() < 65536) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (std::size_t end = reply.find('\n'); end != std::string::npos) reply.resize(end);
    // The reply carries the launch grant, a bearer secret: what it says is printed, never the grant.
    const bool granted = reply.find("\"ok\":true") != std::string::npos;
    if (granted) std::printf("broker reply: launch grant received\n");
    else std::printf("broker reply: %s\n", reply.c_str());
    std::fflush(stdout);
    return granted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int idleSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--idle" && i + 1 < argc) idleSeconds = std::atoi(argv[++i]);
    }
    std::string broker = env("ZENVAR_GAMES_BROKER");
    std::string gameId = env("ZENVAR_GAMES_GAME_ID");
    std::printf("demo game %s started\n", gameId.empty() ? "(no game id)" : gameId.c_str());
    std::fflush(stdout);
    int status = 2;
    std::size_t separator = broker.rfind(';');
    if (broker.empty() || separator == std::string::npos) {
        std::fprintf(stderr, "demo game: ZENVAR_GAMES_BROKER is not set; started outside the launcher\n");
    } else {
        status = askForGrant(broker.substr(0, separator), broker.substr(separator + 1), gameId);
    }
    if (idleSeconds > 0) std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    return status;
}
