// HTTP transport throughput and latency against a loopback server: small GETs
// with and without connection reuse, concurrent streamed downloads (with the
// curl tool fetching the same bytes for comparison), and cancel latency.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/network.h"

namespace {

using namespace zg::platform;
using Clock = std::chrono::steady_clock;

// Keep-alive HTTP/1.1 on 127.0.0.1: "/small" answers 64 bytes, "/bytes/N" N
// bytes, "/silent" nothing at all.
class BenchServer {
public:
    // Binds to port 0, so the kernel picks a free port and getsockname reads it back for url().
    // The socket listens before the constructor returns, so a client can connect as soon as it has
    // a URL.
    BenchServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd_, 512);
        socklen_t size = sizeof address;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last, because the loop uses the listening socket straight away.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters: once the acceptor is joined, no connection or thread can be added;
    // shutting down the open sockets then wakes threads blocked in recv or send, and only after
    // that can they be joined.
    ~BenchServer() {
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        {
            // Held only for the shutdowns. Each serving thread takes this mutex in finish(), so
            // joining under it would deadlock. The sockets are shut down rather than closed, since
            // finish() closes them.
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : threads_) t.join();
        ::close(listenFd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listenFd_, POLLIN, 0};
            // The 100 ms limit brings the loop back to test stop_ even when nobody connects.
            if (::poll(&p, 1, 100) <= 0) continue;
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) continue;
            // Head and body go out in separate sends. Without TCP_NODELAY a small body could wait
            // for the head to be acknowledged, and the latency results would show that wait.
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            // Covers both the entry in open_ and the thread start, so a connection that ends at
            // once still finds its entry when finish() removes it.
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            threads_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Handles one connection until the peer closes it or a send fails. Bytes after a head stay in
    // data as the start of the next request, so requests must not carry a body.
    void serve(int fd) {
        std::string data;
        char buffer[8192];
        const std::string chunk(65536, 'd');
        for (;;) {
            std::size_t end;
            while ((end = data.find("\r\n\r\n")) == std::string::npos) {
                ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                // Zero means the peer closed, a negative value an error; both end the connection.
                if (got <= 0) return finish(fd);
                data.append(buffer, std::size_t(got));
            }
            std::string head = data.substr(0, end);
            data.erase(0, end + 4);
            // Takes the text between the first two spaces: in "GET /bytes/100 HTTP/1.1" start is
            // 4, the next space is at 14, and the target is "/bytes/100".
            std::size_t start = head.find(' ') + 1;
            std::string target = head.substr(start, head.find(' ', start) - start);
            if (target == "/silent") {
                // Reads and drops input until the client goes away, so the thread ends once a
                // cancelled request closes its connection.
                while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
                return finish(fd);
            }
            std::size_t length = 64;
            // Skips the 7 characters of "/bytes/". Other targets keep the 64 bytes.
            if (target.rfind("/bytes/", 0) == 0) length = std::strtoull(target.c_str() + 7, nullptr, 10);
            std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
            if (!sendAll(fd, response)) return finish(fd);
            while (length > 0) {
                // Sends the one block again and again and cuts the last piece: 100000 bytes go out
                // as 65536 and 34464.
                std::size_t piece = std::min(length, chunk.size());
                if (!sendAll(fd, std::string_view(chunk).substr(0, piece))) return finish(fd);
                length -= piece;
            }
        }
    }

    static bool sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a signal that would kill the benchmark.
            ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (put <= 0) return false;
            bytes.remove_prefix(std::size_t(put));
        }
        return true;
    }

    // Removes and closes under one lock. Otherwise the destructor could shut down a descriptor
    // number that had been closed and given to another socket.
    void finish(int fd) {
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Built on first use and shared by the benchmarks in this file, so starting it belongs to none of
// the timed loops that got their URL beforehand.
BenchServer& server() {
    static BenchServer instance;
    return instance;
}

const char* kAgent = "ZenvarGamesLauncher/bench";

void BM_SmallGetsReusingConnections(benchmark::State& state) {
    // One transport for all iterations, which is what lets a later request use an earlier
    // connection.
    auto http = desktop::makeHttpTransport(kAgent);
    HttpRequest request;
    request.url = server().url("/small");
    for (auto _ : state) {
        auto got = http->send(request);
        if (!got) state.SkipWithError(got.error().message.c_str());
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallGetsReusingConnections)->Iterations(1000);

void BM_SmallGetsFreshConnectionEach(benchmark::State& state) {
    HttpRequest request;
    request.url = server().url("/small");
    for (auto _ : state) {
        // Created and destroyed inside the loop, so transport setup and teardown are timed along
        // with the connect.
        auto http = desktop::makeHttpTransport(kAgent);
        auto got = http->send(request);
        if (!got) state.SkipWithError(got.error().message.c_str());
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallGetsFreshConnectionEach)->Iterations(1000);

constexpr std::size_t kTransferBytes = 32u << 20;

void BM_ConcurrentStreamedDownloads(benchmark::State& state) {
    const int transfers = int(state.range(0));
    auto http = desktop::makeHttpTransport(kAgent);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        // Atomic because the data callbacks of several transfers add to it at the same time.
        std::atomic<std::size_t> received{0};
        for (int i = 0; i < transfers; ++i)
            threads.emplace_back([&] {
                HttpRequest request;
                request.url = server().url("/bytes/" + std::to_string(kTransferBytes));
                request.onData = [&](const unsigned char*, std::size_t size) {
                    received += size;
                    return true;
                };
                (void)http->send(request);
            });
        for (auto& t : threads) t.join();
        // The send results are dropped, so a failed transfer shows up here as missing bytes. Eight
        // transfers must add up to 268435456.
        if (received != kTransferBytes * std::size_t(transfers)) state.SkipWithError("short download");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTransferBytes) * transfers);
}
// The work runs on other threads, so wall-clock time is used instead of the CPU time of the
// benchmark thread.
BENCHMARK(BM_ConcurrentStreamedDownloads)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The curl tool fetching the same transfers in parallel in one run, for scale.
void BM_CurlToolSameDownloads(benchmark::State& state) {
    const int transfers = int(state.range(0));
    std::string command = "curl -s --no-progress-meter --parallel --parallel-max " + std::to_string(transfers);
    for (int i = 0; i < transfers; ++i)
        command += " -o /dev/null '" + server().url("/bytes/" + std::to_string(kTransferBytes)) + "'";
    command += " 2>/dev/null";
    for (auto _ : state) {
        auto start = Clock::now();
        // The time includes starting the shell and curl. The server still runs in this process.
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTransferBytes) * transfers);
}
BENCHMARK(BM_CurlToolSameDownloads)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();

// Time from raising the token to send returning, while the request waits for
// headers that never come. The token is raised at a random point of the wake-up
// cycle; the counters give the distribution in milliseconds.
void BM_CancelLatency(benchmark::State& state) {
    auto http = desktop::makeHttpTransport(kAgent);
    // The fixed seed gives the same sequence of delays in each run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(20, 120);
    std::vector<double> samples;
    for (auto _ : state) {
        HttpRequest request;
        request.url = server().url("/silent");
        Clock::time_point raised;
        // The delay is drawn on this thread while the lambda is created, so the generator is not
        // shared with the canceller.
        std::thread canceller([&, wait = delay(random)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            // Written just before the token is raised, so the sample includes the cancel call. It
            // is read after the join, which makes the write visible.
            raised = Clock::now();
            request.cancel.cancel();
        });
        auto got = http->send(request);
        // Taken before the join, so waiting for the canceller to end does not lengthen the sample.
        auto returned = Clock::now();
        canceller.join();
        if (got || got.error().code != "cancelled") state.SkipWithError("not cancelled");
        samples.push_back(std::chrono::duration<double, std::milli>(returned - raised).count());
    }
    std::sort(samples.begin(), samples.end());
    // Picks from the sorted samples by position. With 100 samples, 0.50 picks index 50 and 0.99
    // picks index 99, the same sample as the maximum; the clamp keeps q = 1 inside the vector.
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * double(samples.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p90_ms"] = at(0.90);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
}
BENCHMARK(BM_CancelLatency)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
