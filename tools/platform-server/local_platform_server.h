#pragma once
// A complete platform on this machine: the "/v1" JSON API, the "/events" WebSocket, signed
// demo builds and their content chunks, launch grants and a sandbox web checkout, all over
// plain HTTP on a loopback address. Tests start one in-process on port 0:
//
//     zg::tools::LocalPlatformServer server;
//     ASSERT_TRUE(server.start());
//     auto tokens = server.signIn(zg::tools::LocalPlatformServer::kDemoEmail, server.demoPassword());
//     // ... point the client at server.baseUrl() ...
//     server.failNext("/v1/library", 1, 503);
//
// Every member is safe to call from any thread while the server runs.
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zg::tools {

struct ServerOptions {
    std::string bind = "127.0.0.1";  // a loopback address, unless allowRemote
    // Serves plain HTTP on a `bind` address other computers reach. The seeded accounts then
    // get a random password (demoPassword() tells it, the written config holds it) unless
    // demoPasswordChosen: the public demo password must not open them to a network.
    bool allowRemote = false;
    std::uint16_t port = 0;          // 0 = any free port; read it back with port()
    std::filesystem::path dataDir;   // empty = state in memory only
    std::filesystem::path catalogueFile;  // empty = the demo catalogue of the source tree
    std::filesystem::path demoGameExecutable;  // empty = the demo game built with the server
    std::string demoPassword = "zenvar-demo";  // password of every seeded demo account
    bool demoPasswordChosen = false;            // demoPassword was set on purpose
    int accessTokenSeconds = 900;
    int chunkTokenSeconds = 600;
    int passwordHashIterations = 100000;
    bool verifyNewAccounts = true;  // registered accounts may sign in at once
    bool buildDemoGames = true;
    bool logRequests = true;        // method, path, status and time on standard error
    std::string controlToken;       // required by the control paths; empty = a fresh random one
    // Per developer account, across all its games: the most bytes, and the most chunks, it
    // uploaded that no build names yet.
    std::uint64_t uploadQuotaBytes = std::uint64_t{1} << 30;
    std::size_t uploadQuotaChunks = 16384;
    // Distinct request paths counted one by one; later ones share the bucket of unknown paths.
    std::size_t countedPathsLimit = 4096;
    // Catalogue games whose stable build is replaced by a large one, for install benchmarks:
    // `bytes` of stand-in data in files of at most 64 MiB, cut into chunks of `chunkSize`.
    struct LargeBuild {
        std::string gameId;
        std::uint64_t bytes = 0;
        std::size_t chunkSize = 4u << 20;
    };
    std::vector<LargeBuild> largeBuilds;
};

// The request header that carries the control token to "/_control/..." paths.
inline constexpr const char* kControlTokenHeader = "x-control-token";

// A launcher release to publish in the site state. The announced size and digest and the
// signing can be made wrong on purpose, to test the launcher's checks.
struct LauncherReleaseSpec {
    enum class Signing { Trusted, Unsigned, UnknownKey };
    std::string version;
    std::string platform = "linux-x64";
    std::string archive;            // the bytes served
    std::string fileName;           // empty = "zenvar-games-<version>-<platform>.zip"
    std::string notes;
    std::uint64_t announcedSize = 0;  // 0 = the archive's size
    std::string announcedSha256;      // empty = the archive's digest
    Signing signing = Signing::Trusted;
};

struct AccountSpec {
    std::string email;
    std::string password;
    std::string handle;
    std::string displayName;
    bool emailVerified = true;
    bool twoStep = false;  // sign-in then needs the code of mfaCode()
    std::vector<std::string> roles;
};

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    std::string sessionId;
    std::string userId;
};

// A sign-in started by a game on another device, waiting for a player's answer.
struct DeviceCode {
    std::string deviceCode;  // the secret the device polls with; the server keeps only its hash
    std::string userCode;    // "ABCD-EFGH", what the player types
    int expiresIn = 0;       // seconds
};

class LocalPlatformServer {
public:
    static constexpr const char* kDemoEmail = "demo@zenvar.test";
    static constexpr const char* kDemoHandle = "demo";
    static constexpr const char* kTwoStepEmail = "twostep@zenvar.test";
    static constexpr const char* kHostPlatform = "linux-x64";

    explicit LocalPlatformServer(ServerOptions options = {});
    ~LocalPlatformServer();
    LocalPlatformServer(const LocalPlatformServer&) = delete;
    LocalPlatformServer& operator=(const LocalPlatformServer&) = delete;

    zg::Result<void> start();
    void stop();

    std::uint16_t port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT", the client's API base
    const std::string& demoPassword() const;
    // True when the server is reached from other computers and made the password itself.
    bool demoPasswordIsRandom() const;
    // What "/_control/..." requests carry in kControlTokenHeader; also written by writePlatformConfig.
    const std::string& controlToken() const;

    // Accounts and tokens.
    zg::Result<std::string> createAccount(const AccountSpec& spec);  // the new user id
    zg::Result<TokenPair> signIn(const std::string& login, const std::string& password,
                                 const std::string& deviceName = "test device");
    std::string userIdOf(const std::string& login) const;  // empty when unknown
    std::string demoUserId() const;
    std::string mfaCode(const std::string& userId) const;  // the current two-step code
    void setEmailVerified(const std::string& userId, bool verified);
    void grantGame(const std::string& userId, const std::string& gameId);
    // What a game on another device does first: ask for a code pair (POST /v1/auth/device/code).
    DeviceCode startDeviceSignIn(const std::string& deviceName = "Living-room console");
    // `fromLogin` asks `toLogin` to be friends, as the request endpoint would: the answer's
    // "status" ("pending" or "accepted"), or the error code.
    std::string sendFriendRequest(const std::string& fromLogin, const std::string& toLogin);
    // "pending", "approved", "denied", "used" or "expired"; empty for a code never issued.
    std::string deviceCodeState(const std::string& userCode) const;

    // Faults. A path pattern is an exact request path ("/v1/me") or a prefix ending in "*".
    // A count of -1 keeps the fault until clearFaults().
    void delay(const std::string& pathPattern, int milliseconds, int count = -1);
    // The answer body is {"error":{"code","message"}}; leave both empty for an answer without body.
    void failNext(const std::string& pathPattern, int count, int status, const std::string& code = "",
                  const std::string& message = "");
    void dropNext(const std::string& pathPattern, int count = 1);  // cut the connection mid-body
    // The next `count` matching requests go through a failure armed for the path.
    void passNext(const std::string& pathPattern, int count = 1);
    // Holds the answers until releaseStalls() or clearFaults(); a held request is already counted.
    void stall(const std::string& pathPattern, int count = -1);
    void releaseStalls();
    // Runs the handler of matching requests, then holds their answers until releaseAnswers() or
    // clearFaults(): the server's state already shows the change while the client still waits.
    void holdAnswer(const std::string& pathPattern, int count = -1);
    void releaseAnswers();
    int heldAnswers() const;  // answers held so far (released ones included)
    void corruptNextChunks(int count = 1);  // flip one byte of the next chunk bodies
    void overrunNextChunks(int count = 1);  // send 16 bytes more than the chunk holds
    void ignoreRangeNextChunks(int count = 1);  // answer 200 with the whole chunk despite a Range
    void misrangeNextChunks(int count = 1);     // answer 206 whose Content-Range names another start
    void expireAccessTokens();              // every issued access token now answers "token_expired"
    void expireChunkTokens();               // every issued chunk token now answers 401
    void clearFaults();

    // Realtime.
    void pushFrame(const std::string& userId, const std::string& type, const nlohmann::json& data = nullptr);
    void pushFrameToAll(const std::string& type, const nlohmann::json& data = nullptr);
    void pushRawFrame(const std::string& userId, const std::string& text);  // any text, e.g. malformed JSON
    void disconnectRealtime(const std::string& userId);  // cut the user's channels without a close frame
    void revokeSession(const std::string& sessionId);  // refresh refused, "session.revoked" pushed
    int realtimeConnections(const std::string& userId) const;

    // Launcher releases, served at baseUrl() + "/downloads/launcher/<file name>".
    void publishLauncherRelease(const LauncherReleaseSpec& spec);
    void clearLauncherReleases();

    // Requests answered so far on a path pattern (faults included). Only the paths of known
    // routes and those a fault names are counted by path; the rest under kOtherPaths.
    int requestCount(const std::string& pathPattern) const;
    static constexpr const char* kOtherPaths = "(other paths)";

    // Manifest signing key and the client configuration that trusts it.
    std::string keyId() const;
    std::string publicKeyBase64() const;
    nlohmann::json platformConfig() const;  // {"api_base", "trusted_keys": [...]}
    // Writes platformConfig() plus "control_token", owner-only (mode 0600).
    zg::Result<void> writePlatformConfig(const std::filesystem::path& path) const;

    // Direct reads of the state, for assertions.
    nlohmann::json order(const std::string& orderId) const;  // null when unknown

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zg::tools
