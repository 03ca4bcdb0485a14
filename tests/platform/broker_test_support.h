#pragma once
// A plain client end of a broker endpoint, as a game would open it.
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zg::test {

class BrokerClient {
public:
    explicit BrokerClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BrokerClient() { close(); }
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int error() const { return error_; }

    bool send(const std::string& data) const {
        return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }

    // Everything until `count` bytes came or the other end closed (or a minute passed).
    std::string receive(std::size_t count) const {
        timeval limit{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string data;
        char chunk[4096];
        while (data.size() < count) {
            ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, count - data.size()), 0);
            if (n <= 0) break;
            data.append(chunk, static_cast<std::size_t>(n));
        }
        return data;
    }

    // True when nothing is waiting to be read right now.
    bool nothingPending() const {
        char c;
        return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    int error_ = 0;
};

} // namespace zg::test
