// zg-fake-game --out FILE [--request KIND]... [--exit CODE] [--sleep-ms MS]
//              [--wait-file FILE] [--join-group PGID] [--flood COUNT]
// Writes its environment facts and every broker reply to FILE, one line each. KIND is
// "ok" (the correct request), "bad-nonce", "wrong-game", "junk" or "silent" (connects, sends nothing).
// Started by hand it plays the attacker: --join-group first moves it into that process group
// ("join=ok" or "join=<errno>"), --flood opens COUNT idle connections and keeps them
// ("flooded=N") until it exits. --wait-file holds the requests until that file exists.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <cerrno>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string exchange(const std::string& socketPath, const std::string& line, bool send) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    if (send) {
        const std::string data = line + "\n";
        // A launcher that turned this client away may have closed already: an error, not SIGPIPE.
        (void)!::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    }
    std::string reply;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    ::close(fd);
    return reply.empty() ? "no reply" : reply;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> requests;
    int exitCode = 0;
    int sleepMs = 0;
    std::string waitFile;
    int joinGroup = 0;
    int flood = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--out") out = value;
        else if (key == "--request") requests.push_back(value);
        else if (key == "--exit") exitCode = std::atoi(value.c_str());
        else if (key == "--sleep-ms") sleepMs = std::atoi(value.c_str());
        else if (key == "--wait-file") waitFile = value;
        else if (key == "--join-group") joinGroup = std::atoi(value.c_str());
        else if (key == "--flood") flood = std::atoi(value.c_str());
    }
    std::ofstream file(out, std::ios::app);
    const std::string broker = env("ZENVAR_GAMES_BROKER");
    const std::string gameId = env("ZENVAR_GAMES_GAME_ID");
    char cwd[4096] = {};
    (void)!::getcwd(cwd, sizeof cwd);
    file << "broker=" << broker << "\n"
         << "legacy_broker=" << env("PELMAR_GAMES_BROKER") << "\n"
         << "game_id=" << gameId << "\n"
         << "legacy_game_id=" << env("PELMAR_GAMES_GAME_ID") << "\n"
         << "password=" << env("ZG_SIGNIN_PASSWORD") << "\n"
         << "cwd=" << cwd << "\n"
         << std::flush;
    const auto semicolon = broker.find(';');
    const std::string path = broker.substr(0, semicolon);
    const std::string nonce = semicolon == std::string::npos ? "" : broker.substr(semicolon + 1);
    if (joinGroup > 0) file << "join=" << (::setpgid(0, joinGroup) == 0 ? "ok" : std::to_string(errno)) << "\n" << std::flush;
    std::vector<int> idle;
    if (flood > 0) {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        for (int i = 0; i < flood; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                if (fd >= 0) ::close(fd);
                break;
            }
            idle.push_back(fd);
        }
        file << "flooded=" << idle.size() << "\n" << std::flush;
    }
    while (!waitFile.empty() && ::access(waitFile.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& kind : requests) {
        nlohmann::json request = {{"v", 1}, {"op", "grant"}, {"nonce", nonce}, {"game_id", gameId}};
        if (kind == "bad-nonce") request["nonce"] = std::string(32, '0');
        if (kind == "wrong-game") request["game_id"] = "someone-else";
        const std::string line = kind == "junk" ? "this is not json" : request.dump();
        file << "reply=" << exchange(path, line, kind != "silent") << "\n" << std::flush;
    }
    file << "done\n" << std::flush;
    if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    return exitCode;
}
