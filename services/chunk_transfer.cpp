#include "core/encoding.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/sha256.h"
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/library_files.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kSlice = 16384;

Error io(std::string message) { return Error(Error::Kind::Io, "io_error", std::move(message)); }

void takeBack(std::atomic<std::int64_t>& counter, std::int64_t amount) {
    const std::int64_t current = counter.load();
    counter.fetch_sub(std::min(amount, std::max<std::int64_t>(current, 0)));
}

struct File {
    std::FILE* f = nullptr;
    ~File() { close(); }
    bool open(const fs::path& path, const char* mode) {
        close();
        f = std::fopen(path.c_str(), mode);
        return f != nullptr;
    }
    void close() {
        if (f) std::fclose(f);
        f = nullptr;
    }
};

} // namespace

bool DownloadManager::Impl::waitForRetry(Ctx& ctx, int milliseconds) {
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(static_cast<std::int64_t>(milliseconds * 1000.0 * retryDelayScale));
    wake.wait_until(lock, deadline, [&] { return ctx.cancel.cancelled(); });
    return !ctx.cancel.cancelled();
}

Result<void> DownloadManager::Impl::downloadAll(Ctx& ctx, const std::vector<ManifestChunk>& plan) {
    if (plan.empty()) return {};
    Job& job = *ctx.job;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(ctx.parallel, 1)), plan.size());
    std::atomic<std::size_t> nextIndex{0};
    std::mutex errorLock;
    std::optional<Error> firstError;
    std::mutex samplerLock;
    std::condition_variable samplerSignal;
    std::atomic<int> running{static_cast<int>(n)};

    auto chunkLoop = [&] {
        for (;;) {
            const std::size_t i = nextIndex.fetch_add(1);
            if (i >= plan.size() || ctx.cancel.cancelled()) break;
            auto r = downloadChunk(ctx, plan[i]);
            if (r) continue;
            if (r.error().kind != Error::Kind::Cancelled) {
                {
                    std::lock_guard lock(errorLock);
                    if (!firstError) firstError = r.error();
                }
                ctx.cancel.cancel();
                limiter.wakeAll();
                wake.notify_all();
            }
            break;
        }
        std::lock_guard lock(samplerLock);
        if (--running == 0) samplerSignal.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (std::size_t t = 0; t < n; ++t) threads.emplace_back(chunkLoop);

    std::int64_t lastBytes = job.bytesReceived.load();
    auto lastTime = std::chrono::steady_clock::now();
    double speed = 0;
    for (;;) {
        {
            std::unique_lock lock(samplerLock);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            samplerSignal.wait_until(lock, deadline, [&] { return running.load() == 0; });
            if (running.load() == 0) break;
        }
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - lastTime).count();
        const std::int64_t bytes = job.bytesReceived.load();
        const double sample = (dt > 0 && bytes > lastBytes) ? static_cast<double>(bytes - lastBytes) / dt : 0.0;
        speed = speed == 0 ? sample : 0.7 * speed + 0.3 * sample;
        {
            std::lock_guard lock(mutex);
            const std::int64_t total = job.bytesToFetch.load();
            job.snapshot.bytesDone = std::min(total, bytes);
            job.snapshot.bytesTotal = total;
            job.snapshot.speed = speed;
            job.snapshot.secondsLeft =
                speed > 1.0 ? static_cast<std::int64_t>(static_cast<double>(total - job.snapshot.bytesDone) / speed) : -1;
        }
        mainQueue().post([] {});
        lastBytes = bytes;
        lastTime = now;
    }
    for (auto& t : threads) t.join();
    {
        std::lock_guard lock(mutex);
        job.snapshot.bytesDone = std::min(job.bytesReceived.load(), job.bytesToFetch.load());
    }
    if (firstError) return std::unexpected(*firstError);
    if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());
    return {};
}

Result<void> DownloadManager::Impl::downloadChunk(Ctx& ctx, const ManifestChunk& chunk) {
    Job& job = *ctx.job;
    const fs::path cachePath = ctx.chunkDir / chunk.sha256;
    const fs::path partPath = ctx.chunkDir / (chunk.sha256 + ".part");
    const auto chunkSize = static_cast<std::int64_t>(chunk.size);
    std::error_code ec;
    if (fs::exists(cachePath, ec)) {
        auto hash = sha256File(cachePath, ctx.cancel);
        if (!hash) return std::unexpected(hash.error());
        if (*hash == chunk.sha256) return {};
        fs::remove(cachePath, ec);
    }

    int renewals = 0;
    int mismatches = 0;
    for (int attempt = 0;;) {
        if (attempt >= 5)
            return std::unexpected(Error(Error::Kind::Network, "download_failed", "chunk download failed repeatedly"));
        if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());
        auto nextAttempt = [&] { ++attempt; };

        std::int64_t have = 0;
        {
            const auto size = fs::file_size(partPath, ec);
            if (!ec) have = static_cast<std::int64_t>(size);
        }
        if (have > chunkSize) {
            fs::remove(partPath, ec);
            takeBack(job.bytesReceived, chunkSize);
            have = 0;
        }
        Sha256 hash;
        if (have > 0) {
            File in;
            if (!in.open(partPath, "rb")) return std::unexpected(io("cannot read partial chunk"));
            std::vector<unsigned char> buffer(65536);
            std::int64_t left = have;
            while (left > 0) {
                const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, 65536));
                const std::size_t got = std::fread(buffer.data(), 1, want, in.f);
                if (got == 0) return std::unexpected(io("cannot read partial chunk"));
                hash.update(buffer.data(), got);
                left -= static_cast<std::int64_t>(got);
            }
        }
        std::int64_t written = have;
        bool verify = written >= chunkSize;
        if (!verify) {
            File out;
            if (!out.open(partPath, "ab")) return std::unexpected(io("cannot write chunk cache"));
            bool overrun = false, restart = false, writeFailure = false;

            platform::HttpRequest request;
            request.method = "GET";
            std::uint64_t generation;
            {
                std::lock_guard lock(ctx.mutex);
                generation = ctx.credentialGeneration;
                request.url = ctx.chunkBaseUrl + "/" + chunk.sha256;
                if (!ctx.chunkToken.empty()) request.url += "?t=" + urlEncode(ctx.chunkToken);
            }
            if (have > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
            request.timeoutMs = 30000;
            request.maxResponseBytes = chunk.size + 65536;
            request.cancel = ctx.cancel;
            request.onHeaders = [&](int status, const platform::HttpHeaderMap& headers) {
                if (status == 206) {
                    const std::string prefix = "bytes " + std::to_string(have) + "-";
                    const auto it = headers.find("content-range");
                    if (have > 0 && it != headers.end() && it->second.starts_with(prefix)) {
                        restart = false;
                        return true;
                    }
                    restart = true;
                    return false;
                }
                if (status == 200) {
                    if (have > 0) {
                        out.close();
                        takeBack(job.bytesReceived, have);
                        hash = Sha256();
                        written = 0;
                        have = 0;
                        if (!out.open(partPath, "wb")) return false;
                    }
                    return out.f != nullptr;
                }
                return false;
            };
            request.onData = [&](const unsigned char* data, std::size_t size) {
                if (written + static_cast<std::int64_t>(size) > chunkSize) {
                    overrun = true;
                    return false;
                }
                // The limit is taken in slices so threads share it finely; the bytes go out in
                // the transport's own pieces, one write each.
                for (std::size_t at = 0; at < size; at += kSlice)
                    if (!limiter.acquire(std::min(kSlice, size - at), ctx.cancel)) return false;
                if (std::fwrite(data, 1, size, out.f) != size || std::fflush(out.f) != 0) {
                    writeFailure = true;
                    return false;
                }
                hash.update(data, size);
                written += static_cast<std::int64_t>(size);
                job.bytesReceived.fetch_add(static_cast<std::int64_t>(size));
                return true;
            };
            auto response = api.send(std::move(request));
            out.close();

            if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());
            if (writeFailure) return std::unexpected(io("cannot write chunk cache (disk full?)"));
            if (overrun) {
                fs::remove(partPath, ec);
                takeBack(job.bytesReceived, written);
                if (++mismatches >= 2)
                    return std::unexpected(
                        Error(Error::Kind::Integrity, "chunk_mismatch", "server sent more data than expected"));
                nextAttempt();
                continue;
            }
            if (!response) {
                const Error& e = response.error();
                if (e.kind != Error::Kind::Network) return std::unexpected(e);
                log(LogLevel::Warn, "downloads", "chunk %.12s: %s (attempt %d, resuming at %llu)", chunk.sha256.c_str(),
                    e.code.c_str(), attempt + 1, static_cast<unsigned long long>(written));
                if (!waitForRetry(ctx, 250 << attempt)) return std::unexpected(cancelledError());
                nextAttempt();
                continue;
            }
            const int status = response->status;
            if (status == 401 || status == 403) {
                if (++renewals >= 3) return std::unexpected(ApiClient::errorFromResponse(status, response->body));
                std::lock_guard lock(ctx.mutex);
                if (ctx.credentialGeneration == generation) {
                    auto envelope = fetchManifestEnvelope(api, job.gameId, ctx.manifest.build_id);
                    if (!envelope) return std::unexpected(envelope.error());
                    ctx.chunkBaseUrl = makeChunkBaseUrl(*envelope);
                    ctx.chunkToken = envelope->chunk_token;
                    ++ctx.credentialGeneration;
                }
                continue;
            }
            if (status == 416 || restart) {
                fs::remove(partPath, ec);
                takeBack(job.bytesReceived, written);
                nextAttempt();
                continue;
            }
            if (status == 200 || status == 206) {
                if (written < chunkSize) {
                    nextAttempt();
                    continue;
                }
                verify = true;
            } else {
                Error e = ApiClient::errorFromResponse(status, response->body);
                const bool retry = e.kind == Error::Kind::Network ||
                                   (e.kind == Error::Kind::Server && (status == 429 || status >= 500));
                if (retry) {
                    if (!waitForRetry(ctx, 500 << attempt)) return std::unexpected(cancelledError());
                    nextAttempt();
                    continue;
                }
                if (status == 404)
                    return std::unexpected(Error(Error::Kind::Integrity, "chunk_missing",
                                                 "a required chunk is not available on the server", 404));
                return std::unexpected(e);
            }
        }
        if (verify) {
            if (toHex(hash.final()) != chunk.sha256) {
                fs::remove(partPath, ec);
                takeBack(job.bytesReceived, chunkSize);
                log(LogLevel::Warn, "downloads", "chunk %.12s failed verification", chunk.sha256.c_str());
                if (++mismatches >= 2)
                    return std::unexpected(
                        Error(Error::Kind::Integrity, "chunk_mismatch", "downloaded data failed SHA-256 verification"));
                nextAttempt();
                continue;
            }
            fs::rename(partPath, cachePath, ec);
            if (ec) return std::unexpected(ioError("store chunk", ec));
            return {};
        }
    }
}

} // namespace zg::services
