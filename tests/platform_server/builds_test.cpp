/*
 * Follows a game download the way a client does: look up the current release, fetch the signed
 * manifest of its build, then fetch chunks by hash with the token that came with the manifest. The
 * fixture's envelope and chunk helpers make these steps, and the tests check signatures, sizes,
 * hashes, byte ranges and refusals on top of them. Further tests arm the server's one-time faults,
 * check launch grants and play sessions, and read back the config file that tells a client which
 * key to trust.
 */
#include "tests/platform_server/server_fixture.h"

#include "tests/support/temp_dir.h"

#include "core/ed25519.h"
#include "core/encoding.h"
#include "core/sha256.h"

#include <fstream>
#include <sys/stat.h>

namespace zg::test {
namespace {

class Builds : public ServerTest {
protected:
    // One manifest reply in three forms: json as it was sent, manifest as parsed from its base64
    // field, and the chunk token, which is accepted only for chunks of this build.
    struct Envelope {
        nlohmann::json json;
        nlohmann::json manifest;
        std::string token;
    };

    // Asks for the stable linux-x64 release first, because the manifest route needs the build id
    // found there. The checks inside are EXPECT, since the ASSERT macros return without a value
    // and can't be used in a function that returns one.
    Envelope envelope(const std::string& token, const std::string& gameId) {
        auto release = http->get("/v1/games/" + gameId + "/releases/current?platform=linux-x64&channel=stable", token).json();
        auto r = http->get("/v1/games/" + gameId + "/builds/" + release["build_id"].get<std::string>() + "/manifest", token);
        EXPECT_EQ(r.status, 200) << r.body;
        Envelope e;
        e.json = r.json();
        auto bytes = zg::base64Decode(e.json["manifest"].get<std::string>());
        EXPECT_TRUE(bytes);
        // The last argument turns exceptions off: bad JSON gives a discarded value, and the
        // caller's checks on its fields report the failure.
        e.manifest = nlohmann::json::parse(std::string(bytes->begin(), bytes->end()), nullptr, false);
        e.token = e.json["chunk_token"];
        return e;
    }

    // The token travels in the query and not in a header. An empty token leaves the query out and
    // an empty range leaves the header out, so the tests can ask for a chunk with no token at all
    // or for the whole of it.
    TestResponse chunk(const std::string& hash, const std::string& token, const std::string& range = "") {
        std::map<std::string, std::string> headers;
        if (!range.empty()) headers["Range"] = range;
        return http->send("GET", "/v1/content/chunks/" + hash + (token.empty() ? "" : "?t=" + token), "", headers);
    }
};

// Two chains are checked here. Trust runs from the key in the platform config to the signature and
// on to the manifest bytes; content runs from the manifest to file hashes, chunk hashes and the
// bytes served.
TEST_F(Builds, ReleaseAndSignedManifestMatchTheTrustedKey) {
    std::string token = demoToken();
    auto release = http->get("/v1/games/g_skyforge/releases/current?platform=linux-x64&channel=stable", token);
    ASSERT_EQ(release.status, 200) << release.body;
    EXPECT_EQ(release.json()["platform"], "linux-x64");
    EXPECT_EQ(release.json()["channel"], "stable");
    EXPECT_GT(release.json()["size_bytes"].get<long long>(), 0);

    Envelope e = envelope(token, "g_skyforge");
    nlohmann::json config = server->platformConfig();
    EXPECT_EQ(config["api_base"], server->baseUrl());
    // The manifest names its signing key by id, and that id must be the one the config lists, or a
    // client could not pick the key to verify with.
    EXPECT_EQ(e.json["key_id"], config["trusted_keys"][0]["key_id"]);
    auto key = zg::base64Decode(config["trusted_keys"][0]["public_key_b64"].get<std::string>());
    auto signature = zg::base64Decode(e.json["signature"].get<std::string>());
    auto manifestBytes = zg::base64Decode(e.json["manifest"].get<std::string>());
    ASSERT_TRUE(key && signature && manifestBytes);
    // The signature covers the decoded manifest bytes, not the base64 text and not JSON written
    // out again. A client has to verify before parsing, on exactly these bytes.
    EXPECT_TRUE(zg::verifyEd25519(*key, *signature, *manifestBytes));
    zg::Bytes tampered = *manifestBytes;
    // Flipping a single bit is enough to make the signature fail, which shows that the check above
    // does not pass for just any input.
    tampered[10] ^= 1;
    EXPECT_FALSE(zg::verifyEd25519(*key, *signature, tampered));

    const nlohmann::json& m = e.manifest;
    EXPECT_EQ(m["format"], 1);
    EXPECT_EQ(m["game_id"], "g_skyforge");
    EXPECT_EQ(m["build_id"], release.json()["build_id"]);
    EXPECT_EQ(m["platform"], "linux-x64");
    // Sizes must agree on three levels: the chunks of a file add up to its size, and the files add
    // up to total_size. Progress and disk space figures can then be taken from the manifest alone.
    long long total = 0;
    bool executableListed = false, emptyFileSeen = false;
    for (const auto& f : m["files"]) {
        long long sum = 0;
        for (const auto& c : f["chunks"]) {
            EXPECT_LE(c["size"].get<long long>(), m["chunk_size"].get<long long>());
            sum += c["size"].get<long long>();
        }
        EXPECT_EQ(sum, f["size"].get<long long>()) << f["path"];
        total += f["size"].get<long long>();
        // Collects over all files, as the executable may stand anywhere in the list; a launcher
        // needs it to be one of the files it installs.
        executableListed |= f["path"] == m["executable"];
        // An empty file has no chunks, not one chunk of size 0, yet it carries a hash: that of no
        // input. The build must contain such a file, or this branch would go untested.
        if (f["size"] == 0) {
            emptyFileSeen = true;
            EXPECT_TRUE(f["chunks"].empty());
            EXPECT_EQ(f["sha256"], zg::sha256Hex(std::string_view("")));
        }
    }
    EXPECT_EQ(total, m["total_size"].get<long long>());
    EXPECT_TRUE(executableListed);
    EXPECT_TRUE(emptyFileSeen);

    // The chunks of a file put together are the file.
    for (const auto& f : m["files"]) {
        std::string assembled;
        for (const auto& c : f["chunks"]) {
            auto r = chunk(c["sha256"], e.token);
            ASSERT_EQ(r.status, 200);
            // A chunk is addressed by the SHA-256 of its own content, so the hash used to ask for
            // it also verifies what arrives. Chunks are joined in manifest order; another order
            // would break the file hash below.
            EXPECT_EQ(zg::sha256Hex(std::string_view(r.body)), c["sha256"]);
            assembled += r.body;
        }
        EXPECT_EQ(zg::sha256Hex(std::string_view(assembled)), f["sha256"]) << f["path"];
    }
}

TEST_F(Builds, ReleaseLookupRefusals) {
    std::string token = demoToken();
    // The demo account may see this game, but there is no Windows build, so the release is what is
    // missing. For the next game the refusal is about ownership.
    EXPECT_EQ(http->get("/v1/games/g_skyforge/releases/current?platform=windows-x64&channel=stable", token).errorCode(), "release_not_found");
    EXPECT_EQ(http->get("/v1/games/g_hollow/releases/current?platform=linux-x64&channel=stable", token).errorCode(), "not_owned");
    EXPECT_EQ(http->get("/v1/games/g_skyforge/releases/current?platform=linux-x64&channel=stable").status, 401);
    // The second game has to be granted first, or both lookups below would be refused.
    server->grantGame(server->demoUserId(), "g_skyforge2");
    auto beta = http->get("/v1/games/g_skyforge2/releases/current?platform=linux-x64&channel=beta", token).json();
    // An empty channel is taken as stable. The differing build ids then show that beta leads to
    // another build and not just to another label.
    auto stable = http->get("/v1/games/g_skyforge2/releases/current?platform=linux-x64&channel=", token).json();
    EXPECT_EQ(beta["channel"], "beta");
    EXPECT_EQ(stable["channel"], "stable");
    EXPECT_NE(beta["build_id"], stable["build_id"]);
    EXPECT_EQ(http->get("/v1/games/g_skyforge/builds/b_nothing/manifest", token).status, 404);
}

TEST_F(Builds, ChunkRangesAndTokens) {
    Envelope e = envelope(demoToken(), "g_skyforge");
    // Picks the first chunk of data/world.bin, which must be exactly 65536 bytes: the numbers in
    // the range table below are worked out from that size.
    std::string hash;
    for (const auto& f : e.manifest["files"])
        if (f["path"] == "data/world.bin") hash = f["chunks"][0]["sha256"];
    ASSERT_FALSE(hash.empty());
    std::string whole = chunk(hash, e.token).body;
    ASSERT_EQ(whole.size(), 65536u);

    // Both ends of a byte range are inclusive, and the last index is 65535. So 10-19 is 10 bytes,
    // 1000- is 65536 - 1000 = 64536 bytes, and 65535- is the single last byte. 65536- starts just
    // past the end and gives 416 with the size alone. A backward or multiple range and an unknown
    // unit are ignored, and the whole chunk comes with 200. 0- also returns every byte, but as a
    // 206, because a range was asked for.
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::size_t from, length;
    } cases[] = {
        {"bytes=1000-", 206, "bytes 1000-65535/65536", 1000, 64536},
        {"bytes=10-19", 206, "bytes 10-19/65536", 10, 10},
        {"bytes=65535-", 206, "bytes 65535-65535/65536", 65535, 1},
        {"bytes=65536-", 416, "bytes */65536", 0, 0},
        {"bytes=0-", 206, "bytes 0-65535/65536", 0, 65536},
        {"bytes=5-1,7-9", 200, "", 0, 65536},
        {"items=0-1", 200, "", 0, 65536},
    };
    for (const Case& c : cases) {
        auto r = chunk(hash, e.token, c.range);
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.headers["content-range"], c.contentRange) << c.range;
        // The body of a 416 is not compared, as it holds no part of the chunk.
        if (c.status != 416) {
            EXPECT_EQ(r.body, whole.substr(c.from, c.length)) << c.range;
        }
    }

    // No token gives 401 and an unknown one 403. The third request has a good token and a hash of
    // the right length that no chunk has, so it gets 404.
    EXPECT_EQ(chunk(hash, "").status, 401);
    EXPECT_EQ(chunk(hash, "zct_forged").status, 403);
    EXPECT_EQ(chunk(std::string(64, '0'), e.token).status, 404);
    // A token opens only its own build's chunks.
    server->grantGame(server->demoUserId(), "g_velocity");
    Envelope other = envelope(demoToken(), "g_velocity");
    std::string otherHash;
    for (const auto& f : other.manifest["files"])
        if (f["path"] == "data/world.bin") otherHash = f["chunks"][0]["sha256"];
    // The chunk does exist, as the next line gets it with its own token, so this 403 is about the
    // token's build and not about a missing chunk.
    EXPECT_EQ(chunk(otherHash, e.token).status, 403);
    EXPECT_EQ(chunk(otherHash, other.token).status, 200);

    // An expired token gives 401 with token_expired, unlike the 403 for a forged one, so a client
    // can tell when fetching the manifest again will help.
    server->expireChunkTokens();
    auto expired = chunk(hash, e.token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.errorCode(), "token_expired");
    // A fresh envelope gives a working token again.
    EXPECT_EQ(chunk(hash, envelope(demoToken(), "g_skyforge").token).status, 200);
}

// Each fault is armed for one request, and a plain request afterwards shows that it has worn off.
// Any extra chunk request put between arming and checking would use up the fault.
TEST_F(Builds, ChunkFaultsCorruptDropAndFail) {
    Envelope e = envelope(demoToken(), "g_skyforge");
    // The file at index 1 must have a chunk longer than 100 bytes, since the range requests below
    // start at byte 100.
    std::string hash = e.manifest["files"][1]["chunks"][0]["sha256"];
    server->corruptNextChunks(1);
    auto bad = chunk(hash, e.token);
    EXPECT_EQ(bad.status, 200);
    // The status is a normal 200, so only the hash gives the damage away.
    EXPECT_NE(zg::sha256Hex(std::string_view(bad.body)), hash);
    EXPECT_EQ(zg::sha256Hex(std::string_view(chunk(hash, e.token).body)), hash);

    server->overrunNextChunks(1);
    auto longer = chunk(hash, e.token);
    // The long reply was fetched one line earlier, so the request made here gets the true size:
    // the armed one carries 16 bytes more.
    EXPECT_EQ(longer.body.size(), chunk(hash, e.token).body.size() + 16);

    server->ignoreRangeNextChunks(1);
    // The server answers a range request with the whole chunk and status 200. A client that
    // resumes must then start over and not append this body to the first 100 bytes.
    auto whole = chunk(hash, e.token, "bytes=100-");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(zg::sha256Hex(std::string_view(whole.body)), hash);
    server->misrangeNextChunks(1);
    auto misranged = chunk(hash, e.token, "bytes=100-");
    EXPECT_EQ(misranged.status, 206);
    // rfind with position 0 tests only the start of the string: npos means it does not begin with
    // the text, 0 that it does. The 206 thus claims another offset than the one asked for, which a
    // client can see only by reading Content-Range.
    EXPECT_EQ(misranged.headers["content-range"].rfind("bytes 100-", 0), std::string::npos);
    EXPECT_EQ(chunk(hash, e.token, "bytes=100-").headers["content-range"].rfind("bytes 100-", 0), 0u);

    // The star covers every chunk path, while the next fault names one chunk in full. A dropped
    // connection shows as an incomplete reply, not as an error status.
    server->dropNext("/v1/content/chunks/*");
    EXPECT_FALSE(chunk(hash, e.token).complete);
    server->failNext("/v1/content/chunks/" + hash, 1, 503);
    EXPECT_EQ(chunk(hash, e.token).status, 503);
    EXPECT_EQ(chunk(hash, e.token).status, 200);
}

// A grant is two base64 parts joined by a dot: the claims, then the signature.
TEST_F(Builds, LaunchGrantsAndPlaySessions) {
    std::string token = demoToken();
    auto grant = http->post("/v1/games/g_skyforge/launch-grants", nullptr, token);
    ASSERT_EQ(grant.status, 200) << grant.body;
    std::string text = grant.json()["grant"];
    ASSERT_NE(text.find('.'), std::string::npos);
    auto claims = zg::base64Decode(text.substr(0, text.find('.')));
    auto signature = zg::base64Decode(text.substr(text.find('.') + 1));
    auto key = zg::base64Decode(server->publicKeyBase64());
    ASSERT_TRUE(claims && signature && key);
    // Here the signature covers the base64 text before the dot, not the decoded claims. This
    // differs from the manifest, where the decoded bytes are signed.
    EXPECT_TRUE(zg::verifyEd25519(*key, *signature, zg::asBytes(text.substr(0, text.find('.')))));
    EXPECT_EQ(nlohmann::json::parse(std::string(claims->begin(), claims->end()))["game_id"], "g_skyforge");

    auto notOwned = http->post("/v1/games/g_hollow/launch-grants", nullptr, token);
    EXPECT_EQ(notOwned.status, 403);
    EXPECT_EQ(notOwned.errorCode(), "not_owned");
    // A game that does not exist gives 404, one that exists but is not owned 403.
    EXPECT_EQ(http->post("/v1/games/g_none/launch-grants", nullptr, token).status, 404);

    auto session = http->post("/v1/play-sessions", {{"game_id", "g_lanterns"}}, token);
    ASSERT_EQ(session.status, 201);
    std::string id = session.json()["id"];
    EXPECT_EQ(http->post("/v1/play-sessions/" + id + "/heartbeat", nullptr, token).status, 200);
    EXPECT_EQ(http->post("/v1/play-sessions/" + id + "/end", nullptr, token).status, 200);
    // Ending twice is accepted, so a client that lost the first reply can simply send it again. A
    // heartbeat after the end is a conflict, because it must not bring the session back to life.
    EXPECT_EQ(http->post("/v1/play-sessions/" + id + "/end", nullptr, token).status, 200);
    EXPECT_EQ(http->post("/v1/play-sessions/" + id + "/heartbeat", nullptr, token).status, 409);
    EXPECT_EQ(http->post("/v1/play-sessions/ps_unknown/end", nullptr, token).status, 404);
    EXPECT_EQ(http->post("/v1/play-sessions", {{"game_id", "g_hollow"}}, token).errorCode(), "not_owned");
    nlohmann::json library = http->get("/v1/library", token).json()["items"];
    for (const auto& item : library)
        if (item["game"]["id"] == "g_lanterns") {
            EXPECT_TRUE(item["last_played_at"].is_string());
        }
}

TEST_F(Builds, PlatformConfigFileTrustsTheKey) {
    TempDir dir;
    // The folder sub does not exist yet, so writing the file has to create it.
    ASSERT_TRUE(server->writePlatformConfig(dir / "sub" / "platform.json"));
    std::ifstream in(dir / "sub" / "platform.json");
    nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(config.is_object());
    EXPECT_EQ(config["api_base"], server->baseUrl());
    auto key = zg::base64Decode(config["trusted_keys"][0]["public_key_b64"].get<std::string>());
    ASSERT_TRUE(key);
    // An Ed25519 public key is 32 bytes. Base64 turns each started group of 3 bytes into 4
    // characters: 32 bytes make 11 groups, so 44 characters with padding.
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(config["trusted_keys"][0]["public_key_b64"].get<std::string>().size(), 44u);
    EXPECT_EQ(config["control_token"], server->controlToken());
    struct stat info{};
    ASSERT_EQ(::stat((dir / "sub" / "platform.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "it holds the control token";
}

} // namespace
} // namespace zg::test
