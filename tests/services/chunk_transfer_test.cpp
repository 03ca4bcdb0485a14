/*
 * Tests how chunks of a build are fetched, checked and kept in a staged file. ChunkRun publishes a
 * generated build on an in-process platform and prepares the context that an install run would
 * have; a test then scripts faulty answers and calls downloadChunk for one chunk or downloadAll
 * for a plan. The results are read back from three places: the staged file and its record of
 * finished and partial pieces, the job's byte counters, and the list of requests sent. Retry,
 * token renewal, cancellation, resuming from disk and the bandwidth limit are covered this way.
 */
#include "services/detail/download_impl.h"
#include "services/detail/retry_pace.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::Job;
using zg::services::ManifestChunk;
using zg::test::ChunkAnswer;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::readAll;
using Answer = std::optional<ChunkAnswer>;

// One install run's context over the in-process platform, without the worker.
struct ChunkRun {
    zg::test::DownloadWorld world;
    DownloadManager::Impl impl{world.api, *world.db, world.system, {}, world.platform.keys()};
    DownloadManager::Impl::Ctx ctx;
    zg::test::TestBuild build;
    std::vector<ManifestChunk> plan;

    // Builds one file whose content is cut at `chunkSize`, so the plan holds `chunks` entries in
    // file order. The defaults give a single chunk of 20000 bytes, the number that the ranges and
    // totals in the tests refer to.
    explicit ChunkRun(std::size_t chunks = 1, std::size_t chunkSize = 20000) {
        std::string content;
        // A different seed per chunk gives each its own bytes, so a chunk written to the wrong
        // place is noticed.
        for (std::size_t i = 0; i < chunks; ++i) content += pattern(chunkSize, static_cast<unsigned>(i + 7));
        build = makeBuild("g1", "b1", {{"bin/game", content}}, chunkSize);
        world.platform.publish(build);
        for (const auto& c : build.manifest["files"][0]["chunks"])
            plan.push_back({c["sha256"].get<std::string>(), c["size"].get<std::uint64_t>()});
        // Shrinks the retry waits: 250 ms becomes 2.5 ms.
        impl.retryDelayScale = 0.01;
        ctx.job = std::make_shared<Job>();
        ctx.job->gameId = "g1";
        ctx.chunkDir = world.dir.path() / "chunks";
        fs::create_directories(ctx.chunkDir);
        ctx.chunkBaseUrl = world.api.url("/content/chunks");
        // Copied once here. A test that changes the platform's token afterwards leaves this run
        // with an outdated one.
        ctx.chunkToken = world.platform.chunkToken;
        ctx.manifest = *zg::services::parseManifest(build.document());
        ctx.buildDir = ctx.chunkDir / "g1";
        // Opening comes after the manifest and the build directory are set in the context.
        // prepareFiles follows, because the tests open the staged file in a mode that does not
        // create it.
        EXPECT_TRUE(impl.openStagedBuild(ctx));
        EXPECT_TRUE(ctx.staged->prepareFiles());
        ctx.parallel = 16;
        std::int64_t total = 0;
        for (const auto& c : plan) total += static_cast<std::int64_t>(c.size);
        ctx.job->bytesToFetch = total;
    }
    const std::string& content(std::size_t i = 0) { return build.chunks.at(plan[i].sha256); }
    const zg::services::detail::StagedBuild::Piece& piece(std::size_t i) const { return *ctx.staged->find(plan[i].sha256); }
    // Bytes received of an unfinished chunk, kept at its place in the staged file.
    std::uint64_t part(std::size_t i = 0) const { return ctx.staged->partialBytes(piece(i)); }
    // A finished chunk as it stands in the staged file; empty while it is not done.
    std::string staged(std::size_t i = 0) const {
        // A piece's bytes sit at their final offset inside the game file, so a finished chunk is
        // read by cutting its range out of the whole file.
        if (!ctx.staged->isDone(piece(i))) return "";
        const auto& place = piece(i).places.front();
        return readAll(ctx.staged->filesDir() / "bin/game").substr(place.offset, plan[i].size);
    }
    // Fakes an interrupted download of the first chunk, which starts at offset 0 of the file.
    void writePart(std::size_t n) {
        // Opening for both input and output keeps the rest of the file from being truncated. The
        // temporary stream closes at the end of this statement, so the bytes are written out
        // before the record claims them.
        std::fstream(ctx.staged->filesDir() / "bin/game", std::ios::binary | std::ios::in | std::ios::out)
            .write(content().data(), static_cast<std::streamsize>(n));
        ctx.staged->setPartial(piece(0), n);
        // The counter must agree with the disk: 3000 bytes here plus 17000 fetched later make the
        // expected 20000.
        ctx.job->bytesReceived = static_cast<std::int64_t>(n);
    }
    // Leaves out requests for anything but chunks, such as the one that renews the token.
    std::vector<zg::test::SentRequest> chunkRequests() const {
        std::vector<zg::test::SentRequest> out;
        for (const auto& r : world.transport.sent())
            if (r.url.find("/content/chunks/") != std::string::npos) out.push_back(r);
        return out;
    }
};

ChunkAnswer full(const std::string& body, int status = 200) {
    ChunkAnswer a;
    a.status = status;
    a.body = body;
    return a;
}

TEST(ChunkTransfer, ResumesRestartsAndRetries) {
    struct Case {
        const char* name;
        std::size_t partBytes;  // already on disk before the call
        // `count` numbers the chunk requests from 1. An empty Answer lets the platform serve the
        // real chunk.
        std::function<Answer(ChunkRun&, int count)> fault;
        // Its length also fixes how many requests are allowed; an empty list means that no request
        // may be sent.
        std::vector<std::string> ranges;  // Range header of each request, "" for none
    };
    const Case cases[] = {
        {"cut mid-body resumes with Range", 0,
         [](ChunkRun& r, int n) {
             if (n > 1) return Answer();
             auto a = full(r.content());
             // 14000 of 20000 bytes arrive before the connection drops, so the next request asks
             // for the remaining 6000 with "bytes=14000-".
             a.cutAfter = 7000 * 2;
             return Answer(a);
         },
         {"", "bytes=14000-"}},
        {"200 to a Range request starts over", 3000,
         [](ChunkRun& r, int) { return Answer(full(r.content())); }, {"bytes=3000-"}},
        {"206 from the wrong offset discards the part file", 3000,
         [](ChunkRun& r, int n) {
             if (n > 1) return Answer();
             auto a = full(r.content(), 206);
             // The request asked for byte 3000 onwards but the answer says it begins at 0.
             // Appending it would corrupt the chunk, so the part is dropped and the next request
             // has no Range.
             a.headers["content-range"] = "bytes 0-19999/20000";
             return Answer(a);
         },
         {"bytes=3000-", ""}},
        {"206 answers from other offsets that fit are never appended, around a cut 200", 5000,
         [](ChunkRun& r, int n) {
             // Builds a 206 whose length exactly fills the gap, so a check of the size alone would
             // accept it. For `from` 100 and `length` 11000 the header reads "bytes
             // 100-11099/20000".
             auto wrongOffset = [&](std::size_t from, std::size_t length) {
                 auto a = full(r.content().substr(from, length), 206);
                 a.headers["content-range"] = "bytes " + std::to_string(from) + "-" + std::to_string(from + length - 1) +
                                              "/20000";
                 return Answer(a);
             };
             // The part holds 5000 bytes and 15000 arrive, from offset 0: the sum is right, the
             // place is wrong. The part is dropped, the second answer leaves 9000 bytes, the third
             // offers 11000 from offset 100 and is dropped as well, and the fourth request fetches
             // the whole chunk.
             if (n == 1) return wrongOffset(0, 15000);
             if (n == 2) {
                 auto a = full(r.content());
                 a.cutAfter = 9000;
                 return Answer(a);
             }
             if (n == 3) return wrongOffset(100, 11000);
             return Answer();
         },
         {"bytes=5000-", "", "bytes=9000-", ""}},
        {"416 discards the part file", 3000,
         [](ChunkRun&, int n) { return n > 1 ? Answer() : Answer(full("", 416)); }, {"bytes=3000-", ""}},
        {"one byte too many once", 0,
         [](ChunkRun& r, int n) { return n > 1 ? Answer() : Answer(full(r.content() + "!")); }, {"", ""}},
        {"corrupted once", 0,
         [](ChunkRun& r, int n) {
             if (n > 1) return Answer();
             std::string bad = r.content();
             // Flipping one bit keeps the length right, so the damage shows up only in the hash.
             bad[100] ^= 1;
             return Answer(full(bad));
         },
         {"", ""}},
        {"503 then 429 are retried", 0,
         [](ChunkRun&, int n) { return n == 1 ? Answer(full("", 503)) : n == 2 ? Answer(full("", 429)) : Answer(); },
         {"", "", ""}},
        {"complete part file needs no request", 20000, [](ChunkRun&, int) { return Answer(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkRun run;
        if (c.partBytes) run.writePart(c.partBytes);
        run.world.platform.setChunkFault(
            [&](const std::string&, const zg::test::SentRequest&, int n) { return c.fault(run, n); });
        auto result = run.impl.downloadChunk(run.ctx, run.plan[0]);
        ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
        EXPECT_EQ(run.staged(), run.content());
        // A finished piece has no partial bytes left on record.
        EXPECT_EQ(run.part(), 0u);
        // Discarded bytes must be taken off the counter again. In the 416 case 3000 are thrown
        // away and 20000 fetched; without the correction the counter would end at 23000.
        EXPECT_EQ(run.ctx.job->bytesReceived.load(), 20000);
        const auto sent = run.chunkRequests();
        // Asserted, not merely expected, because the loop below indexes `ranges` by request.
        ASSERT_EQ(sent.size(), c.ranges.size());
        for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].header("Range").value_or(""), c.ranges[i]) << i;
        for (const auto& s : sent) EXPECT_NE(s.url.find("?t=tok-a"), std::string::npos);
    }
}

TEST(ChunkTransfer, FailuresAfterTheirAllowance) {
    struct Case {
        const char* name;
        std::function<Answer(ChunkRun&, int count)> fault;
        int kind;
        std::string code;
        std::string message;
        // The number of requests is the allowance: wrong data is forgiven once, a 401 twice, a
        // lost connection four times, while 404 and 400 end the call at the first answer.
        int requests;
    };
    const Case cases[] = {
        {"404", [](ChunkRun&, int) { return Answer(full("", 404)); }, 6, "chunk_missing",
         "a required chunk is not available on the server", 1},
        {"too many bytes twice", [](ChunkRun& r, int) { return Answer(full(r.content() + "!")); }, 6, "chunk_mismatch",
         "server sent more data than expected", 2},
        {"corrupted twice",
         [](ChunkRun& r, int) {
             std::string bad = r.content();
             bad[0] ^= 1;
             return Answer(full(bad));
         },
         6, "chunk_mismatch", "downloaded data failed SHA-256 verification", 2},
        {"cut every time",
         [](ChunkRun& r, int) {
             auto a = full(r.content());
             // The headers arrive but no body byte does, so there is nothing to resume from.
             a.cutAfter = 0;
             return Answer(a);
         },
         1, "download_failed", "chunk download failed repeatedly: connection lost", 5},
        {"three 401", [](ChunkRun&, int) { return Answer(full("", 401)); }, 3, "unauthorized", "", 3},
        {"400", [](ChunkRun&, int) { return Answer(full("", 400)); }, 2, "invalid_request", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkRun run;
        run.world.platform.setChunkFault(
            [&](const std::string&, const zg::test::SentRequest&, int n) { return c.fault(run, n); });
        auto result = run.impl.downloadChunk(run.ctx, run.plan[0]);
        ASSERT_FALSE(result);
        EXPECT_EQ(static_cast<int>(result.error().kind), c.kind);
        EXPECT_EQ(result.error().code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
        EXPECT_EQ(run.chunkRequests().size(), static_cast<std::size_t>(c.requests));
        // Data that failed its check must not be marked as done.
        EXPECT_EQ(run.staged(), "");
        EXPECT_LE(run.ctx.job->bytesReceived.load(), 20000);
    }
}

// Every wait the transfer asks for before it tries again, none of them waited.
class RecordedPace final : public zg::services::detail::RetryPace {
public:
    // Registers itself as the pace used by the transfer code and is unregistered by the
    // destructor, so just one of these may be alive at a time.
    RecordedPace() { zg::services::detail::setRetryPace(this); }
    ~RecordedPace() override { zg::services::detail::setRetryPace(nullptr); }
    // Notes the wait that was asked for and returns zero in its place, which lets a test go
    // through seconds of back-off at once. The lock is there because a transfer may run on several
    // threads.
    std::chrono::microseconds wait(std::chrono::milliseconds asked) override {
        std::lock_guard lock(mutex);
        asked_.push_back(static_cast<int>(asked.count()));
        return std::chrono::microseconds(0);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding anything.
    std::vector<int> asked() {
        std::lock_guard lock(mutex);
        return asked_;
    }

private:
    std::mutex mutex;
    std::vector<int> asked_;
};

// A network gone or a server busy for longer than the attempts last: each attempt waits twice
// as long as the one before, and the player is told what the last one met.
TEST(ChunkTransfer, AttemptsUsedUpWaitLongerEachTimeAndSayWhy) {
    struct Case {
        const char* name;
        std::function<Answer(ChunkRun&)> fault;
        // In milliseconds, one per attempt, the fifth included. A lost connection starts at 250
        // and a busy server at 500, and both double: 250, 500, 1000, 2000, 4000.
        std::vector<int> waits;
        std::string message;
    };
    const Case cases[] = {
        {"the connection lost every time",
         [](ChunkRun& r) {
             auto a = full(r.content());
             // Every answer is a 200 from the start of the chunk, so the part does not grow past
             // 100 bytes however often the transfer tries.
             a.cutAfter = 100;
             return Answer(a);
         },
         {250, 500, 1000, 2000, 4000}, "chunk download failed repeatedly: connection lost"},
        {"the server busy every time",
         [](ChunkRun&) {
             // The text in this body has to reach the player: it becomes the end of the final
             // error message.
             ChunkAnswer a = full(R"({"error":{"code":"unavailable","message":"The content server is busy."}})", 503);
             a.headers["retry-after"] = "2";
             return Answer(a);
         },
         {500, 1000, 2000, 4000, 8000}, "chunk download failed repeatedly: The content server is busy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the run and therefore destroyed after it, so the transfer does not
        // outlive the pace it asks.
        RecordedPace pace;
        ChunkRun run;
        run.world.platform.setChunkFault([&](const std::string&, const zg::test::SentRequest&, int) { return c.fault(run); });
        auto result = run.impl.downloadChunk(run.ctx, run.plan[0]);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, zg::Error::Kind::Network);
        EXPECT_EQ(result.error().code, "download_failed");
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(pace.asked(), c.waits);
        EXPECT_EQ(run.chunkRequests().size(), 5u);
    }
}

TEST(ChunkTransfer, ExpiredTokenIsRenewedOnceForSixteenThreads) {
    ChunkRun run(48, 4096);
    // The run copied "tok-a" when it was built, so after this change each thread starts out with a
    // rejected token and has to obtain "tok-b".
    run.world.platform.chunkToken = "tok-b";
    run.world.platform.setChunkFault([](const std::string&, const zg::test::SentRequest& s, int) {
        return s.url.find("t=tok-a") != std::string::npos ? Answer(full("", 401)) : Answer();
    });
    // Progress seen from outside only grows and never passes the total.
    std::atomic<bool> done{false};
    std::vector<std::int64_t> samples;
    // Samples the published snapshot under the lock that guards it, while the chunk threads are
    // working.
    std::thread watcher([&] {
        while (!done) {
            {
                std::lock_guard lock(run.impl.mutex);
                samples.push_back(run.ctx.job->snapshot.bytesDone);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto result = run.impl.downloadAll(run.ctx, run.plan);
    // The watcher is stopped and joined before the first assertion, since returning with a
    // joinable thread would terminate the process, and `samples` may be read just after the join.
    done = true;
    watcher.join();
    ASSERT_TRUE(result) << result.error().message;
    // Up to sixteen threads meet the 401, but one renewal has to serve them all; the generation
    // number, equal to 1, confirms that the credential was replaced once.
    EXPECT_EQ(run.world.platform.envelopeRequests(), 1);
    EXPECT_EQ(run.ctx.credentialGeneration, 1u);
    EXPECT_EQ(run.ctx.chunkToken, "tok-b");
    for (std::size_t i = 0; i < run.plan.size(); ++i) EXPECT_EQ(run.staged(i), run.content(i));
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_LE(samples[i - 1], samples[i]);
    for (auto s : samples) EXPECT_LE(s, 48 * 4096);
    // 48 chunks of 4096 bytes, 196608 in total: the last snapshot must reach the full amount, not
    // stop at an earlier update.
    EXPECT_EQ(run.ctx.job->snapshot.bytesDone, 48 * 4096);
}

TEST(ChunkTransfer, SixteenRequestsExpiredTogetherRenewTheTokenOnce) {
    ChunkRun run(32, 4096);
    // The first sixteen requests are held until all of them have arrived, then all expire.
    std::mutex gate;
    std::condition_variable arrived;
    int waiting = 0;
    run.world.platform.setChunkFault([&](const std::string&, const zg::test::SentRequest&, int n) {
        // The first request of each of the sixteen threads takes part in the gate; later ones are
        // served normally.
        if (n > 16) return Answer();
        std::unique_lock lock(gate);
        ++waiting;
        arrived.notify_all();
        // Needs sixteen requests under way at once, which is why the run keeps its `parallel` of
        // 16; with fewer threads this wait would not end.
        arrived.wait(lock, [&] { return waiting >= 16; });
        auto expired = full(R"({"error":{"code":"token_expired","message":"expired"}})", 401);
        return Answer(expired);
    });
    auto result = run.impl.downloadAll(run.ctx, run.plan);
    ASSERT_TRUE(result) << result.error().message;
    // Fifteen threads come to renew a credential that the sixteenth has already replaced. They
    // must notice this by its generation and simply repeat the request with the new token.
    EXPECT_EQ(run.world.platform.envelopeRequests(), 1) << "a renewal of an older credential replaced a newer one";
    EXPECT_EQ(run.ctx.credentialGeneration, 1u);
    for (std::size_t i = 0; i < run.plan.size(); ++i) EXPECT_EQ(run.staged(i), run.content(i));
}

TEST(ChunkTransfer, OneFailureStopsTheRunAndCancelKeepsPartFiles) {
    ChunkRun run(8, 4096);
    // One thread takes the chunks in order, which makes the count exact: chunks 0, 1 and 2
    // succeed, chunk 3 gets the 404, and 4 to 7 are not requested, so four requests are seen.
    run.ctx.parallel = 1;
    const std::string missing = run.plan[3].sha256;
    run.world.platform.setChunkFault([&](const std::string& sha, const zg::test::SentRequest&, int) {
        return sha == missing ? Answer(full("", 404)) : Answer();
    });
    auto result = run.impl.downloadAll(run.ctx, run.plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "chunk_missing");
    EXPECT_EQ(run.chunkRequests().size(), 4u);  // nothing is claimed after the failure

    // A pause during a retry wait ends the call at once and keeps what was received.
    ChunkRun paused;
    // A wait (100 s) that only the pause can end within the test.
    paused.impl.retryDelayScale = 400;
    paused.world.platform.setChunkFault([&](const std::string&, const zg::test::SentRequest&, int) {
        auto a = full(paused.content());
        a.cutAfter = 7000;
        return Answer(a);
    });
    // The pause comes once the cut answer's bytes are kept, when the retry's wait begins.
    std::thread pauser([&] {
        while (paused.part() < 7000u) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The token is cancelled before the waiters are woken, so that a thread waking up finds
        // the cancellation and does not go back to its wait.
        paused.ctx.cancel.cancel();
        paused.impl.wakeAll();
    });
    const auto started = std::chrono::steady_clock::now();
    auto stopped = paused.impl.downloadChunk(paused.ctx, paused.plan[0]);
    pauser.join();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, "cancelled");
    // Well below the 100 s wait, so passing means that the pause ended it and not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(paused.part(), 7000u);
}

// A run that stopped part-way leaves its chunks in the staged file and their record beside
// it; the next run (the build opened again from disk) fetches only what is not in place, and a
// recorded chunk whose bytes no longer match is fetched again.
TEST(ChunkTransfer, TheNextRunFetchesOnlyWhatIsNotInPlace) {
    struct Case {
        const char* name;
        std::function<void(ChunkRun&)> between;  // what happens to the disk between the runs
        // One flag per chunk. The first run finishes 0 to 2, fails on 3 and does not reach 4 and
        // 5, so an untouched disk gives three true and three false.
        std::vector<bool> doneAfterReopen;
    };
    const Case cases[] = {
        {"untouched", [](ChunkRun&) {}, {true, true, true, false, false, false}},
        {"a recorded chunk damaged",
         [](ChunkRun& r) {
             // Opened for input and output so that a single byte, number 17 of the second chunk,
             // changes while the rest of the file stays. The record still calls that chunk done;
             // just its hash betrays it.
             std::fstream(r.ctx.staged->filesDir() / "bin/game", std::ios::binary | std::ios::in | std::ios::out)
                 .seekp(4096 + 17)
                 .put(static_cast<char>(r.content(1)[17] ^ 1));
         },
         {true, false, true, false, false, false}},
        {"another build's record", [](ChunkRun& r) { r.ctx.manifest.build_id = "b0"; },
         {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkRun run(6, 4096);
        run.ctx.parallel = 1;
        const std::string missing = run.plan[3].sha256;
        // Captured by reference: clearing it later makes the same handler serve the missing chunk
        // in the second run.
        bool failing = true;
        run.world.platform.setChunkFault([&](const std::string& sha, const zg::test::SentRequest&, int) {
            return failing && sha == missing ? Answer(full("", 404)) : Answer();
        });
        ASSERT_FALSE(run.impl.downloadAll(run.ctx, run.plan));
        c.between(run);
        run.ctx.cancel = zg::CancelToken();  // the failure stopped the other chunk threads through it
        // Drops the object in memory, so what the reopened build knows can come from the disk
        // alone.
        run.ctx.staged.reset();
        ASSERT_TRUE(run.impl.openStagedBuild(run.ctx));
        std::vector<zg::services::ManifestChunk> rest;
        for (std::size_t i = 0; i < run.plan.size(); ++i) {
            EXPECT_EQ(run.ctx.staged->isDone(run.piece(i)), c.doneAfterReopen[i]) << i;
            if (!c.doneAfterReopen[i]) rest.push_back(run.plan[i]);
        }
        failing = false;
        const auto before = run.chunkRequests().size();
        ASSERT_TRUE(run.ctx.staged->prepareFiles());
        ASSERT_TRUE(run.impl.downloadAll(run.ctx, rest));
        // One request per missing chunk and no more: 3 when untouched, 4 with the damaged one, 6
        // for another build's record.
        EXPECT_EQ(run.chunkRequests().size() - before, rest.size());
        EXPECT_EQ(readAll(run.ctx.staged->filesDir() / "bin/game"),
                  run.content(0) + run.content(1) + run.content(2) + run.content(3) + run.content(4) + run.content(5));
    }
}

TEST(ChunkTransfer, BandwidthLimitCapsAllThreadsAndZeroReleasesThem) {
    ChunkRun run(4, 16384);
    // Four threads with one chunk each share the limiter, so a limit applied per thread would
    // finish about four times too early.
    run.ctx.parallel = 4;
    run.impl.limiter.setRate(16384);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.impl.downloadAll(run.ctx, run.plan));
    // 64 KiB at 16 KiB/s from an empty bucket: at least three seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));

    // Idle time does not pile up beyond the burst: after two idle seconds the same 64 KiB
    // still take more than two and a half seconds (about one without the cap).
    ChunkRun rested(4, 16384);
    rested.ctx.parallel = 4;
    rested.impl.limiter.setRate(16384);
    // Two seconds at this rate would save up 32768 bytes, half of what is about to be fetched, if
    // idle time counted in full.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto restedStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(rested.impl.downloadAll(rested.ctx, rested.plan));
    EXPECT_GE(std::chrono::steady_clock::now() - restedStart, std::chrono::milliseconds(2200));

    zg::services::BandwidthLimiter limiter;
    limiter.setRate(1);
    zg::CancelToken token;
    // The first acquire succeeds by taking the balance below zero instead of waiting for 16384
    // bytes at one byte per second.
    ASSERT_TRUE(limiter.acquire(16384, token));  // the balance now owes about four hours
    std::atomic<bool> passed{false};
    // This second acquire meets the debt and blocks.
    std::thread writer([&] { passed = limiter.acquire(16384, token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(passed);
    // Zero means no limit. It must wake the writer that is already waiting, and acquire must then
    // report success; if it did not, the join below would hang for hours.
    limiter.setRate(0);
    writer.join();
    EXPECT_TRUE(passed);
}

} // namespace
