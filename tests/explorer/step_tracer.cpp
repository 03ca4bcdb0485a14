/*
 * Serves a Unix socket on one thread, where each connection brings one tab-separated line from a
 * launcher and may get one answer: go, crash or refuse. serve() sorts the lines: syncs go to their
 * callback, log lines are stored per process, and other steps join the trace, are shown to the
 * callbacks and may be held. The driver meets that thread through mutex_ and changed_: arm()
 * first, waitForHeld() to get the step, release() to end the hold. While a step is held no other
 * connection is accepted, so later processes queue at the socket.
 */
#include "tests/explorer/step_tracer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

std::string relativeTo(const fs::path& root, const std::string& path) {
    if (path.empty()) return path;
    // The slash keeps siblings out: with root "/t/zg", "/t/zg/a" gives "a" but "/t/zg-old/a" stays
    // whole.
    const std::string base = root.string() + "/";
    if (path.compare(0, base.size(), base) == 0) return path.substr(base.size());
    if (path == root.string()) return ".";
    return path;
}

} // namespace

std::string FileStep::describe() const {
    std::string text = std::string(roleName(role)) + " " + std::to_string(pid) + ": " + op + " " + path;
    if (!second.empty()) text += (op == "spawn" ? " " : " -> ") + second;
    return text;
}

StepTracer::StepTracer(fs::path socket, fs::path root) : socket_(std::move(socket)), root_(std::move(root)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket file left at this path would make bind fail, so it is removed before the bind.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    ::unlink(socket_.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1024) != 0) {
        ::close(listener_);
        listener_ = -1;
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, because serve() reads listener_ and wake_ without the lock.
    thread_ = std::thread([this] { serve(); });
}

StepTracer::~StepTracer() {
    {
        // A step still held is let go with an answer, and the byte in the wake pipe, which is
        // never read, ends the loop in serve(). The descriptors may close only after the join, as
        // the thread uses them until then.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        answer_ = true;
    }
    changed_.notify_all();
    if (wake_[1] >= 0) [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
    thread_.join();
    for (const int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
    ::unlink(socket_.c_str());
}

std::vector<std::pair<std::string, std::string>> StepTracer::environment() const {
    std::vector<std::pair<std::string, std::string>> environment = {
        {"LD_PRELOAD", ZG_EXPLORER_SHIM}, {"ZG_EXPLORER_ROOT", root_.string()}, {"ZG_EXPLORER_SOCKET", socket_.string()}};
    std::lock_guard lock(mutex_);
    if (synced_) environment.push_back({"ZG_EXPLORER_SYNCS", "1"});
    return environment;
}

void StepTracer::tellSyncs(std::function<void(const std::string&)> synced) {
    std::lock_guard lock(mutex_);
    synced_ = std::move(synced);
}

void StepTracer::lookAtEveryStep(std::function<void(const FileStep&)> look) {
    std::lock_guard lock(mutex_);
    look_ = std::move(look);
}

void StepTracer::crashAfter(std::function<bool(const FileStep&)> crashes) {
    std::lock_guard lock(mutex_);
    crashes_ = std::move(crashes);
}

void StepTracer::arm(std::function<bool(const FileStep&)> takes) {
    std::lock_guard lock(mutex_);
    takes_ = std::move(takes);
}

// serve() works on a copy of takes_, so a step already being judged may still be held after this
// returns.
void StepTracer::disarm() {
    std::lock_guard lock(mutex_);
    takes_ = nullptr;
}

std::optional<FileStep> StepTracer::waitForHeld(const std::function<bool()>& stopWaiting, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (held_) return held_;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Unlocked for the callback, which may then call the tracer's own methods; mutex_ is not
        // recursive. A step may be taken meanwhile, so held_ is looked at again and wins over a
        // wish to stop.
        lock.unlock();
        const bool stop = stopWaiting && stopWaiting();
        lock.lock();
        if (held_) return held_;
        if (stop) return std::nullopt;
        // A step wakes this at once; the look at `stopWaiting` is what comes now and then.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void StepTracer::release(bool answer, bool refused) {
    std::unique_lock lock(mutex_);
    if (!held_) return;
    // With hold 3 released, holdsEnded_ reaching 3 ends the wait even if hold 4 already sits in
    // held_; waiting for an empty held_ could miss the gap between them.
    const std::uint64_t releasing = holdsTaken_;
    released_ = true;
    answer_ = answer;
    refused_ = refused;
    changed_.notify_all();
    // This hold ends once the serving thread has answered (or dropped) its step; the next one
    // it may take at once after is another hold.
    changed_.wait(lock, [&] { return holdsEnded_ >= releasing || stopping_; });
}

bool StepTracer::holding() const {
    std::lock_guard lock(mutex_);
    return held_.has_value();
}

std::vector<FileStep> StepTracer::trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}

std::vector<std::string> StepTracer::updateLinesOf(pid_t pid) const {
    std::lock_guard lock(mutex_);
    const auto found = updateLines_.find(pid);
    return found == updateLines_.end() ? std::vector<std::string>() : found->second;
}

std::vector<pid_t> StepTracer::processesThatLogged() const {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> pids;
    for (const auto& [pid, lines] : updateLines_) pids.push_back(pid);
    return pids;
}

std::size_t StepTracer::stepsSoFar() const {
    std::lock_guard lock(mutex_);
    return trace_.size();
}

// Reads up to the first newline, then splits at tabs: "41\tlink\t/r/a\t/r/b" with root /r becomes
// pid 41, op link, path a and second b. The ten seconds apply to each read, not to the whole line.
// A close before the newline, or fewer than four fields, yields nothing.
std::optional<FileStep> StepTracer::readStep(int connection) const {
    std::string line;
    char buffer[4096];
    while (line.find('\n') == std::string::npos) {
        pollfd p{connection, POLLIN, 0};
        // The shim writes its line before it waits: a connection that says nothing is gone.
        if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    line.resize(line.find('\n'));
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    if (fields.size() < 4) return std::nullopt;
    FileStep step;
    step.pid = static_cast<pid_t>(std::stol(fields[0]));
    step.role = roleOf(step.pid);
    step.op = fields[1];
    // A spawn names its program and then its first argument; a log line is text; a sync names
    // its file wherever it is.
    step.path = step.op == "log" || step.op == "sync" ? fields[2] : relativeTo(root_, fields[2]);
    step.second = step.op == "spawn" || step.op == "log" ? fields[3] : relativeTo(root_, fields[3]);
    return step;
}

void StepTracer::serve() {
    if (listener_ < 0) return;
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so that stopping wins over connections still queued.
        if (p[1].revents) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        const std::optional<FileStep> step = readStep(connection);
        // A line that could not be read keeps this value and still gets "go".
        bool answer = true;
        bool crash = false;
        bool refused = false;
        if (step && step->op == "sync") {
            std::function<void(const std::string&)> synced;
            {
                std::lock_guard lock(mutex_);
                synced = synced_;
            }
            if (synced) synced(step->path);
        } else if (step && step->op == "log") {
            std::lock_guard lock(mutex_);
            updateLines_[step->pid].push_back(step->path);
            // The sender of a log line gets no answer; its connection is just closed.
            answer = false;
        } else if (step) {
            std::function<void(const FileStep&)> look;
            std::function<bool(const FileStep&)> takes, crashes;
            {
                // The callbacks are copied here and run without the lock, so they may call trace()
                // or stepsSoFar(), which already include this step.
                std::lock_guard lock(mutex_);
                trace_.push_back(*step);
                look = look_;
                takes = takes_;
                crashes = crashes_;
            }
            // Decided before any hold; a refusal given at release() still overrides it in the
            // answer below.
            crash = crashes && crashes(*step);
            if (look) look(*step);
            if (takes && takes(*step)) {
                std::unique_lock lock(mutex_);
                takes_ = nullptr;
                held_ = step;
                released_ = false;
                ++holdsTaken_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_ || stopping_; });
                answer = answer_;
                refused = refused_;
                // Cleared because the destructor ends a hold by setting only answer_; a refusal
                // left from an earlier hold would otherwise apply to that one too.
                refused_ = false;
                held_.reset();
                ++holdsEnded_;
                changed_.notify_all();
            }
        }
        const std::string said = refused ? "refuse\n" : crash ? "crash\n" : "go\n";
        // The process may have been killed while it waited; without MSG_NOSIGNAL the send could
        // raise SIGPIPE and end the test program.
        if (answer) [[maybe_unused]] const ssize_t n = ::send(connection, said.data(), said.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
}

} // namespace zg::test::explorer
