#include "platform/desktop/instance_lock.h"

#include "core/log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zg::platform::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRequest = "show\n";
constexpr const char* kAnswer = "ok\n";
constexpr std::int64_t kRetryEveryMs = 100;

bool socketAddress(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads until `want` bytes arrived, the peer closed, or `timeoutMs` passed: a bound on the
// whole read, however the bytes come.
std::string readSome(int fd, std::size_t want, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    char buffer[16];
    while (got.size() < want) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

enum class Connected { Yes, Refused, Busy, Failed };

// Connects `fd` (non-blocking) to `address` by `deadline`. A holder whose queue is full (it is
// stopped, or busy) makes a blocking connect wait for a free place without any bound; here a
// full queue is Busy at once, for the caller to try again while time is left.
Connected connectBy(int fd, const sockaddr_un& address, std::chrono::steady_clock::time_point deadline) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Connected::Yes;
    if (errno == ENOENT || errno == ECONNREFUSED) return Connected::Refused;
    if (errno == EAGAIN) return Connected::Busy;
    if (errno != EINPROGRESS && errno != EINTR) return Connected::Failed;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Connected::Busy;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0 ? Connected::Busy : Connected::Failed;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Connected::Failed;
        if (error == 0) return Connected::Yes;
        if (error == ENOENT || error == ECONNREFUSED) return Connected::Refused;
        return error == EAGAIN ? Connected::Busy : Connected::Failed;
    }
}

} // namespace

struct InstanceLock::Impl {
    int lockFd = -1;
    int listenFd = -1;
    int stopFd = -1;
    fs::path socketPath;
    std::thread listener;

    ~Impl() {
        stopListening();
        if (lockFd >= 0) ::close(lockFd);  // releases the lock
    }

    void stopListening() {
        if (stopFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(stopFd, &one, sizeof one);
        }
        if (listener.joinable()) listener.join();
        closeListener();
        if (stopFd >= 0) ::close(stopFd);
        stopFd = -1;
    }

    // A later start then finds nobody to ask.
    void closeListener() {
        if (listenFd < 0) return;
        ::close(listenFd);
        listenFd = -1;
        std::error_code ec;
        fs::remove(socketPath, ec);
    }

    void serve(const std::function<void()>& onShow, const std::function<bool()>& leaving) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Only the owner can reach the socket inside the owner-only folder; the short
            // deadline keeps a client that says nothing from holding the next one up.
            if (readSome(client, std::strlen(kRequest), 1000) == kRequest) {
                if (leaving && leaving()) {
                    // As stopAnswering, from here: the asker and every later one find nobody.
                    ::close(client);
                    closeListener();
                    return;
                }
                onShow();
                [[maybe_unused]] const ssize_t n = ::send(client, kAnswer, std::strlen(kAnswer), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }
};

InstanceLock::InstanceLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceLock::~InstanceLock() = default;

void InstanceLock::stopAnswering() { impl_->stopListening(); }

Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const fs::path& folder) {
    auto impl = std::make_unique<Impl>();
    const fs::path lockPath = folder / "launcher.lock";
    impl->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (impl->lockFd < 0)
        return fail(Error::Kind::Io, "io_error", "open " + lockPath.string() + ": " + std::strerror(errno));
    if (::flock(impl->lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return fail(Error::Kind::Io, "profile_in_use", "Another launcher is already running on this profile.");
        return fail(Error::Kind::Io, "io_error", "lock " + lockPath.string() + ": " + std::strerror(errno));
    }
    impl->socketPath = folder / "launcher.sock";
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(impl)));
}

Result<void> InstanceLock::listen(std::function<void()> onShow, std::function<bool()> leaving) {
    Impl& impl = *impl_;
    if (impl.listenFd >= 0) return {};
    sockaddr_un address;
    if (!socketAddress(impl.socketPath, address))
        return fail(Error::Kind::Io, "path_too_long", "socket path too long: " + impl.socketPath.string());
    // The lock is ours, so a socket file left here belongs to a launcher that died.
    std::error_code ec;
    fs::remove(impl.socketPath, ec);
    impl.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl.listenFd < 0) return fail(Error::Kind::Io, "io_error", std::string("socket: ") + std::strerror(errno));
    if (::bind(impl.listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl.listenFd, 4) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(impl.listenFd);
        impl.listenFd = -1;
        return fail(Error::Kind::Io, "io_error", "listen on " + impl.socketPath.string() + ": " + reason);
    }
    ::chmod(impl.socketPath.c_str(), 0600);
    impl.stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl.stopFd < 0) return fail(Error::Kind::Io, "io_error", std::string("eventfd: ") + std::strerror(errno));
    impl.listener = std::thread(
        [&impl, onShow = std::move(onShow), leaving = std::move(leaving)] { impl.serve(onShow, leaving); });
    return {};
}

namespace {

// Asks as askRunningInstanceToShow does, trying to reach the holder until `deadline`; once
// reached, its answer is waited for until `answerBy` (at least a second from then).
bool askToShow(const fs::path& folder, std::chrono::steady_clock::time_point deadline,
               std::chrono::steady_clock::time_point answerBy, const std::function<void()>& refused,
               pid_t* answeredBy) {
    sockaddr_un address;
    if (!socketAddress(folder / "launcher.sock", address)) return false;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        const Connected connected = connectBy(fd, address, deadline);
        if (connected == Connected::Yes) {
            bool answered = false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerBy - std::chrono::steady_clock::now());
            if (::send(fd, kRequest, std::strlen(kRequest), MSG_NOSIGNAL) == static_cast<ssize_t>(std::strlen(kRequest)))
                answered = readSome(fd, std::strlen(kAnswer), static_cast<int>(std::max<std::int64_t>(left.count(), 1000))) == kAnswer;
            ucred peer{};
            socklen_t size = sizeof peer;
            if (answered && answeredBy && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
                *answeredBy = peer.pid;
            ::close(fd);
            return answered;
        }
        ::close(fd);
        // The holder is still starting (no socket yet, or one left by a launcher that died
        // and not yet replaced), or its queue is full: ask again until the time is up.
        if (connected == Connected::Failed) return false;
        if (connected == Connected::Refused && refused) refused();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), kRetryEveryMs)));
    }
}

} // namespace

bool askRunningInstanceToShow(const fs::path& folder, int timeoutMs, const std::function<void()>& refused,
                              pid_t* answeredBy) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    return askToShow(folder, deadline, deadline, refused, answeredBy);
}

bool showHolderOrTakeLock(const fs::path& folder, int timeoutMs, Result<std::unique_ptr<InstanceLock>>& lock) {
    // Each try to reach the holder is short enough that a holder which has just gone is followed
    // at once, and long enough for one still starting to come to its socket. A holder reached is
    // heard out until the bound: one busy for a while answers late, and an ask given up and
    // made again would only queue behind the one it is still answering. A holder that goes
    // meanwhile closes the connection, which ends the wait at once.
    constexpr std::int64_t kAskEachMs = 500;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto reachBy =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::clamp<std::int64_t>(left.count(), 1, kAskEachMs));
        if (askToShow(folder, reachBy, deadline, {}, nullptr)) return true;
        lock = InstanceLock::acquire(folder);
        if (lock || lock.error().code != "profile_in_use") return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

} // namespace zg::platform::desktop
