#include "platform/desktop/child_reaper.h"

#include "core/log.h"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zg::platform::desktop {
namespace {

// Lives for the rest of the program: its thread may still be collecting children while the
// program exits, so the state is never destroyed under it.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper* reaper = new Reaper();
        return *reaper;
    }

    void add(int pidfd) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(pidfd);
        }
        std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {}
    }

private:
    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_ < 0) zg::log(zg::LogLevel::Warn, "process", "eventfd for the child reaper failed (errno %d)", errno);
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::vector<int> watched;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                watched.insert(watched.end(), incoming_.begin(), incoming_.end());
                incoming_.clear();
            }
            fds.clear();
            fds.push_back({wake_, POLLIN, 0});
            for (int fd : watched) fds.push_back({fd, POLLIN, 0});
            // Without a wake-up fd (poll skips a negative one), new children are picked up on a
            // slow tick instead.
            int timeout = wake_ < 0 ? 1000 : -1;
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (wake_ >= 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t count;
                while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {}
            }
            std::vector<int> still;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                int fd = fds[i].fd;
                if (fds[i].revents == 0) {
                    still.push_back(fd);
                    continue;
                }
                siginfo_t info{};
                int rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
                if (rc == 0 && info.si_pid == 0) {
                    still.push_back(fd);  // woken, but not ended after all
                    continue;
                }
                ::close(fd);
            }
            watched.swap(still);
        }
    }

    int wake_;
    std::mutex mutex_;
    std::vector<int> incoming_;
};

} // namespace

void reapWhenDone(int pidfd) {
    if (pidfd < 0) return;
    Reaper::instance().add(pidfd);
}

} // namespace zg::platform::desktop
