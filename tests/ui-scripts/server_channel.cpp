/*
 * Answers one-line requests on a Unix socket in a private temporary folder. open() sets up the
 * socket and a wake pipe and then starts a thread, which takes one client at a time: it reads a
 * line, calls the handler, writes one line back and closes. The handler therefore runs on that
 * thread, not on the one that made the channel. The destructor wakes the thread through the pipe
 * and joins it before releasing what it uses.
 */
#include "tests/ui-scripts/server_channel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zg::uiscript {

namespace {

constexpr std::size_t kLongestRequest = 64 * 1024;

bool writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A client may hang up before its answer is sent; MSG_NOSIGNAL turns that into an error
        // return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < kLongestRequest) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // A line also ends at end of file or an error, and what was read so far is returned.
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

} // namespace

ServerChannel::ServerChannel(Handler handler) : handler_(std::move(handler)) {}

ServerChannel::~ServerChannel() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, since the thread polls these descriptors until it returns.
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool ServerChannel::open() {
    // A short path of our own: socket addresses hold about a hundred bytes, build folders more.
    char folder[] = "/tmp/zg-ui-script-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "ui-script-test: mkdtemp: %s\n", std::strerror(errno));
        return false;
    }
    folder_ = folder;
    path_ = folder_ + "/server.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is 36 characters, 37 bytes with its terminator, well within sun_path.
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "ui-script-test: server channel %s: %s\n", path_.c_str(), std::strerror(errno));
        return false;
    }
    // Started last, when the listener and the wake pipe it polls both exist.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void ServerChannel::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so shutting down wins over a client that is waiting too.
        if (fds[1].revents) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The folder keeps other users out already; the peer check says so again.
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid()) {
            const std::string request = readLine(client);
            std::string answer = handler_(request);
            for (char& c : answer)
                if (c == '\n') c = ' ';
            (void)writeAll(client, answer + "\n");
        }
        ::close(client);
    }
}

} // namespace zg::uiscript
