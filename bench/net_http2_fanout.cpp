// Sixteen parallel chunk downloads from one HTTP/2 host (nginx over TLS on
// loopback): the transport as it is, one connection per concurrent send, against
// the same downloads multiplexed as streams on one connection. Reports
// throughput and the CPU time of the client and of nginx per GiB.
#include <curl/curl.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/network.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/nginx_peer.h"

namespace {

using namespace zg::platform;

constexpr int kStreams = 16;
// Sixteen chunks of 4 MiB make 64 MiB a round, so 16 rounds move one GiB.
constexpr std::size_t kChunkBytes = 4 * 1024 * 1024;

// User plus system time of the whole process in seconds, all threads included, so the sender
// threads count.
double processCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds used so far by one process, or 0 if its stat file cannot be read. The values are in
// clock ticks: 250 user and 50 system ticks at 100 per second give 3.
double cpuOf(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses, which may itself hold spaces or
    // brackets, so counting fields starts after the last bracket.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Counting starts at 3 because the first two fields are cut off; 14 is user time and 15 system
    // time.
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// nginx's master and its worker (children of the master).
double serverCpu(pid_t master) {
    double total = cpuOf(std::to_string(master));
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            std::string pid = entry->d_name;
            // Process directories have numeric names; the other entries of /proc are skipped.
            if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
            std::ifstream stat("/proc/" + pid + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            std::size_t close = text.rfind(')');
            // A process can end between the listing and the read, which leaves no text to parse.
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state, parent;
            fields >> state >> parent;
            // The field after the state is the parent's id, so this adds the direct children of
            // the master and no deeper ones.
            if (std::atoi(parent.c_str()) == master) total += cpuOf(pid);
        }
        ::closedir(proc);
    }
    return total;
}

// Holds the running nginx and its chunk files. The pointer stays null when the program is not
// found or does not start, so callers must test it before url().
struct Peer {
    std::unique_ptr<zg::test::NginxPeer> nginx;
    Peer() {
        if (zg::test::NginxPeer::program().empty()) return;
        const auto& certificates = zg::test::testCertificates();
        zg::test::NginxPeer::Options options;
        options.certFile = certificates.certFile;
        options.keyFile = certificates.keyFile;
        nginx = std::make_unique<zg::test::NginxPeer>(options);
        if (!nginx->started()) {
            nginx.reset();
            return;
        }
        std::string chunk(kChunkBytes, '\0');
        // Fills the chunk with a pattern computed from the position, so each run serves the same
        // bytes.
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 2654435761u) >> 13);
        // The temporary stream closes at the end of the statement, so each file is completely
        // written before a download can ask for it.
        for (int i = 0; i < kStreams; ++i) std::ofstream(nginx->root() / ("chunk" + std::to_string(i))) << chunk;
    }
    std::string url(int i) const { return nginx->url("/chunk" + std::to_string(i), true); }
};

Peer& peer() {
    static Peer instance;
    return instance;
}

// Runs rounds of 16 downloads under the benchmark and reports bytes per second
// and CPU seconds per GiB; the first round, unmeasured, opens the connections.
template <class Round>
void measure(benchmark::State& state, Round&& round) {
    auto& p = peer();
    // Tested before the first round, since the rounds build URLs through this pointer.
    if (!p.nginx) {
        state.SkipWithError("nginx is not installed");
        return;
    }
    // A full round is 67108864 bytes. Connecting and the TLS handshakes fall into this one, ahead
    // of the clock and the CPU readings.
    if (round() != kStreams * kChunkBytes) {
        state.SkipWithError("a download failed");
        return;
    }
    std::size_t bytes = 0;
    // Both CPU figures count up from process start, so the values before the loop are subtracted
    // afterwards.
    const double client0 = processCpu(), server0 = serverCpu(p.nginx->pid());
    for (auto _ : state) bytes += round();
    const double gib = double(bytes) / double(1ull << 30);
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["client_cpu_s_per_GiB"] = (processCpu() - client0) / gib;
    state.counters["nginx_cpu_s_per_GiB"] = (serverCpu(p.nginx->pid()) - server0) / gib;
    // The rounds return byte counts and no errors, so a failed download is noticed by the total
    // falling short.
    if (bytes != state.iterations() * kStreams * kChunkBytes) state.SkipWithError("a download failed");
}

// The transport as it is: 16 threads each send their own request, and each
// send holds its own connection.
void BM_SeparateConnections(benchmark::State& state) {
    auto http = desktop::makeHttpTransport(
        "ZenvarGamesLauncher/bench", desktop::NetworkOptions{zg::test::testCertificates().caFile.string()});
    measure(state, [&] {
        // Local to the round, so each one counts from zero; atomic because 16 threads add to it.
        std::atomic<std::size_t> received{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < kStreams; ++i)
            senders.emplace_back([&, i] {
                HttpRequest request;
                request.url = peer().url(i);
                request.onData = [&](const unsigned char*, std::size_t size) {
                    received += size;
                    return true;
                };
                (void)http->send(request);
            });
        for (auto& sender : senders) sender.join();
        return received.load();
    });
}
// Running for at least 3 seconds lets the server's CPU time, counted in whole ticks, grow well
// beyond one tick.
BENCHMARK(BM_SeparateConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// libcurl treats a return value other than the number of bytes offered as a write error and stops
// the transfer, so the full size is returned.
std::size_t countBytes(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// The alternative: the same 16 downloads as streams of one HTTP/2 connection,
// driven by one thread through one multi handle.
void BM_MultiplexedStreams(benchmark::State& state) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    // With one connection allowed per host, the 16 transfers have to share it as streams.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    std::vector<CURL*> easies;
    std::size_t received = 0;
    const std::string ca = zg::test::testCertificates().caFile.string();
    std::vector<std::string> urls;
    // Without nginx the list stays empty and no handles are made; measure() then skips the
    // benchmark before calling the round.
    for (int i = 0; i < kStreams && peer().nginx; ++i) urls.push_back(peer().url(i));
    for (const auto& url : urls) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        // Makes a transfer wait for a connection being set up, to learn whether it can join it,
        // instead of trying to open its own.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &countBytes);
        // All transfers add to one plain counter, since the callbacks run inside
        // curl_multi_perform on this one thread.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
        easies.push_back(easy);
    }
    measure(state, [&] {
        received = 0;
        // Adding a finished handle again restarts its download. The connection stays with the
        // multi handle, so later rounds reuse it.
        for (CURL* easy : easies) curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            // Waits up to 100 ms for socket activity, so the loop uses no client CPU by spinning.
            if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        int queued = 0;
        // Empties the queue of finished-transfer messages without looking at them; the byte count
        // tells whether the round was complete.
        while (curl_multi_info_read(multi, &queued)) {
        }
        // A handle must leave the multi handle before it can be added for the next round.
        for (CURL* easy : easies) curl_multi_remove_handle(multi, easy);
        return received;
    });
    // The easy handles were removed at the end of the last round, so they can be freed first and
    // the multi handle, with its connection, after them.
    for (CURL* easy : easies) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_MultiplexedStreams)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
