#include "ui/sdl/event_wait.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace zui::sdl {
namespace {

std::atomic<std::uint64_t> waitReturns{0};

// Reads a non-blocking descriptor empty; false when it is gone (a device unplugged).
bool drain(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

EventWait::EventWait() {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    folderFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (folderFd_ >= 0 &&
        ::inotify_add_watch(folderFd_, "/dev/input", IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        ::close(folderFd_);
        folderFd_ = -1;
    }
}

EventWait::~EventWait() {
    for (const auto& [id, fd] : deviceFds_) ::close(fd);
    if (folderFd_ >= 0) ::close(folderFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void EventWait::signal() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter (never, in practice) still leaves the descriptor readable.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool EventWait::watchDevice(int id, const char* path) {
    unwatchDevice(id);
    // Only device nodes: some gamepad back-ends name a USB address or nothing at all.
    if (!path || !std::string_view(path).starts_with("/dev/")) return false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    deviceFds_[id] = fd;
    return true;
}

void EventWait::unwatchDevice(int id) {
    auto it = deviceFds_.find(id);
    if (it == deviceFds_.end()) return;
    ::close(it->second);
    deviceFds_.erase(it);
}

WaitReady EventWait::wait(int timeoutMs) {
    WaitReady ready;
    std::vector<pollfd> fds;
    fds.reserve(3 + deviceFds_.size());
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({folderFd_, POLLIN, 0}); // poll skips negative descriptors
    const int displayFd = display_ ? display_->fd() : -1;
    fds.push_back({displayFd, POLLIN, 0});
    std::vector<int> deviceIds;
    for (const auto& [id, fd] : deviceFds_) {
        fds.push_back({fd, POLLIN, 0});
        deviceIds.push_back(id);
    }
    if (display_ && !display_->beforeBlock()) {
        // Events are queued already: look at the other sources without sleeping.
        ready.display = true;
        timeoutMs = 0;
    }
    const int n = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    if (display_) display_->afterBlock();
    waitReturns.fetch_add(1, std::memory_order_relaxed);
    if (n <= 0) return ready; // time-out, or a signal (the caller pumps and looks again)
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        ready.wake = true;
    }
    if (fds[1].revents & POLLIN) {
        drain(folderFd_);
        ready.devices = true;
    }
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ready.display = true;
    for (std::size_t i = 0; i < deviceIds.size(); ++i) {
        const short revents = fds[3 + i].revents;
        if (!revents) continue;
        ready.pads = true;
        // An unplugged device stays readable for ever: stop watching it; its removal event
        // reaches the window through the next device check.
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) || !drain(fds[3 + i].fd)) {
            unwatchDevice(deviceIds[i]);
            ready.devices = true;
        }
    }
    return ready;
}

std::uint64_t EventWait::returns() { return waitReturns.load(std::memory_order_relaxed); }

} // namespace zui::sdl
