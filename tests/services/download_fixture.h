/*
 * Keeps an ApiClient's requests in memory: DownloadWorld's transport passes them to
 * FakePlatform::handle, which answers from the builds given to publish(). makeBuild cuts files
 * into chunks named by their SHA-256 and lists them in a manifest; handle signs that manifest when
 * it is asked for, and the chunk path serves the pieces by hash. A build must be published before
 * it is requested, or the answer is a 404. The published maps and the chunk fault sit behind one
 * mutex, so a test can change them while requests run.
 */
#pragma once
// An in-process platform for install tests: signed builds of small games, their releases,
// manifest envelopes and content chunks (with Range), answered through a scripted transport
// that streams bodies the way the real one does; plus a system with folders in a temporary
// directory and a real local database.
#include "core/encoding.h"
#include "core/sha256.h"
#include "platform/system.h"
#include "services/api_client.h"
#include "services/download_manager.h"
#include "services/local_db.h"
#include "tests/services/platform_api_fixture.h"
#include "tests/services/scripted_transport.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {

// Puts its folders below base and reports success for calls that would touch the desktop, without
// doing anything. host and freeSpace are public so that a test can play another platform or a full
// disk.
class TestSystem final : public platform::System {
public:
    explicit TestSystem(std::filesystem::path base) : base_(std::move(base)) {}
    platform::Paths paths() const override { return {base_ / "data", base_ / "cache", base_ / "library", base_ / "res"}; }
    std::string platformId() const override { return host; }
    std::string deviceName() const override { return "test"; }
    std::string locale() const override { return "en-US"; }
    std::expected<void, Error> openUrl(const std::string&) const override { return {}; }
    std::expected<std::uint64_t, Error> freeDiskSpace(const std::filesystem::path&) const override { return freeSpace; }
    std::expected<void, Error> setLaunchAtLogin(bool) const override { return {}; }
    std::uint64_t memoryUsage() const override { return 0; }

    // Equal to the default platform of makeBuild, so a build made without a platform fits this
    // system.
    std::string host = "linux-x64";
    // 2 to the power of 40 bytes, 1 TiB: enough for small test builds unless a test lowers it.
    std::uint64_t freeSpace = 1ull << 40;

private:
    std::filesystem::path base_;
};

// Each instance generates its own key pair, so a signature made by one does not verify with the
// public key of another.
struct Ed25519Signer {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};
    services::TrustedKey trusted(const std::string& id) const {
        services::TrustedKey k;
        k.keyId = id;
        // In and out: the room in the buffer going in, the bytes written coming out. A raw Ed25519
        // public key is 32 bytes.
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key.get(), k.publicKey.data(), &len);
        return k;
    }
    Bytes sign(const std::string& message) const {
        Bytes sig(64);
        size_t len = 64;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // No digest is named because Ed25519 does its own hashing. For the same reason the message
        // goes in whole through the one-shot EVP_DigestSign, not in parts.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return sig;
    }
};

struct BuildFile {
    std::string path;
    std::string content;
    // Decimal for octal 0644, as JSON has no octal numbers; the value goes into the manifest as it
    // is.
    int mode = 420;
};

struct TestBuild {
    std::string gameId, buildId, version, platform = "linux-x64";
    std::vector<BuildFile> files;
    nlohmann::json manifest;
    std::map<std::string, std::string> chunks; // sha256 -> bytes
    // The text that is signed and sent. It is made from manifest on each call, so a change to
    // manifest before publish() is covered by the signature as well.
    std::string document() const { return manifest.dump(); }
};

// Files cut into chunks of `chunkSize` bytes; the first file is the executable.
inline TestBuild makeBuild(std::string gameId, std::string buildId, std::vector<BuildFile> files,
                           std::uint64_t chunkSize = 1024, std::string platform = "linux-x64") {
    TestBuild b;
    b.gameId = gameId;
    b.buildId = buildId;
    b.version = "v-" + buildId;
    b.platform = platform;
    b.files = files;
    nlohmann::json list = nlohmann::json::array();
    std::uint64_t total = 0;
    for (const auto& f : files) {
        nlohmann::json chunks = nlohmann::json::array();
        // With chunkSize 1024 a file of 2500 bytes gives pieces of 1024, 1024 and 452. An empty
        // file gives no chunks, only its entry with size 0. chunkSize must be above 0, or the loop
        // never moves on.
        for (std::size_t at = 0; at < f.content.size(); at += chunkSize) {
            const std::string piece = f.content.substr(at, chunkSize);
            const std::string hash = sha256Hex(piece);
            // Equal pieces share one entry here, while the manifest lists them at each place they
            // occur.
            b.chunks[hash] = piece;
            chunks.push_back({{"sha256", hash}, {"size", piece.size()}});
        }
        list.push_back({{"path", f.path}, {"sha256", sha256Hex(f.content)}, {"size", f.content.size()}, {"mode", f.mode},
                        {"chunks", chunks}});
        total += f.content.size();
    }
    // The list of files must not be empty, since its first entry names the executable. total_size
    // adds up whole files, so pieces that occur twice count twice.
    b.manifest = {{"format", 1},          {"game_id", gameId},     {"build_id", buildId},
                  {"version", b.version}, {"platform", platform},  {"executable", files.front().path},
                  {"working_dir", ""},    {"args", nlohmann::json::array()},
                  {"total_size", total},  {"chunk_size", chunkSize}, {"files", list}};
    return b;
}

// Repeatable filler: the same size and seed give the same bytes, and a longer result starts with
// the shorter one. Unsigned overflow wraps by design. Seed 0 starts at x = 1; the first step gives
// 1015568748, whose top byte is 60, the character '<'.
inline std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// What a chunk request gets: by default the chunk (ranged when asked).
struct ChunkAnswer {
    int status = 200;
    platform::HttpHeaderMap headers;
    std::string body;
    // Deliver only this many body bytes, then fail as a cut connection.
    std::optional<std::size_t> cutAfter;
};

// The server side of the tests. A ChunkFault sees the hash, the request and a running number that
// starts at 1; it returns an answer to use in place of the normal one, or nothing to let the
// normal one through.
class FakePlatform {
public:
    using ChunkFault = std::function<std::optional<ChunkAnswer>(const std::string& sha, const SentRequest&, int count)>;

    Ed25519Signer signer;
    std::string keyId = "key-1";
    std::string chunkToken = "tok-a";

    void publish(const TestBuild& build) {
        std::lock_guard lock(mutex_);
        // The last build published for a game is its current release. Earlier ones stay in builds_
        // and their chunks in chunks_, so an update can still ask for the old build.
        current_[build.gameId] = build;
        for (const auto& [h, c] : build.chunks) chunks_[h] = c;
        builds_[build.gameId + "/" + build.buildId] = build;
    }
    // The chunk token envelopes hand out from now on.
    void setChunkToken(std::string token) {
        // handle reads the token under the same lock, so an envelope carries either the old or the
        // new token in full.
        std::lock_guard lock(mutex_);
        chunkToken = std::move(token);
    }
    void setChunkFault(ChunkFault fault) {
        std::lock_guard lock(mutex_);
        fault_ = std::move(fault);
    }
    int chunkRequests() const { return chunkRequests_.load(); }
    int envelopeRequests() const { return envelopeRequests_.load(); }
    // The client trusts "key-1"; envelopes name `keyId`.
    std::vector<services::TrustedKey> keys() const { return {signer.trusted("key-1")}; }

    Result<platform::HttpResponse> handle(const SentRequest& sent, const platform::HttpRequest& request) {
        const std::string path = sent.path();
        // Branches off before the lock is taken, because chunk() locks the same mutex and a
        // std::mutex must not be locked twice by one thread. 16 is the length of the prefix.
        if (path.starts_with("/content/chunks/")) return chunk(path.substr(16), sent, request);
        std::lock_guard lock(mutex_);
        if (path.starts_with("/games/")) {
            // For "/games/g1/builds/b2/manifest" rest is "g1/builds/b2/manifest", gameId is "g1",
            // and the part between "/builds/" and "/manifest" gives "b2".
            const std::string rest = path.substr(7);
            const std::string gameId = rest.substr(0, rest.find('/'));
            if (rest.find("/releases/current") != std::string::npos) {
                auto it = current_.find(gameId);
                const std::string platform = query(path, "platform");
                // A release for another platform is answered like a game with none at all.
                if (it == current_.end() || it->second.platform != platform) return errorAnswer(404, "not_found", "no release");
                return answerJson(200, {{"build_id", it->second.buildId}, {"version", it->second.version},
                                        {"channel", "stable"}, {"platform", it->second.platform}});
            }
            const auto builds = rest.find("/builds/");
            if (builds != std::string::npos) {
                ++envelopeRequests_;
                const std::string buildId = rest.substr(builds + 8, rest.find("/manifest") - builds - 8);
                auto it = builds_.find(gameId + "/" + buildId);
                if (it == builds_.end()) return errorAnswer(404, "not_found", "no build");
                // Dumped once, so that the manifest sent and the signature are made from the very
                // same bytes.
                const std::string doc = it->second.document();
                return answerJson(200, {{"manifest", base64Encode(asBytes(doc))},
                                        {"signature", base64Encode(signer.sign(doc))},
                                        {"key_id", keyId},
                                        {"chunk_token", chunkToken}});
            }
        }
        return errorAnswer(404, "not_found", "unknown path");
    }

private:
    // Takes the text after "key=" up to the next '&' or the end: "platform" in
    // "?platform=linux-x64&a=1" gives "linux-x64". A missing key gives an empty string.
    static std::string query(const std::string& path, const std::string& key) {
        const auto at = path.find(key + "=");
        if (at == std::string::npos) return {};
        const auto end = path.find('&', at);
        return path.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
    }

    Result<platform::HttpResponse> chunk(std::string sha, const SentRequest& sent, const platform::HttpRequest& request) {
        if (auto q = sha.find('?'); q != std::string::npos) sha.resize(q);
        // Counted before the lookup, so requests that end in a 404 or a fault are in the number
        // too.
        const int count = ++chunkRequests_;
        ChunkFault fault;
        std::string content;
        bool known;
        {
            std::lock_guard lock(mutex_);
            // The fault and the content are copied out under the lock and used after it is
            // released. A fault may therefore call setChunkFault or setChunkToken without blocking
            // on itself.
            fault = fault_;
            auto it = chunks_.find(sha);
            known = it != chunks_.end();
            if (known) content = it->second;
        }
        std::optional<ChunkAnswer> answer;
        if (fault) answer = fault(sha, sent, count);
        if (!answer) {
            ChunkAnswer a;
            if (!known) {
                a.status = 404;
            } else if (auto range = sent.header("Range")) {
                // Skips "bytes=" and reads up to the dash: "bytes=300-" gives 300. On a chunk of
                // 1024 bytes the answer is "bytes 300-1023/1024" with 724 bytes of body.
                const std::size_t from = std::stoull(range->substr(6));
                // A start at the very end has no bytes left to send, so it gets a 416 just like
                // one beyond the end.
                if (from >= content.size()) {
                    a.status = 416;
                } else {
                    a.status = 206;
                    a.headers["content-range"] = "bytes " + std::to_string(from) + "-" +
                                                 std::to_string(content.size() - 1) + "/" + std::to_string(content.size());
                    a.body = content.substr(from);
                }
            } else {
                a.body = content;
            }
            answer = a;
        }
        return deliver(*answer, request);
    }

    // Streams like the transport: headers first, then the body in pieces to onData.
    static Result<platform::HttpResponse> deliver(const ChunkAnswer& a, const platform::HttpRequest& request) {
        platform::HttpResponse response;
        response.status = a.status;
        response.headers = a.headers;
        const std::string body = a.cutAfter ? a.body.substr(0, *a.cutAfter) : a.body;
        // The body is streamed only if there is an onData and onHeaders, where set, accepts the
        // answer. Otherwise it is returned whole in the response, as an error body would be.
        const bool stream = request.onData && (!request.onHeaders || request.onHeaders(a.status, a.headers));
        if (!stream) {
            if (a.cutAfter) return fail(Error::Kind::Network, "connection_lost", "connection lost");
            response.body = body;
            return response;
        }
        // 20000 bytes arrive as 7000, 7000 and 6000, so a receiver meets several calls per chunk.
        // Cancelling is looked at before each piece, and an empty body makes no call at all.
        for (std::size_t at = 0; at < body.size(); at += 7000) {
            if (request.cancel.cancelled()) return fail(Error::Kind::Cancelled, "cancelled", "request cancelled");
            const std::string piece = body.substr(at, 7000);
            if (!request.onData(reinterpret_cast<const unsigned char*>(piece.data()), piece.size()))
                return fail(Error::Kind::Cancelled, "cancelled", "aborted by receiver");
        }
        // Fails only after the pieces before the cut were handed over, so the receiver is left
        // with a partial chunk it can resume from.
        if (a.cutAfter) return fail(Error::Kind::Network, "connection_lost", "connection lost");
        return response;
    }

    std::mutex mutex_;
    std::map<std::string, TestBuild> current_;
    std::map<std::string, TestBuild> builds_;
    std::map<std::string, std::string> chunks_;
    ChunkFault fault_;
    // Atomic, so the const getters can read the counts without the mutex.
    std::atomic<int> chunkRequests_{0};
    std::atomic<int> envelopeRequests_{0};
};

// A platform, a client, a system and a database in one temporary folder.
struct DownloadWorld {
    // The order of members matters: system needs dir and api needs transport. Destruction runs
    // backwards, so the database is closed before the folder object goes.
    TempDir dir;
    TestSystem system{dir.path()};
    FakePlatform platform;
    ScriptedTransport transport;
    FixedTokens tokens;
    services::ApiClient api{transport, scriptedConfig()};
    std::unique_ptr<services::LocalDb> db;

    DownloadWorld() {
        // The handler holds this, so a DownloadWorld has to stay where it was built.
        transport.setHandler([this](const SentRequest& s, const platform::HttpRequest& r) { return platform.handle(s, r); });
        api.setTokenSource(&tokens);
        // The same data folder that system.paths() reports.
        db = std::move(*services::LocalDb::open(dir.path() / "data" / "launcher.db"));
    }
    ~DownloadWorld() { api.setTokenSource(nullptr); }
    std::filesystem::path library() const { return system.paths().library; }
};

inline std::string readAll(const std::filesystem::path& p) {
    auto r = std::ifstream(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(r), {});
}

} // namespace zg::test
