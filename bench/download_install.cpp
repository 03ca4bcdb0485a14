// Install and verify throughput of the download manager: against an in-memory platform (no
// network: what is measured is chunk writing, hashing, assembly and the swap), and against the
// local platform server's real HTTP in a process of its own, with a 1 GiB build, beside curl of
// the same chunk URLs and dd writing as many bytes with fsync. Counters: seconds and CPU seconds
// per GiB, and the peak resident memory of this process (the client alone).
#include "core/encoding.h"
#include "core/main_queue.h"
#include "core/sha256.h"
#include "core/thread_pool.h"
#include "platform/desktop/network.h"
#include "platform/system.h"
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/download_manager.h"
#include "services/local_db.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;
// Chunk size of the in-memory build, 4194304 bytes. The manifest states the same constant as
// chunk_size, so the pieces and their description cannot drift apart.
constexpr std::size_t kChunk = 4u << 20;

// User plus system time of every thread in this process, so work done on the pools is counted too.
// Callers take the difference of two readings.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Linux gives ru_maxrss in KiB, so 262144 becomes 256 MiB. It is a high-water mark for the life of
// the process: it does not fall between benchmarks and includes memory used by their setup.
double peakMiB() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Keeps every path under one base folder, so that removing the folder removes all a run has
// written there. The other answers are fixed values or calls that succeed without doing anything.
class MemorySystem final : public zg::platform::System {
public:
    explicit MemorySystem(fs::path base) : base_(std::move(base)) {}
    zg::platform::Paths paths() const override { return {base_ / "data", base_ / "cache", base_ / "library", base_ / "res"}; }
    // The same platform name as in MemoryPlatform's manifest and release reply, and in the release
    // query of curlConfig.
    std::string platformId() const override { return "linux-x64"; }
    std::string deviceName() const override { return "bench"; }
    std::string locale() const override { return "en-US"; }
    std::expected<void, zg::Error> openUrl(const std::string&) const override { return {}; }
    std::expected<std::uint64_t, zg::Error> freeDiskSpace(const fs::path& p) const override {
        // fs::space throws for a path that does not exist, which can happen before an install has
        // made its folders; the base folder stands in for it then.
        return fs::space(fs::exists(p) ? p : base_).available;
    }
    std::expected<void, zg::Error> setLaunchAtLogin(bool) const override { return {}; }
    std::uint64_t memoryUsage() const override { return 0; }

private:
    fs::path base_;
};

// One game of `files` files of `perFile` bytes, served from memory.
class MemoryPlatform final : public zg::platform::HttpTransport {
public:
    // Builds the whole game up front: random chunks keyed by their SHA-256, a manifest that lists
    // them, and a signature over that manifest. The fixed seed gives the same content in every
    // run, while the signing key is new each time. Generating here keeps this cost out of the
    // timed loops.
    MemoryPlatform(std::size_t files, std::size_t perFile) {
        std::mt19937_64 random(7);
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t f = 0; f < files; ++f) {
            zg::Sha256 whole;
            nlohmann::json chunks = nlohmann::json::array();
            // The last piece of a file may be short: a file of 10 MiB gives pieces of 4, 4 and 2
            // MiB.
            for (std::size_t at = 0; at < perFile; at += kChunk) {
                std::string piece(std::min(kChunk, perFile - at), '\0');
                // Fills eight bytes per random number. If the size is not a multiple of 8, the
                // last bytes keep the zero they were created with.
                for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) {
                    const auto v = random();
                    std::memcpy(piece.data() + i, &v, 8);
                }
                // The file's hash is fed piece by piece while each piece also gets a hash of its
                // own, as the manifest carries both. This must come before the piece is moved into
                // the map.
                whole.update(piece.data(), piece.size());
                const std::string hash = zg::sha256Hex(piece);
                chunks.push_back({{"sha256", hash}, {"size", piece.size()}});
                chunks_[hash] = std::move(piece);
            }
            list.push_back({{"path", "data/file" + std::to_string(f) + ".bin"}, {"sha256", zg::toHex(whole.final())},
                            {"size", perFile}, {"chunks", chunks}});
        }
        // The text is dumped once and kept, because the signature covers these exact bytes. send()
        // encodes the same string, so it never depends on a second dump giving identical text.
        document_ = nlohmann::json{{"format", 1}, {"game_id", "bench"}, {"build_id", "b1"}, {"version", "1"},
                                   {"platform", "linux-x64"}, {"executable", "data/file0.bin"}, {"working_dir", ""},
                                   {"args", nlohmann::json::array()}, {"total_size", files * perFile},
                                   {"chunk_size", kChunk}, {"files", list}}
                        .dump();
        key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        // An Ed25519 raw public key has 32 bytes and a signature 64. The length is passed in as
        // the room available and is set to the size written, hence the second assignment before
        // signing.
        size_t len = 32;
        // Must equal the key_id that send() puts beside the signature, since that is how the reply
        // names this key.
        trusted_.keyId = "k";
        EVP_PKEY_get_raw_public_key(key_.get(), trusted_.publicKey.data(), &len);
        signature_.resize(64);
        len = 64;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Ed25519 takes no separate digest, so the digest argument is null and the message is
        // signed in one call rather than through updates.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), signature_.data(), &len, reinterpret_cast<const unsigned char*>(document_.data()),
                       document_.size());
    }
    zg::services::TrustedKey trusted() const { return trusted_; }

    // Answers three kinds of request by path: chunk content, the current release, and for anything
    // else the signed manifest. It only reads members that are fixed after construction, so
    // parallel connections can call it without a lock.
    zg::Result<zg::platform::HttpResponse> send(const zg::platform::HttpRequest& request) override {
        zg::platform::HttpResponse r;
        r.status = 200;
        const auto at = request.url.find("/v1/");
        // Adding 3 skips "/v1" but keeps the slash after it, so the paths compared below start
        // with a slash.
        const std::string path = request.url.substr(at + 3);
        if (path.starts_with("/content/chunks/")) {
            // The prefix "/content/chunks/" is 16 characters long and a SHA-256 in hex is 64, so a
            // query string after the hash is ignored. An unknown hash makes at() throw.
            std::string hash = path.substr(16, 64);
            const std::string& body = chunks_.at(hash);
            if (!request.onHeaders(200, r.headers)) return r;
            // Hands the body over in slices of at most 64 KiB, as a network would, so a full 4 MiB
            // chunk takes 64 calls. A false return from the receiver ends the transfer as
            // cancelled.
            for (std::size_t i = 0; i < body.size(); i += 65536)
                if (!request.onData(reinterpret_cast<const unsigned char*>(body.data() + i),
                                    std::min<std::size_t>(65536, body.size() - i)))
                    return zg::fail(zg::Error::Kind::Cancelled, "cancelled", "aborted by receiver");
            return r;
        }
        if (path.find("/releases/current") != std::string::npos)
            r.body = nlohmann::json{{"build_id", "b1"}, {"version", "1"}, {"platform", "linux-x64"}}.dump();
        else
            r.body = nlohmann::json{{"manifest", zg::base64Encode(zg::asBytes(document_))},
                                    {"signature", zg::base64Encode(signature_)},
                                    {"key_id", "k"}}
                         .dump();
        return r;
    }

private:
    // Chunk content by lowercase or uppercase hex exactly as sha256Hex writes it, the same string
    // that the manifest lists.
    std::map<std::string, std::string> chunks_;
    std::string document_;
    zg::Bytes signature_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    zg::services::TrustedKey trusted_;
};

class BenchTokens final : public zg::services::TokenSource {
public:
    std::string accessToken() const override { return "bench"; }
    zg::Result<std::string> refreshAccessToken() override { return std::string("bench"); }
};

// The client with a signed-in token source for the life of one benchmark.
struct SignedInClient {
    // Declared before the client, so it is destroyed after it. The client holds a plain pointer to
    // this member, which the destructor clears first.
    BenchTokens tokens;
    zg::services::ApiClient api;
    explicit SignedInClient(zg::platform::HttpTransport& transport) : api(transport, {}) { api.setTokenSource(&tokens); }
    ~SignedInClient() { api.setTokenSource(nullptr); }
};

// Ties the global thread pools to a scope. Benchmarks declare it first, so it is destroyed last,
// after the objects declared below it that may still use the pools.
struct Pools {
    Pools() { zg::initThreadPools(4, 1); }
    ~Pools() { zg::shutdownThreadPools(); }
};

// Plays the main thread as the launcher's loop does: asleep until a task is posted (or a while
// has passed), so that the waiting itself is not what the install's CPU time measures.
template <class Done>
void pump(Done done) {
    // The callback may run on any posting thread, so the flag is guarded by the mutex. The flag,
    // not the notification, is what carries the news: a post that arrives between drain() and the
    // wait leaves it set, and the wait returns at once.
    std::mutex lock;
    std::condition_variable posted;
    bool woken = false;
    zg::mainQueue().setWakeCallback([&] {
        {
            std::lock_guard held(lock);
            woken = true;
        }
        posted.notify_one();
    });
    // The condition is tested on this thread between drains. The 20 ms limit bounds the delay when
    // it becomes true without a task being posted.
    while (!done()) {
        zg::mainQueue().drain();
        std::unique_lock held(lock);
        posted.wait_for(held, std::chrono::milliseconds(20), [&] { return woken; });
        woken = false;
    }
    // The callback refers to locals of this function, so it is removed before they go out of
    // scope. The last drain runs tasks that were posted after the loop's final one.
    zg::mainQueue().setWakeCallback({});
    zg::mainQueue().drain();
}

// The name depends on the process id alone, so a second call in the same process empties and
// returns the same folder. Only one benchmark may use it at a time.
fs::path freshFolder() {
    fs::path dir = fs::temp_directory_path() / ("zg-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Arguments: build size in MiB, connections. Each iteration installs into an empty folder with a
// new database and manager, so nothing can be reused from the one before. Setup and removal run
// with the timer paused, and CPU time is read just around the install.
void BM_Install(benchmark::State& state) {
    Pools pools;
    const std::size_t mib = static_cast<std::size_t>(state.range(0));
    // Files are 64 MiB each: 256 MiB gives 4 files of 16 chunks, and 512 MiB gives 8 files. A size
    // below 64 MiB would divide to 0, so it becomes a single file of the full size.
    MemoryPlatform platform(mib / 64 ? mib / 64 : 1, (mib << 20) / (mib / 64 ? mib / 64 : 1));
    SignedInClient client(platform);
    auto& api = client.api;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = freshFolder();
        MemorySystem system(dir);
        auto db = std::move(*zg::services::LocalDb::open(dir / "data" / "launcher.db"));
        zg::services::DownloadSettings settings;
        settings.parallelConnections = static_cast<int>(state.range(1));
        auto manager = std::make_unique<zg::services::DownloadManager>(api, *db, system, settings,
                                                                       std::vector{platform.trusted()});
        state.ResumeTiming();
        const double before = cpuSeconds();
        manager->install("bench", "Bench");
        pump([&] {
            auto jobs = manager->jobs();
            // The job list is checked for being empty first, because this may be asked before the
            // install has added its job.
            return !jobs.empty() && zg::services::isFinished(jobs[0].state);
        });
        cpu += cpuSeconds() - before;
        state.PauseTiming();
        // Finished does not mean successful, so the state is compared with Installed. It must be
        // read before the manager is destroyed.
        const bool installed = manager->jobs()[0].state == zg::services::JobState::Installed;
        // The manager goes before its folder is removed, so that it is not still working on files
        // there.
        manager.reset();
        fs::remove_all(dir);
        if (!installed) {
            state.SkipWithError("install failed");
            break;
        }
        state.ResumeTiming();
    }
    const double bytes = static_cast<double>(mib << 20) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Scales by the bytes installed: two iterations of 256 MiB are 0.5 GiB, so 3 CPU seconds in
    // total would be reported as 6 per GiB.
    state.counters["cpu_s_per_GiB"] = cpu / (bytes / (1u << 30));
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_Install)->Args({256, 16})->Args({512, 16})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Verify of an installed game (warm cache) beside sha256sum and beside `xargs -P N openssl dgst`
// with as many processes as verify has threads, over the same files, in one run.
void BM_VerifyAgainstSha256sum(benchmark::State& state) {
    Pools pools;
    const std::size_t mib = static_cast<std::size_t>(state.range(0));
    // With the registered 1024 MiB this makes 16 files of 64 MiB, which gives the parallel runs
    // enough files to share out.
    MemoryPlatform platform(mib / 64, (mib << 20) / (mib / 64));
    SignedInClient client(platform);
    auto& api = client.api;
    const fs::path dir = freshFolder();
    MemorySystem system(dir);
    auto db = std::move(*zg::services::LocalDb::open(dir / "data" / "launcher.db"));
    zg::services::DownloadManager manager(api, *db, system, {}, std::vector{platform.trusted()});
    manager.install("bench", "Bench");
    pump([&] { return zg::services::isFinished(manager.jobs()[0].state); });
    double ours = 0, tool = 0, parallelTool = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Has three layers: empty until the callback has run, then either an error or a bool.
        // pump() waits for the first, and the check after it requires the other two, so both an
        // error and a false answer count as failure.
        std::optional<zg::Result<bool>> result;
        manager.verify("bench", [&](auto r) { result = std::move(r); });
        pump([&] { return result.has_value(); });
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!*result || !**result) state.SkipWithError("verify failed");
        start = std::chrono::steady_clock::now();
        const std::string command = "sha256sum '" + (dir / "library" / "Bench" / "data").string() + "'/* > /dev/null";
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
        tool += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        // Each openssl process gets one file (-n 1), so the work is split by file, with at most
        // verifyThreads() processes at once.
        const std::string parallel = "ls -d '" + (dir / "library" / "Bench" / "data").string() + "'/* | xargs -P " +
                                     std::to_string(zg::services::verifyThreads()) + " -n 1 openssl dgst -sha256 > /dev/null";
        if (std::system(parallel.c_str()) != 0) state.SkipWithError("openssl failed");
        parallelTool += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The hashing limit of every core, measured in the same minute: OpenSSL's own speed test
    // on 1 MiB blocks, one process per core; its last line holds the sum, in bytes a second.
    double limit = 0;
    // Uses the same number of processes as verify has threads, so that the ratio below compares
    // equal parallelism.
    const std::string speed = "openssl speed -multi " + std::to_string(zg::services::verifyThreads()) +
                              " -seconds 1 -bytes 1048576 -evp sha256 -mr 2>/dev/null | tail -n 1";
    if (std::FILE* pipe = ::popen(speed.c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe)) {
            // The wanted figure follows the last colon of the line. Without a pipe, a line or a
            // colon the limit stays 0, and the two counters that depend on it are left out instead
            // of dividing by zero.
            const char* last = std::strrchr(line, ':');
            if (last) limit = std::strtod(last + 1, nullptr);
        }
        ::pclose(pipe);
    }
    const double bytes = static_cast<double>(mib << 20) * static_cast<double>(state.iterations());
    state.counters["verify_MiB_per_s"] = bytes / (1 << 20) / ours;
    state.counters["verify_threads"] = zg::services::verifyThreads();
    if (limit > 0) {
        state.counters["openssl_speed_multi_MiB_per_s"] = limit / (1 << 20);
        // Both sides are in bytes a second, so 1.0 would mean that verify hashes as fast as
        // OpenSSL's own speed test.
        state.counters["verify_vs_openssl_speed"] = bytes / ours / limit;
    }
    state.counters["sha256sum_MiB_per_s"] = bytes / (1 << 20) / tool;
    state.counters["openssl_xargs_MiB_per_s"] = bytes / (1 << 20) / parallelTool;
    fs::remove_all(dir);
}
BENCHMARK(BM_VerifyAgainstSha256sum)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- Over HTTP, against the local platform server in its own process.

extern "C" char** environ;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resolves from the running executable, not from the current directory. Going up twice drops the
// file name and its folder: /b/bench/x with the relative path tools/y gives /b/tools/y.
fs::path besideBench(const fs::path& relative) {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / relative;
}

// zg-platform-server with one large build, started for one benchmark and stopped with it.
struct ServerProcess {
    // Stays -1 unless the spawn succeeded. The destructor depends on this, because kill() with -1
    // would signal every process the user may signal.
    pid_t pid = -1;
    std::string base;
    zg::services::TrustedKey key;
    // Empty on success. The constructor reports failure here rather than by throwing, so the
    // object is complete and its destructor still stops a server that started but did not become
    // usable. Callers must check it before using base or key.
    std::string error;

    ServerProcess(const fs::path& dir, std::size_t mib, std::size_t chunkKiB) {
        const fs::path config = dir / "platform.json";
        const std::string program = besideBench("tools/platform-server/zg-platform-server").string();
        // For 1024 MiB in chunks of 4096 KiB this reads g_skyforge=1024:4096.
        const std::string large = "g_skyforge=" + std::to_string(mib) + ":" + std::to_string(chunkKiB);
        std::vector<std::string> args = {program, "--port", "0", "--write-config", config.string(), "--large-build", large};
        // Points into the strings of args, so it is filled once that vector is complete; adding to
        // args later could move the strings and leave these pointers dangling.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Every request is logged; the log is not what is measured.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number directly instead of setting errno, and the content
        // of pid is unspecified after a failure, which is why it is set back to -1 below.
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid = -1;
            error = "cannot start " + program;
            return;
        }
        // The server writes its configuration once the builds are made and it listens.
        for (int i = 0; i < 1200 && !fs::exists(config); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(config);
        // Parsing with exceptions off yields a discarded value for missing or broken text. That is
        // not an object, so a timeout above ends in the same error as a bad file.
        const auto doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_object()) {
            error = "the server did not start";
            return;
        }
        base = doc.value("api_base", "");
        const auto& trusted = doc["trusted_keys"][0];
        key.keyId = trusted.value("key_id", "");
        const auto raw = zg::base64Decode(trusted.value("public_key_b64", ""));
        // The length is checked because the copy below reads exactly 32 bytes, the size of an
        // Ed25519 public key.
        if (!raw || raw->size() != 32) {
            error = "no trusted key in the server's configuration";
            return;
        }
        std::memcpy(key.publicKey.data(), raw->data(), 32);
    }
    ~ServerProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Waiting after SIGTERM reaps the child, so the server is gone before the next benchmark
        // starts one of its own.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// Holds one token for the whole benchmark. Refreshing returns the same string, so a token that the
// server no longer accepts is not replaced.
class FixedToken final : public zg::services::TokenSource {
public:
    std::string token;
    std::string accessToken() const override { return token; }
    zg::Result<std::string> refreshAccessToken() override { return token; }
};

// Sends a GET, or a POST of JSON when a body is given. A transport error, a status other than 200
// and text that is not JSON all give nullopt, so callers need one check. An empty token sends no
// Authorization header, as sign-in needs.
std::optional<nlohmann::json> getJson(zg::platform::HttpTransport& http, const std::string& url, const std::string& token,
                                      const std::string& body = {}) {
    zg::platform::HttpRequest request;
    request.method = body.empty() ? "GET" : "POST";
    request.url = url;
    request.body = body;
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
    auto response = http.send(request);
    if (!response || response->status != 200) return std::nullopt;
    auto doc = nlohmann::json::parse(response->body, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

// The chunk URLs of the build's manifest, as curl's configuration: one URL and output each.
std::optional<std::string> curlConfig(zg::platform::HttpTransport& http, const std::string& base, const std::string& token) {
    auto release = getJson(http, base + "/v1/games/g_skyforge/releases/current?platform=linux-x64&channel=stable", token);
    if (!release) return std::nullopt;
    auto envelope = getJson(http, base + "/v1/games/g_skyforge/builds/" + release->value("build_id", "") + "/manifest", token);
    if (!envelope) return std::nullopt;
    const auto manifestBytes = zg::base64Decode(envelope->value("manifest", ""));
    if (!manifestBytes) return std::nullopt;
    // The manifest is JSON inside a base64 string of the envelope, so it needs a second parse. Its
    // signature is not checked here, as the text just supplies URLs for curl.
    const auto manifest = nlohmann::json::parse(manifestBytes->begin(), manifestBytes->end(), nullptr, false);
    if (!manifest.is_object()) return std::nullopt;
    std::string out;
    // Writes one entry per chunk of every file: a 1 GiB build has 256 full chunks at 4 MiB and
    // 16384 at 64 KiB. The chunk token goes into the query, so curl needs no header.
    for (const auto& file : manifest["files"])
        for (const auto& chunk : file["chunks"])
            out += "url = \"" + base + envelope->value("chunk_base_url", "/v1/content/chunks") + "/" +
                   chunk.value("sha256", "") + "?t=" + envelope->value("chunk_token", "") + "\"\noutput = \"/dev/null\"\n";
    return out;
}

// Counts children that have ended and been waited for, together with the descendants they waited
// for. The platform server is still running while the tools are measured, so its CPU time does not
// enter their differences.
double childCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What the same bytes cost the command-line tools, in seconds and CPU seconds summed over runs.
struct ToolPeers {
    double curlSeconds = 0, curlCpu = 0, ddSeconds = 0, ddCpu = 0, shaCpu = 0;
    // The sum of fetching, hashing and writing, used as the divisor when an install's CPU time is
    // compared with the tools.
    double cpu() const { return curlCpu + shaCpu + ddCpu; }
};

// The build's chunk URLs through curl, to /dev/null, as many at once as the client's
// connections; then as many bytes written and synced once by dd (the durable-write floor) and
// hashed once by openssl (the check every received byte gets: OpenSSL's SHA-256 uses the CPU's
// SHA instructions as the client's does; sha256sum here does not). An error names the tool.
std::string measureTools(zg::platform::HttpTransport& http, const std::string& base, const std::string& token,
                         const fs::path& work, std::size_t mib, int connections, ToolPeers& peers) {
    const auto config = curlConfig(http, base, token);
    if (!config) return "cannot read the manifest";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete on disk for curl to read.
    std::ofstream(work / "curl.conf") << *config;
    const double ccpu0 = childCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    // With --fail an HTTP error status makes curl exit with an error, so a refused chunk cannot
    // pass as a quick download.
    const std::string curl = "curl -s --fail --parallel --parallel-max " + std::to_string(connections) + " -K '" +
                             (work / "curl.conf").string() + "' 2>/dev/null";
    if (std::system(curl.c_str()) != 0) return "curl failed";
    peers.curlSeconds += seconds(start);
    peers.curlCpu += childCpuSeconds() - ccpu0;

    const double dcpu0 = childCpuSeconds();
    start = std::chrono::steady_clock::now();
    // Blocks of 4 MiB, so 1024 MiB takes a count of 256. conv=fsync makes dd sync before it exits,
    // which puts the flush inside the measured time.
    const std::string dd = "dd if=/dev/zero of='" + (work / "dd.bin").string() + "' bs=4M count=" +
                           std::to_string(mib / 4) + " conv=fsync status=none";
    if (std::system(dd.c_str()) != 0) return "dd failed";
    peers.ddSeconds += seconds(start);
    peers.ddCpu += childCpuSeconds() - dcpu0;
    const double scpu0 = childCpuSeconds();
    // Hashes the file that dd has just written, so it must run before the file is removed. Only
    // its CPU time is kept.
    const std::string sha = "openssl dgst -sha256 '" + (work / "dd.bin").string() + "' > /dev/null";
    if (std::system(sha.c_str()) != 0) return "openssl dgst failed";
    peers.shaCpu += childCpuSeconds() - scpu0;
    fs::remove(work / "dd.bin");
    return {};
}

// Dividing by the number of runs gives figures per GiB because both callers transfer exactly 1024
// MiB in each run. Another build size would need scaling here.
void reportTools(benchmark::State& state, const ToolPeers& peers, double runs) {
    state.counters["curl_s_per_GiB"] = peers.curlSeconds / runs;
    state.counters["curl_cpu_s_per_GiB"] = peers.curlCpu / runs;
    state.counters["dd_fsync_s_per_GiB"] = peers.ddSeconds / runs;
    state.counters["dd_cpu_s_per_GiB"] = peers.ddCpu / runs;
    state.counters["sha256_cpu_s_per_GiB"] = peers.shaCpu / runs;
}

// Returns an empty string for any failure, including a reply without a token, and callers treat
// that as a failed sign-in.
std::string signIn(zg::platform::HttpTransport& http, const std::string& base) {
    const auto login = getJson(http, base + "/v1/auth/login", "",
                               nlohmann::json{{"login", "demo@zenvar.test"}, {"password", "zenvar-demo"}}.dump());
    return login ? login->value("access_token", "") : std::string();
}

// Arguments: chunk size in KiB, connections. One install of a 1 GiB build per iteration.
void BM_InstallOverHttp(benchmark::State& state) {
    constexpr std::size_t kMiB = 1024;
    const std::size_t chunkKiB = static_cast<std::size_t>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    Pools pools;
    const fs::path work = freshFolder();
    // One server with one build serves all iterations and the tools. It writes its configuration
    // into the work folder, so that folder must exist before and stay until the end.
    ServerProcess server(work, kMiB, chunkKiB);
    if (!server.error.empty()) return state.SkipWithError(server.error.c_str());
    auto http = zg::platform::desktop::makeHttpTransport("zg-bench");
    FixedToken tokens;
    tokens.token = signIn(*http, server.base);
    if (tokens.token.empty()) return state.SkipWithError("sign-in failed");
    zg::services::ApiConfig apiConfig;
    apiConfig.baseUrl = server.base;
    zg::services::ApiClient api(*http, apiConfig);
    api.setTokenSource(&tokens);
    double installSeconds = 0, installCpu = 0;
    ToolPeers peers;
    // A subfolder of its own, so it can be emptied for every iteration without touching the
    // server's configuration beside it.
    const fs::path dir = work / "client";
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        MemorySystem system(dir);
        auto db = std::move(*zg::services::LocalDb::open(dir / "data" / "launcher.db"));
        zg::services::DownloadSettings settings;
        settings.parallelConnections = connections;
        // The client is given the key that the server wrote to its configuration, which lets it
        // check the signature of the manifest it downloads.
        auto manager = std::make_unique<zg::services::DownloadManager>(api, *db, system, settings, std::vector{server.key});
        const double cpu0 = cpuSeconds();
        auto start = std::chrono::steady_clock::now();
        manager->install("g_skyforge", "Skyforge");
        pump([&] {
            auto jobs = manager->jobs();
            return !jobs.empty() && zg::services::isFinished(jobs[0].state);
        });
        installSeconds += seconds(start);
        installCpu += cpuSeconds() - cpu0;
        const bool installed = manager->jobs()[0].state == zg::services::JobState::Installed;
        // The manager refers to the database, so it is destroyed first; then the database is
        // closed, and its folder is removed last.
        manager.reset();
        db.reset();
        fs::remove_all(dir);
        if (!installed) return state.SkipWithError("install failed");
        // The tools run after the install, with the same server, token and number of connections,
        // and outside the interval measured for the client.
        if (const auto failed = measureTools(*http, server.base, tokens.token, work, kMiB, connections, peers);
            !failed.empty())
            return state.SkipWithError(failed.c_str());
    }
    api.setTokenSource(nullptr);
    const double runs = static_cast<double>(state.iterations());
    state.counters["install_s_per_GiB"] = installSeconds / runs;
    state.counters["install_cpu_s_per_GiB"] = installCpu / runs;
    reportTools(state, peers, runs);
    // The peer of the install's CPU: fetching, hashing and durably writing the same bytes.
    state.counters["install_cpu_vs_tools"] = installCpu / peers.cpu();
    state.counters["install_cpu_vs_curl"] = installCpu / peers.curlCpu;
    state.counters["client_peak_MiB"] = peakMiB();
    fs::remove_all(work);
}
BENCHMARK(BM_InstallOverHttp)->Args({4096, 6})->Args({64, 6})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The install with the window open: the real launcher, on the display the benchmark runs on
// (run it under xvfb-run), signs in, opens the game's page, presses Install and measures its own
// CPU time for 12 s (the UI script's `measure`), in which the 1 GiB build in 4 MiB chunks must
// be installed. Then the tools, in the same run, on the same server. ZG_BENCH_LAUNCHER names
// another build of the launcher to compare.
void BM_InstallWithWindowOpen(benchmark::State& state) {
    constexpr std::size_t kMiB = 1024;
    constexpr int kConnections = 6;
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no display (run under xvfb-run)");
    const fs::path work = freshFolder();
    ServerProcess server(work, kMiB, 4096);
    if (!server.error.empty()) return state.SkipWithError(server.error.c_str());
    auto http = zg::platform::desktop::makeHttpTransport("zg-bench");
    const std::string token = signIn(*http, server.base);
    if (token.empty()) return state.SkipWithError("sign-in failed");
    const fs::path script = work / "install.txt";
    // The script waits for a text before each step that depends on it. Its last line needs Play to
    // appear, so a run in which the install does not get that far does not count as a success.
    std::ofstream(script) << "wait-for Demo Player\nroute game:g_skyforge\nwait-for Skyforge Rising\npress Install\n"
                             "measure 12\nwait-for Play\n";
    const char* other = std::getenv("ZG_BENCH_LAUNCHER");
    // An empty variable counts as unset, and the path compiled in as ZG_LAUNCHER is used.
    const std::string launcher = other && *other ? other : ZG_LAUNCHER;
    double cpu = 0, frames = 0;
    ToolPeers peers;
    for (auto _ : state) {
        fs::remove_all(work / "profile");
        std::vector<std::string> args = {launcher,        "--profile", (work / "profile").string(), "--config",
                                         (work / "platform.json").string(), "--api", server.base, "--ui-script",
                                         script.string(), "--sign-in", "demo@zenvar.test"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"ZG_SIGNIN_PASSWORD=zenvar-demo", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        // Copies the inherited environment but leaves out its session bus address, because the
        // list already has a replacement and a second entry with the same name would make the
        // result ambiguous.
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) env.emplace_back(*e);
        // Built in a separate loop after env is complete, for the same reason as argv: growing the
        // vector would move the strings these pointers refer to.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const fs::path output = work / "launcher.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to a file rather than a pipe, so the launcher cannot block on a full pipe
        // while this process waits for it to exit. O_TRUNC drops the text of the previous
        // iteration.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return state.SkipWithError("cannot start the launcher");
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(output);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        double elapsed = 0, fps = 0, percent = 0;
        unsigned long long drawn = 0;
        // Success needs a normal exit with status 0 and a measure line from which all 4 numbers
        // can be read. Otherwise the launcher's whole output becomes part of the error message.
        const auto at = text.find("measure:");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos ||
            std::sscanf(text.c_str() + at, "measure: %lf s, frames %llu (%lf fps), cpu %lf%%", &elapsed, &drawn, &fps,
                        &percent) != 4)
            return state.SkipWithError(("the launcher's script failed: " + text).c_str());
        // Turns a percentage over an interval into CPU seconds: 12 s at 50 % is 6 s.
        cpu += elapsed * percent / 100.0;
        frames += static_cast<double>(drawn);
        if (const auto failed = measureTools(*http, server.base, token, work, kMiB, kConnections, peers); !failed.empty())
            return state.SkipWithError(failed.c_str());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["window_cpu_s"] = cpu / runs;
    state.counters["window_frames"] = frames / runs;
    reportTools(state, peers, runs);
    // Compares CPU seconds of the whole measured window, drawing included, with those the tools
    // spent on the same amount of data.
    state.counters["window_cpu_vs_tools"] = cpu / peers.cpu();
    fs::remove_all(work);
}
BENCHMARK(BM_InstallWithWindowOpen)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

} // namespace
