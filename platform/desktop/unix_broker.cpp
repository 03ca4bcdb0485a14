// Broker endpoints on Unix domain stream sockets. The socket file lives in an owner-only
// folder, and every client's user is checked again through the kernel's peer credentials, so
// neither a mistaken folder mode nor a stranger's process can reach a game's grant.
#include "platform/desktop/ipc.h"

#include "core/log.h"
#include "core/random.h"
#include "platform/desktop/broker_folder.h"
#include "platform/desktop/error_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zg::platform::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Covers a whole line, however many sends it takes.
constexpr int kWriteTimeoutMs = 5000;
constexpr std::size_t kReadChunk = 1024;

// A zero or negative time-out gives a deadline of now: what is ready at once is still served, but
// nothing is waited for.
Clock::time_point deadlineAfter(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The lower clamp matters because poll() takes a negative time-out as "wait for ever". Part
    // milliseconds are cut off, so 0.7 ms left counts as 0.
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Sole owner of one descriptor, closed on destruction; -1 means empty, while 0 is a valid
// descriptor. Moving leaves the source empty, so no number is closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// One accepted client. `received` carries bytes that acceptRequest() has already taken off the
// socket; readLine() serves them first, so the opening request is not lost.
class UnixConnection final : public BrokerConnection {
public:
    UnixConnection(int fd, std::uint32_t pid, std::string received = {})
        : socket_(fd), pid_(pid), buffer_(std::move(received)) {}

    std::uint32_t peerPid() const override { return pid_; }

    Result<std::string> readLine(std::size_t maxBytes, int timeoutMs) override {
        // One deadline for the whole call, so a client that sends a byte at a time cannot stretch
        // it.
        const auto deadline = deadlineAfter(timeoutMs);
        for (;;) {
            // The buffer is searched before the socket is touched. If "a\r\nb\n" arrives in one
            // piece, this call returns "a" and the next returns "b" without waiting.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            // Reached only with no newline in the buffer; it keeps a client that never ends its
            // line from growing the buffer without limit.
            if (buffer_.size() > maxBytes) return fail(Error::Kind::InvalidData, "line_too_long", "broker message too long");
            int left = msLeft(deadline);
            if (left == 0) return fail(Error::Kind::Network, "timeout", "timed out waiting for broker message");
            pollfd p{socket_.get(), POLLIN, 0};
            int ready = ::poll(&p, 1, left);
            if (ready < 0 && errno != EINTR) return std::unexpected(lastError(Error::Kind::Network, "read_failed", "poll"));
            if (ready <= 0) continue;
            char chunk[kReadChunk];
            // MSG_DONTWAIT because readiness reported by poll() can be gone by now; an EAGAIN then
            // leads back to the loop and its deadline.
            ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno == ECONNRESET) {
                // Lines completed before the hang-up have been returned by then; an unfinished
                // last line is not delivered.
                return fail(Error::Kind::Network, "closed", "broker client disconnected");
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return std::unexpected(lastError(Error::Kind::Network, "read_failed", "recv"));
            }
        }
    }

    Result<void> writeLine(const std::string& line) override {
        // The newline is the only mark between messages, so one inside the text would reach the
        // client as two.
        if (line.find('\n') != std::string::npos) return fail(Error::Kind::InvalidData, "invalid_line", "line contains a newline");
        const std::string data = line + "\n";
        const auto deadline = deadlineAfter(kWriteTimeoutMs);
        std::size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL: a game that hung up gives an error here, never SIGPIPE in the launcher.
            ssize_t n = ::send(socket_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The socket may take just part of the line; `sent` marks where the next send goes on.
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return std::unexpected(lastError(Error::Kind::Network, "write_failed", "send"));
            }
            int left = msLeft(deadline);
            // Part of the line may already have gone out when this is returned.
            if (left == 0) return fail(Error::Kind::Network, "timeout", "broker client is not reading");
            pollfd p{socket_.get(), POLLOUT, 0};
            if (::poll(&p, 1, left) < 0 && errno != EINTR) {
                return std::unexpected(lastError(Error::Kind::Network, "write_failed", "poll"));
            }
        }
        return {};
    }

private:
    Fd socket_;
    const std::uint32_t pid_;
    std::string buffer_;
};

// A listening socket with its file, and an eventfd that signals closing. accept() and
// acceptRequest() hold mutex_ for their whole wait, so one runs at a time; close() stays outside
// the mutex so that it can interrupt them.
class UnixEndpoint final : public BrokerEndpoint {
public:
    static Result<std::unique_ptr<BrokerEndpoint>> create() {
        sockaddr_un address{};
        // Room for the folder, a separator, the socket's name and the final NUL.
        const std::string leaf = "zenvar-games-broker-";
        // What is left for the folder: with Linux's 108-byte sun_path, 108 - 1 - 1 - 20 for the
        // leaf - 32 hex digits = 54.
        auto folder = brokerFolder(sizeof address.sun_path - 1 - 1 - leaf.size() - 32);
        if (!folder) return std::unexpected(folder.error());
        std::string hex = zg::randomHex(16);
        if (hex.size() != 32) return fail(Error::Kind::Internal, "random_failed", "no OS randomness");
        std::string path = (*folder / (leaf + hex)).string();
        // Guards the memcpy below, which also copies the final NUL: a path of 107 bytes fits, one
        // of 108 does not.
        if (path.size() >= sizeof address.sun_path) {
            return fail(Error::Kind::Io, "pipe_failed", "socket path too long: " + path);
        }

        Fd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stop) return std::unexpected(lastError(Error::Kind::Internal, "event_failed", "eventfd"));
        Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener) return std::unexpected(lastError(Error::Kind::Io, "pipe_failed", "socket"));
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // bind never replaces an existing file, so a name someone else made first is never joined.
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return std::unexpected(lastError(Error::Kind::Io, "pipe_failed", "bind"));
        }
        // From here the endpoint owns both descriptors and the socket file, so a failed chmod or
        // listen removes the file again. It is made only after bind succeeded; earlier, its
        // destructor could unlink a file that belongs to someone else.
        auto endpoint = std::unique_ptr<UnixEndpoint>(new UnixEndpoint(std::move(path), listener, stop));
        // The folder already keeps others out; the file itself is owner-only too.
        if (::chmod(endpoint->path_.c_str(), 0600) != 0) {
            return std::unexpected(lastError(Error::Kind::Internal, "security", "chmod"));
        }
        // Comes after chmod: until listen() is called, connection attempts are refused, so no
        // client gets in before the mode is set.
        if (::listen(endpoint->listener_, 16) != 0) return std::unexpected(lastError(Error::Kind::Io, "pipe_failed", "listen"));
        return std::unique_ptr<BrokerEndpoint>(std::move(endpoint));
    }

    ~UnixEndpoint() override {
        // Closing first wakes a running accept, which holds mutex_; taking the lock then waits
        // until it has left. Only after that may the descriptors go, or it would be polling
        // numbers that could be reused.
        close();
        std::lock_guard lock(mutex_);
        ::unlink(path_.c_str());
        ::close(listener_);
        ::close(stop_);
    }

    std::string name() const override { return path_; }

    Result<std::unique_ptr<BrokerConnection>> accept(int timeoutMs) override {
        std::lock_guard lock(mutex_);
        const auto deadline = deadlineAfter(timeoutMs);
        for (;;) {
            if (closed_.load()) return closedError();
            pollfd p[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
            int ready = ::poll(p, 2, msLeft(deadline));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(lastError(Error::Kind::Network, "accept_failed", "poll"));
            }
            // The event is not read back, so it stays signalled and later calls end here too.
            if (closed_.load() || (p[1].revents & POLLIN)) return closedError();
            if (ready == 0) return fail(Error::Kind::Network, "timeout", "no broker client connected");
            Fd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client) {
                // The listener does not block, so a client that left between poll() and accept4()
                // means another round, not a hang.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
                return std::unexpected(lastError(Error::Kind::Network, "accept_failed", "accept"));
            }
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
                zg::log(zg::LogLevel::Warn, "process", "broker client without credentials refused: %s",
                        errorText(errno).c_str());
                continue;
            }
            // Leaving the round destroys `client`, which closes the refused connection.
            if (peer.uid != ::geteuid()) {
                zg::log(zg::LogLevel::Warn, "process", "broker client of another user refused (uid %u, pid %d)",
                        static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
                continue;
            }
            // A client that came and went before we got to it is no connection.
            char probe;
            // MSG_PEEK leaves the byte for readLine(). Zero means the peer has closed; a client
            // that is connected but still silent gives -1 and is kept.
            if (::recv(client.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) continue;
            int fd = client.release();
            return std::unique_ptr<BrokerConnection>(
                std::make_unique<UnixConnection>(fd, peer.pid > 0 ? static_cast<std::uint32_t>(peer.pid) : 0));
        }
    }

    // Returns a client once its first line is in, or once it has sent too much or hung up after
    // sending something. Clients still writing stay in waiting_ between calls, so one admitted
    // during this call may be returned by a later one, and a time-out here does not drop them.
    Result<std::unique_ptr<BrokerConnection>> acceptRequest(const std::function<bool(std::uint32_t)>& admit,
                                                            const std::string& refusal, std::size_t maxLine,
                                                            int firstLineMs, int timeoutMs) override {
        std::lock_guard lock(mutex_);
        const auto deadline = deadlineAfter(timeoutMs);
        std::vector<pollfd> polled;
        for (;;) {
            if (closed_.load()) return closedError();
            const auto now = Clock::now();
            // Erasing an entry closes its socket.
            std::erase_if(waiting_, [&](const Waiting& w) {
                if (w.deadline > now) return false;
                zg::log(zg::LogLevel::Warn, "process", "broker client sent no request in time (pid %u)", w.pid);
                return true;
            });
            int wait = msLeft(deadline);
            // Wakes for the nearest deadline: with 5000 ms left for the call and 300 ms for one
            // client, poll() waits 300 ms, so the silent client is dropped on time.
            for (const auto& w : waiting_) wait = std::min(wait, msLeft(w.deadline));
            polled.assign({{listener_, POLLIN, 0}, {stop_, POLLIN, 0}});
            // Entry 2 + i belongs to waiting_[i], so waiting_ must not change between here and the
            // loop that reads the results.
            for (const auto& w : waiting_) polled.push_back({w.socket.get(), POLLIN, 0});
            int ready = ::poll(polled.data(), polled.size(), wait);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(lastError(Error::Kind::Network, "accept_failed", "poll"));
            }
            if (closed_.load() || (polled[1].revents & POLLIN)) return closedError();
            // Clients already waiting first: what they sent may complete a request.
            for (std::size_t i = 0; i < waiting_.size(); ++i) {
                // Any event counts, not just POLLIN, because a hang-up or an error may be reported
                // alone.
                if (polled[2 + i].revents == 0) continue;
                Waiting& w = waiting_[i];
                bool hungUp = false;
                char chunk[kReadChunk];
                for (;;) {
                    ssize_t n = ::recv(w.socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n > 0) {
                        w.buffer.append(chunk, static_cast<std::size_t>(n));
                        if (w.buffer.find('\n') != std::string::npos || w.buffer.size() > maxLine) break;
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    // EAGAIN means that there is nothing more for now; the end of the stream or
                    // another error ends the client's sending.
                    hungUp = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                    break;
                }
                // Too much text without a newline also counts as complete: the caller receives the
                // client, and readLine() with a limit no larger than maxLine then refuses the
                // line.
                const bool complete = w.buffer.find('\n') != std::string::npos || w.buffer.size() > maxLine;
                if (!complete && !hungUp) continue;
                // `w` refers into the vector, so the client is moved out before its slot is
                // erased.
                Waiting done = std::move(w);
                waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
                // One that came and went without a word is no connection.
                if (done.buffer.empty()) break;
                int fd = done.socket.release();
                return std::unique_ptr<BrokerConnection>(std::make_unique<UnixConnection>(fd, done.pid, std::move(done.buffer)));
            }
            // Comes after the loop above, since admitting clients changes waiting_.
            if (polled[0].revents & POLLIN) admitNewClients(admit, refusal, firstLineMs);
            // An empty poll() may only mean that a waiting client's time ran out, so the call's
            // own deadline is checked before giving up.
            if (ready == 0 && msLeft(deadline) == 0) return fail(Error::Kind::Network, "timeout", "no broker client connected");
        }
    }

    void close() override {
        // Only the first call signals. The flag is set before the write, so a thread woken by the
        // event finds it set. Taking mutex_ here would wait for the very accept that has to be
        // woken.
        if (closed_.exchange(true)) return;
        std::uint64_t one = 1;
        while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {}
    }

private:
    UnixEndpoint(std::string path, Fd& listener, Fd& stop)
        : path_(std::move(path)), listener_(listener.release()), stop_(stop.release()) {}

    static std::unexpected<Error> closedError() { return fail(Error::Kind::Cancelled, "closed", "broker endpoint closed"); }

    // An admitted client whose first line is still on its way.
    struct Waiting {
        Fd socket;
        std::uint32_t pid = 0;
        std::string buffer;
        // Set once at admission and not moved by arriving data, so a client that trickles bytes is
        // still dropped.
        Clock::time_point deadline;
    };

    // The peer of a fresh client, or 0 after refusing a client of another user.
    static std::optional<std::uint32_t> checkedPeer(int fd) {
        // Refusal is the empty optional. A 0 stands for a client of this user whose process id the
        // kernel did not supply; it still goes on to `admit`.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            zg::log(zg::LogLevel::Warn, "process", "broker client without credentials refused: %s", errorText(errno).c_str());
            return std::nullopt;
        }
        if (peer.uid != ::geteuid()) {
            zg::log(zg::LogLevel::Warn, "process", "broker client of another user refused (uid %u, pid %d)",
                    static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
            return std::nullopt;
        }
        return peer.pid > 0 ? static_cast<std::uint32_t>(peer.pid) : 0;
    }

    // Takes every client in the listen queue; outsiders are answered and gone before this returns.
    void admitNewClients(const std::function<bool(std::uint32_t)>& admit, const std::string& refusal, int firstLineMs) {
        // The limit keeps a flood of connections from holding this loop for ever; what is left in
        // the queue shows up in the next poll().
        for (int taken = 0; taken < kAcceptBurst; ++taken) {
            Fd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client) return;  // the queue is empty (or the client already left)
            auto pid = checkedPeer(client.get());
            if (!pid) continue;
            // Asked before anything the client sent is read. It runs with mutex_ held, so `admit`
            // must not call accept() or acceptRequest() on this endpoint.
            if (!admit(*pid)) {
                // Sent in a single try that does not wait, and the result is dropped: a client
                // that does not read its refusal must not delay the others.
                const std::string line = refusal + "\n";
                (void)!::send(client.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                continue;
            }
            // New entries go to the end, so the front is the longest-waiting client. With 32
            // waiting, a 33rd pushes that one out and closes its socket.
            if (waiting_.size() >= kMaxWaiting) {
                zg::log(zg::LogLevel::Warn, "process", "too many broker clients waiting; dropped pid %u", waiting_.front().pid);
                waiting_.erase(waiting_.begin());
            }
            waiting_.push_back({Fd(client.release()), *pid, {}, deadlineAfter(firstLineMs)});
        }
    }

    static constexpr int kAcceptBurst = 256;
    static constexpr std::size_t kMaxWaiting = 32;

    const std::string path_;
    // Neither descriptor number changes after construction, which lets close() use stop_ without
    // the mutex.
    const int listener_;
    const int stop_;
    std::mutex mutex_;
    // Atomic because close() sets it without holding mutex_.
    std::atomic<bool> closed_{false};
    std::vector<Waiting> waiting_;  // under mutex_
};

// Holds no state: each call makes an independent endpoint under a new random name.
class UnixIpc final : public Ipc {
public:
    Result<std::unique_ptr<BrokerEndpoint>> createBrokerEndpoint() override { return UnixEndpoint::create(); }
};

} // namespace

std::unique_ptr<Ipc> makeIpc() { return std::make_unique<UnixIpc>(); }

} // namespace zg::platform::desktop
