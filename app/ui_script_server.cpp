/*
 * Sends one request over a Unix stream socket and collects the reply up to its first line feed.
 * Problems come back as text that starts with "error", in the same form as a refusal from the
 * server, so a caller has one string to look at. A connection serves a single request and is
 * closed on each way out by the Socket object.
 */
#include "app/ui_script_server.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zg::app {

namespace {

// Owns one descriptor and closes it when it goes out of scope; copying is deleted because two
// owners would close the same number twice. Close-on-exec keeps programs started meanwhile from
// inheriting it.
class Socket {
public:
    Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads errno, so it has to run straight after the call that failed. In `return failure(...)` the
// text is built before the Socket's destructor can change errno.
std::string failure(const char* what) { return std::string("error ") + what + ": " + std::strerror(errno); }

} // namespace

const std::string& uiScriptServerSocket() {
    // The first call decides the value for the whole process. The text is copied before unsetenv,
    // since the pointer from getenv may not outlive the variable.
    static const std::string path = [] {
        const char* value = std::getenv("ZG_UI_SCRIPT_SERVER");
        std::string text = value ? value : "";
        ::unsetenv("ZG_UI_SCRIPT_SERVER");
        return text;
    }();
    return path;
}

std::string askUiScriptServer(const std::string& socketPath, const std::string& request, int timeoutMs) {
    if (socketPath.empty()) return "error this run has no test server to ask";
    Socket socket;
    if (socket.fd() < 0) return failure("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminator needs a byte as well, so a path that fills sun_path exactly is refused; the
    // copy below takes size() + 1 bytes.
    if (socketPath.size() >= sizeof address.sun_path) return "error the server socket path is too long";
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failure("connect");
    const std::string line = request + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        // A stream socket may take part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return; otherwise SIGPIPE would end the process.
        const ssize_t n = ::send(socket.fd(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failure("send");
        sent += static_cast<std::size_t>(n);
    }
    // A fixed end point on the steady clock: interrupted waits and answers that arrive in pieces
    // use up the same time instead of starting it anew.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string answer;
    char buffer[512];
    while (answer.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return "error no answer from the test server";
        pollfd waiting{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that timed out goes back to the top, where the time left is found to be used up.
        if (ready <= 0) continue;
        const ssize_t n = ::read(socket.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The peer closed or the read failed: what has arrived so far still counts as the answer,
        // even without its line feed.
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (const auto end = answer.find('\n'); end != std::string::npos) answer.resize(end);
    return answer.empty() ? "error the test server closed without an answer" : answer;
}

} // namespace zg::app
