/*
 * Fetches the chunks of a plan with several threads and writes each one into the staged build.
 * downloadAll starts the threads, which draw chunks from a shared index, while the calling thread
 * samples progress and saves the staged state. downloadChunk hashes what is left from before,
 * requests the rest and completes the piece once the SHA-256 matches. The threads share the job's
 * byte counter, the limiter and the credentials in ctx, which ctx.mutex guards. The first real
 * error cancels ctx, so the other threads stop too.
 */
#include "core/encoding.h"
#include "core/log.h"
#include "core/sha256.h"
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/detail/positioned_io.h"
#include "services/detail/retry_pace.h"
#include "services/library_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kSlice = 16384;

Error io(std::string message) { return Error(Error::Kind::Io, "io_error", std::move(message)); }

// Caps the amount at what the counter held when read: with 500 counted, taking back 800 subtracts
// 500.
void takeBack(std::atomic<std::int64_t>& counter, std::int64_t amount) {
    const std::int64_t current = counter.load();
    counter.fetch_sub(std::min(amount, std::max<std::int64_t>(current, 0)));
}

// Large enough that the disk sees few, long writes; small beside a chunk thread's stack of work.
constexpr std::size_t kWriteBlock = 1 << 20;

} // namespace

// Returns false if the download was cancelled. The sleep is on wake, which downloadAll signals
// after a failure has cancelled ctx, so the other threads need not sit out their delays.
bool DownloadManager::Impl::waitForRetry(Ctx& ctx, int milliseconds) {
    std::unique_lock lock(mutex);
    const auto paced = static_cast<double>(detail::retryPace().wait(std::chrono::milliseconds(milliseconds)).count());
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(static_cast<std::int64_t>(paced * retryDelayScale));
    wake.wait_until(lock, deadline, [&] { return ctx.cancel.cancelled(); });
    return !ctx.cancel.cancelled();
}

Result<void> DownloadManager::Impl::downloadAll(Ctx& ctx, const std::vector<ManifestChunk>& plan) {
    if (plan.empty()) return {};
    Job& job = *ctx.job;
    // At least one thread, and no more than there are chunks: parallel 8 with 3 chunks gives 3.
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
            // Cancelled is not kept as the error, since it is what the other threads return once
            // the first failure has cancelled ctx. Threads sleeping in the limiter or before a
            // retry are woken to notice it.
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
        // Counted down under samplerLock, so the last thread's signal cannot fall between the
        // sampler's check and its sleep.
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
        // The first sample counts whole, later ones three tenths: from 1000000 bytes/s, a sample
        // of 2000000 gives 1300000. A sample is 0 when the counter stood still or fell because a
        // chunk started over.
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
        // Progress survives a crash: a restart fetches only what is not in place yet.
        if (ctx.staged) ctx.staged->save();
        lastBytes = bytes;
        lastTime = now;
    }
    // The threads use this function's locals by reference, so they must end before it returns.
    for (auto& t : threads) t.join();
    if (ctx.staged) ctx.staged->save();
    {
        std::lock_guard lock(mutex);
        job.snapshot.bytesDone = std::min(job.bytesReceived.load(), job.bytesToFetch.load());
    }
    // Asked first, because a failure also cancels ctx and would otherwise be reported as a
    // cancellation.
    if (firstError) return std::unexpected(*firstError);
    if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());
    return {};
}

// written counts the chunk's bytes that are hashed and accepted; the last held of them still wait
// in block. Each turn of the loop makes at most one chunk request and goes on from written. A
// piece that is already done counts as success.
Result<void> DownloadManager::Impl::downloadChunk(Ctx& ctx, const ManifestChunk& chunk) {
    Job& job = *ctx.job;
    if (!ctx.staged) return std::unexpected(io("no staged build to write to"));
    detail::StagedBuild& staged = *ctx.staged;
    const detail::StagedBuild::Piece* piece = staged.find(chunk.sha256);
    // A chunk no staged file needs has nowhere to go.
    if (!piece || piece->places.empty() || staged.isDone(*piece)) return {};
    const auto chunkSize = static_cast<std::int64_t>(chunk.size);
    const std::uint64_t base = piece->places.front().offset;
    const detail::StagedBuild::OpenFile out = staged.openPlace(piece->places.front());
    if (out.fd() < 0) return std::unexpected(io("cannot write staged file"));

    // What an earlier attempt or run left at the chunk's place is hashed once; later attempts
    // go on from what this call holds.
    std::int64_t written = static_cast<std::int64_t>(std::min<std::uint64_t>(staged.partialBytes(*piece), chunk.size));
    Sha256 hash;
    // The hash has to run from the chunk's first byte, so kept bytes are read back before new ones
    // are added.
    if (written > 0) {
        std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(written, 1 << 20)));
        for (std::int64_t at = 0; at < written;) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(written - at, buffer.size()));
            if (!detail::preadAll(out.fd(), buffer.data(), want, base + static_cast<std::uint64_t>(at),
                                  staged.pathOf(piece->places.front())))
                return std::unexpected(io("cannot read partial chunk"));
            hash.update(buffer.data(), want);
            at += static_cast<std::int64_t>(want);
        }
    }
    // The counter, the hash, written and the staged partial count describe the same bytes and must
    // be reset together.
    auto startOver = [&] {
        takeBack(job.bytesReceived, written);
        hash = Sha256();
        written = 0;
        staged.setPartial(*piece, 0);
    };
    // Received bytes are gathered into large writes; a piece that is a whole block, or the
    // whole rest of the chunk, goes straight from the receive buffer.
    const auto blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, kWriteBlock));
    std::unique_ptr<unsigned char[]> block;
    std::size_t held = 0;
    bool writeFailure = false;
    // Writes the held bytes at the end of what written covers, so written must already include
    // them: base 4096 with written and held both 1048576 writes at 4096. held is emptied even on
    // failure; writeFailure carries the result to the code after the request.
    auto flush = [&] {
        if (held == 0) return true;
        const std::uint64_t at = base + static_cast<std::uint64_t>(written) - held;
        const bool ok = staged.write(piece->places.front(), out.fd(), block.get(), held, at);
        held = 0;
        if (!ok) writeFailure = true;
        return ok;
    };

    // Refusals, bad data and failed attempts are limited separately: the third refusal, the second
    // mismatch or the fifth failed attempt ends the chunk.
    int renewals = 0;
    int mismatches = 0;
    // Why the last attempt that waited failed: the player is told it when the attempts run out,
    // so a network gone or a server down is named as what stopped the install.
    std::string lastFailure;
    for (int attempt = 0;;) {
        if (attempt >= 5)
            return std::unexpected(Error(Error::Kind::Network, "download_failed",
                                         lastFailure.empty() ? std::string("chunk download failed repeatedly")
                                                             : "chunk download failed repeatedly: " + lastFailure));
        if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());
        auto nextAttempt = [&] { ++attempt; };

        const std::int64_t have = written;
        // A chunk already complete on disk goes straight to the hash check without a request.
        bool verify = written >= chunkSize;
        if (!verify) {
            bool overrun = false, restart = false;

            platform::HttpRequest request;
            request.method = "GET";
            std::uint64_t generation;
            {
                // URL, token and generation are read together, so a refusal can be matched to the
                // credentials this request used.
                std::lock_guard lock(ctx.mutex);
                generation = ctx.credentialGeneration;
                request.url = ctx.chunkBaseUrl + "/" + chunk.sha256;
                if (!ctx.chunkToken.empty()) request.url += "?t=" + urlEncode(ctx.chunkToken);
            }
            if (have > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
            request.timeoutMs = 30000;
            request.maxResponseBytes = chunk.size + 65536;
            request.cancel = ctx.cancel;
            // Accepts a body only if it begins at the byte wanted next. A 206 must start at have;
            // the dash ending the prefix keeps 100 from matching 1000. A 200 brings the whole
            // chunk, so earlier bytes are dropped first.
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
                    if (written > 0) startOver();
                    return true;
                }
                return false;
            };
            request.onData = [&](const unsigned char* data, std::size_t size) {
                // Checked before hashing or writing, so excess data cannot reach the bytes after
                // the chunk in the staged file.
                if (written + static_cast<std::int64_t>(size) > chunkSize) {
                    overrun = true;
                    return false;
                }
                // The limit is taken in slices so threads share it finely.
                for (std::size_t at = 0; at < size; at += kSlice)
                    if (!limiter.acquire(std::min(kSlice, size - at), ctx.cancel)) return false;
                hash.update(data, size);
                // With bytes still held, a direct write would advance written and make flush
                // compute the wrong place for them.
                if (held == 0 && (size >= blockSize || written + static_cast<std::int64_t>(size) == chunkSize)) {
                    if (!staged.write(piece->places.front(), out.fd(), data, size, base + static_cast<std::uint64_t>(written))) {
                        writeFailure = true;
                        return false;
                    }
                    written += static_cast<std::int64_t>(size);
                    job.bytesReceived.fetch_add(static_cast<std::int64_t>(size));
                    return true;
                }
                if (!block) block.reset(new unsigned char[blockSize]);
                // One piece may finish a block and start the next: with 1040000 of 1048576 held, a
                // piece of 16384 puts in 8576, flushes, and leaves 7808 held.
                for (std::size_t at = 0; at < size;) {
                    const std::size_t n = std::min(size - at, blockSize - held);
                    std::memcpy(block.get() + held, data + at, n);
                    held += n;
                    at += n;
                    written += static_cast<std::int64_t>(n);
                    if (held == blockSize && !flush()) return false;
                }
                job.bytesReceived.fetch_add(static_cast<std::int64_t>(size));
                return true;
            };
            auto response = api.send(std::move(request));
            // The tail must be on disk before setPartial records it, or a later run would count
            // bytes that were not written.
            flush();
            if (writeFailure) {
                startOver();
                return std::unexpected(io("cannot write staged file (disk full?)"));
            }
            staged.setPartial(*piece, static_cast<std::uint64_t>(written));
            if (ctx.cancel.cancelled()) return std::unexpected(cancelledError());
            if (overrun) {
                startOver();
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
                lastFailure = e.message;
                // The delay doubles from 250 ms, before pacing and scaling: 250, 500, 1000. The
                // bytes received stay, and the next request resumes after them.
                if (!waitForRetry(ctx, 250 << attempt)) return std::unexpected(cancelledError());
                nextAttempt();
                continue;
            }
            const int status = response->status;
            if (status == 401 || status == 403) {
                if (++renewals >= 3) return std::unexpected(ApiClient::errorFromResponse(status, response->body));
                // One thread renews for the rest, which wait on ctx.mutex, find a newer generation
                // and simply ask again. If four are refused at generation 3, the first raises it
                // to 4 and the others skip the fetch. This path uses up no attempt; renewals
                // bounds it instead.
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
                startOver();
                nextAttempt();
                continue;
            }
            if (status == 200 || status == 206) {
                // The body ended early; the next turn asks for the rest without a delay.
                if (written < chunkSize) {
                    nextAttempt();
                    continue;
                }
                verify = true;
            } else {
                Error e = ApiClient::errorFromResponse(status, response->body);
                // A network error, 429 or 5xx may pass, so it waits and tries again; other
                // statuses end the chunk.
                const bool retry = e.kind == Error::Kind::Network ||
                                   (e.kind == Error::Kind::Server && (status == 429 || status >= 500));
                if (retry) {
                    lastFailure = e.message;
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
            // The hash also covers bytes kept from earlier runs, so a mismatch does not tell which
            // part is bad and the whole chunk is fetched anew.
            if (toHex(hash.final()) != chunk.sha256) {
                startOver();
                log(LogLevel::Warn, "downloads", "chunk %.12s failed verification", chunk.sha256.c_str());
                if (++mismatches >= 2)
                    return std::unexpected(
                        Error(Error::Kind::Integrity, "chunk_mismatch", "downloaded data failed SHA-256 verification"));
                nextAttempt();
                continue;
            }
            return staged.complete(*piece, out.fd());
        }
    }
}

} // namespace zg::services
