#include "tests/support/silent_bus.h"

#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zg::test {

SilentBus::SilentBus(const std::filesystem::path& socketPath) : path_(socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    // Connections complete into the backlog; no one ever accepts them.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
}

bool SilentBus::called() const {
    // A connection never accepted keeps the listener readable.
    pollfd waiting{listener_, POLLIN, 0};
    return listener_ >= 0 && ::poll(&waiting, 1, 0) > 0;
}

SilentBus::~SilentBus() {
    if (listener_ >= 0) ::close(listener_);
}

} // namespace zg::test
