/*
 * Runs a whole platform server inside the calling process: start() loads the state and keys,
 * registers the routes and opens a listener, whose requests then pass through Impl::handle to the
 * router. Injected faults act on that path both before and after the route does its work. The
 * other members skip HTTP and read or change the same Context directly. While requests are served,
 * the store document, access tokens and request counts are used under ctx.store.mutex, and helpers
 * whose names end in Locked are called with it held. The destructor calls stop(), which wakes
 * waiting requests before it stops the listener.
 */
#include "tools/platform-server/local_platform_server.h"

#include "tools/platform-server/accounts.h"
#include "tools/platform-server/builds.h"
#include "tools/platform-server/launcher_releases.h"
#include "tools/platform-server/context.h"
#include "tools/platform-server/developer_routes.h"
#include "tools/platform-server/device_sign_in.h"
#include "tools/platform-server/listener.h"
#include "tools/platform-server/media.h"
#include "tools/platform-server/password_hash.h"
#include "tools/platform-server/realtime_routes.h"
#include "tools/platform-server/route_tables.h"
#include "tools/platform-server/seed.h"
#include "tools/platform-server/signing_key.h"
#include "tools/platform-server/store_listing.h"
#include "tools/platform-server/totp.h"

#include "core/encoding.h"
#include "core/log.h"
#include "core/private_files.h"
#include "core/random.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#ifndef ZG_PLATFORM_DEMO_CATALOGUE
// start() falls back on this only when ServerOptions::catalogueFile is empty; a build can define
// it beforehand to supply the path.
#define ZG_PLATFORM_DEMO_CATALOGUE ""
#endif

namespace zg::tools {

// Must keep its address once start() has run: Context holds plain pointers to media, builds and
// launcherReleases, and the pause function and the listener hooks capture references into it.
// Holding it by unique_ptr gives it that fixed place.
struct LocalPlatformServer::Impl {
    Context ctx;
    Media media;
    Builds builds;
    LauncherReleases launcherReleases;
    Router router;
    SigningKey signingKey;
    std::unique_ptr<HttpListener> listener;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    // Guarded by stopMutex; pause() waits on it and stop() sets it.
    bool stopping = false;
    // Set only at the very end of start(), so a failed start can be told from a finished one; a
    // start() while it is true returns success at once.
    bool running = false;
    bool randomDemoPassword = false;  // served beyond this computer with a password of its own

    HttpResponse handle(HttpRequest& request);
    void pause(int ms);
};

namespace {

// Top-level key of the store document that holds the generated password. If it were renamed,
// start() would generate another one, and replacePublicDemoPassword would not move accounts over
// that were hashed with the first.
constexpr const char* kRemoteDemoPassword = "remote_demo_password";

// Accounts kept from an earlier run on this computer alone still open with the public demo
// password: they take the server's random one.
void replacePublicDemoPassword(Context& ctx) {
    std::lock_guard lock(ctx.store.mutex);
    // A default-built ServerOptions yields the public password, because ctx.options.demoPassword
    // already holds the random one by now.
    const std::string publicPassword = ServerOptions{}.demoPassword;
    for (auto& [id, user] : objectAt(ctx.store.doc, "users").items()) {
        // The test is the password, not the kind of account: whichever user opens with the public
        // one is changed, and users with another password keep theirs.
        if (verifyPassword(publicPassword, user.value("password_hash", "")))
            user["password_hash"] = hashPassword(ctx.options.demoPassword, ctx.options.passwordHashIterations);
    }
    ctx.store.save();
}

} // namespace

// A sleep that stop() can cut short. The predicate covers spurious wakeups and also a stop that
// came before the wait began. Route code reaches it as ctx.pause.
void LocalPlatformServer::Impl::pause(int ms) {
    std::unique_lock lock(stopMutex);
    stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

// Order matters here: take the fault, count, stall, delay, answer, hold, log. The store mutex is
// held for the count alone, since a request waiting with it held would block everyone else who
// needs the store.
HttpResponse LocalPlatformServer::Impl::handle(HttpRequest& request) {
    auto started = std::chrono::steady_clock::now();
    // rfind from position 0 tests the start only: "/_control/x" gives 0, "/v1/_control/x" gives
    // npos. Control requests take no fault, so a broad pattern cannot delay or fail them, nor use
    // up its count on them.
    bool control = request.path.rfind("/_control/", 0) == 0;
    FaultDecision fault = control ? FaultDecision{} : ctx.faults.take(request.path);
    // A path with an armed fault is counted under its own name even if no route exists for it, so
    // a test can ask for its count.
    const bool known = fault.armed || router.knows(request.path);
    {
        std::lock_guard lock(ctx.store.mutex);
        countRequestLocked(ctx, request.path, known);
    }
    // Comes after the count, so a test can watch requestCount() rise to learn that a request is
    // being held.
    if (fault.stalled) ctx.faults.waitWhileStalled(fault.stallGeneration);
    if (fault.delayMs > 0) pause(fault.delayMs);
    HttpResponse response;
    try {
        // An injected failure replaces the handler, so the request changes no state. A dropped or
        // held answer differs: there the handler has run.
        response = fault.failure ? *fault.failure : router.dispatch(request);
    } catch (const std::exception& e) {
        // The exception text goes to the log only; the client gets a fixed message with status
        // 500.
        zg::log(zg::LogLevel::Error, "server", "%s %s failed: %s", request.method.c_str(), request.path.c_str(), e.what());
        response = HttpResponse::error(500, "internal", "The server failed to answer this request.");
    }
    // Placed after the try block, so a drop also applies to an injected failure or to the 500
    // answer above.
    if (fault.dropMidBody) response.dropMidBody = true;
    if (fault.answerHeld) ctx.faults.waitWhileAnswerHeld(fault.holdGeneration);
    if (ctx.options.logRequests) {
        // Includes the time spent stalled, delayed or held, so a request delayed by 200 ms logs
        // about 200 ms or more even if its handler is quick.
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // The path only: queries may carry chunk tokens.
        std::fprintf(stderr, "%s %s %d %.1fms%s\n", request.method.c_str(), request.path.c_str(), response.status, ms,
                     response.dropMidBody ? " (dropped)" : "");
    }
    return response;
}

// Only stores the options; the data directory, keys and port are untouched until start().
LocalPlatformServer::LocalPlatformServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->ctx.options = std::move(options);
}

LocalPlatformServer::~LocalPlatformServer() { stop(); }

// Each step leans on earlier ones: the store is open before the kept password is read, the
// password is settled before accounts are seeded, routes exist before the listener accepts, and
// the port is known before content is prepared. The first failure is returned and leaves running
// false.
zg::Result<void> LocalPlatformServer::start() {
    Impl& s = *impl_;
    Context& ctx = s.ctx;
    if (s.running) return {};
    ctx.media = &s.media;
    ctx.builds = &s.builds;
    ctx.launcherReleases = &s.launcherReleases;
    ctx.pause = [&s](int ms) { s.pause(ms); };
    // A generated token is 16 random bytes, so 32 hex digits. The length check covers both a
    // failed random source and a configured token: one of 15 characters is refused, one of 16
    // passes.
    ctx.controlToken = ctx.options.controlToken.empty() ? zg::randomHex(16) : ctx.options.controlToken;
    if (ctx.controlToken.size() < 16) return zg::fail(zg::Error::Kind::Internal, "random_failed", "no control token");
    std::filesystem::path catalogue =
        ctx.options.catalogueFile.empty() ? std::filesystem::path(ZG_PLATFORM_DEMO_CATALOGUE) : ctx.options.catalogueFile;
    if (auto loaded = loadCatalogue(ctx, catalogue); !loaded) return loaded;
    std::string error;
    bool restored = false;
    if (!ctx.options.dataDir.empty() && !ctx.store.open(ctx.options.dataDir, error, restored))
        return zg::fail(zg::Error::Kind::Io, "data_unavailable", error);
    // With a data directory the key file sits beside the data it belongs to; with state in memory
    // only, the path stays empty.
    std::filesystem::path keyFile = ctx.options.dataDir.empty() ? std::filesystem::path() : ctx.options.dataDir / "signing_key.pem";
    if (!s.signingKey.loadOrCreate(keyFile, error)) return zg::fail(zg::Error::Kind::Io, "signing_key", error);
    s.launcherReleases.key = &s.signingKey;
    // platformConfig() lists signingKey alone, so a client set up from it has no reason to trust
    // what this second key signs.
    if (!s.launcherReleases.strangerKey.loadOrCreate({}, error)) return zg::fail(zg::Error::Kind::Io, "signing_key", error);
    // Other computers reach it (the listener refuses such an address unless allowed): the
    // seeded accounts must not open with the public password. The one made instead is kept
    // with the data, so the accounts open with it again after a restart.
    if (ctx.options.allowRemote && !isLoopbackAddress(ctx.options.bind) && !ctx.options.demoPasswordChosen) {
        std::lock_guard lock(ctx.store.mutex);
        std::string kept = ctx.store.doc.value(kRemoteDemoPassword, "");
        // 32 characters are 16 bytes in hex. On a first run the stored value is missing and one is
        // made; the second check catches a random source that failed.
        if (kept.size() < 32) kept = zg::randomHex(16);
        if (kept.size() < 32) return zg::fail(zg::Error::Kind::Internal, "random_failed", "no demo password");
        ctx.store.doc[kRemoteDemoPassword] = kept;
        // Has to happen before seedState(), so that newly seeded accounts get this password and
        // not the public one.
        ctx.options.demoPassword = kept;
        s.randomDemoPassword = true;
    }
    seedState(ctx);
    seedDeveloperState(ctx);
    // Called without the store mutex, which it takes itself. Its save() also writes out the
    // password just put in the document.
    if (s.randomDemoPassword) replacePublicDemoPassword(ctx);
    {
        std::lock_guard lock(ctx.store.mutex);
        refreshStoreGames(ctx);
    }

    // The route table is filled before the listener starts, so the first request finds it complete
    // and handle() does not read it while it grows.
    addAuthRoutes(s.router, ctx);
    addAccountRoutes(s.router, ctx);
    addControlRoutes(s.router, ctx);
    addPlayerRoutes(s.router, ctx);
    addDeveloperRoutes(s.router, ctx);

    HttpListener::Hooks hooks;
    hooks.handle = [&s](HttpRequest& r) { return s.handle(r); };
    // WebSocket upgrades do not pass through handle(), so its faults, count and log line do not
    // apply to them.
    hooks.upgrade = [&ctx](UpgradeContext& u) { serveRealtime(ctx, u); };
    s.listener = std::make_unique<HttpListener>(std::move(hooks));
    if (!s.listener->start(ctx.options.bind, ctx.options.port, ctx.options.allowRemote, error))
        return zg::fail(zg::Error::Kind::Network, "listen_failed", error);
    // A server on every address is reached from this computer through loopback.
    std::string address = ctx.options.bind;
    if (isWildcardAddress(address)) address = address.find(':') != std::string::npos ? "::1" : "127.0.0.1";
    std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    // Asks the listener, not the options, because port 0 there means any free port. The base URL
    // is therefore known only after listening, and prepareContent() has to follow it.
    ctx.baseUrl = "http://" + host + ":" + std::to_string(s.listener->port());
    if (auto prepared = prepareContent(ctx, s.signingKey); !prepared) {
        // The listener is already open here, so a failure must close it before returning.
        s.listener->stop();
        return prepared;
    }
    s.running = true;
    return {};
}

// Sleeping and stalled handlers are woken first, so they can finish by the time the listener is
// told to stop. Also works if start() did not get as far as creating a listener.
void LocalPlatformServer::stop() {
    Impl& s = *impl_;
    {
        // Setting the flag under the mutex keeps pause() from missing the wakeup between testing
        // the flag and going to sleep.
        std::lock_guard lock(s.stopMutex);
        s.stopping = true;
    }
    s.stopSignal.notify_all();
    s.ctx.faults.shutDown();
    if (s.listener) s.listener->stop();
    s.running = false;
}

std::uint16_t LocalPlatformServer::port() const { return impl_->listener ? impl_->listener->port() : 0; }
std::string LocalPlatformServer::baseUrl() const { return impl_->ctx.baseUrl; }
// Read it after start(), which may replace the configured password; the reference points into the
// server's own options.
const std::string& LocalPlatformServer::demoPassword() const { return impl_->ctx.options.demoPassword; }
bool LocalPlatformServer::demoPasswordIsRandom() const { return impl_->randomDemoPassword; }
const std::string& LocalPlatformServer::controlToken() const { return impl_->ctx.controlToken; }

zg::Result<std::string> LocalPlatformServer::createAccount(const AccountSpec& spec) {
    std::lock_guard lock(impl_->ctx.store.mutex);
    return createAccountLocked(impl_->ctx, spec);
}

// Hands a login request straight to the router, so the real login route decides, but there is no
// network, fault, count or log line from handle().
zg::Result<TokenPair> LocalPlatformServer::signIn(const std::string& login, const std::string& password,
                                                  const std::string& deviceName) {
    Context& ctx = impl_->ctx;
    HttpRequest request;
    request.method = "POST";
    request.path = "/v1/auth/login";
    nlohmann::json body = {{"login", login}, {"password", password}, {"device_name", deviceName}, {"platform", kHostPlatform}};
    std::string id = userIdOf(login);
    {
        // The lock ends with this block, before the dispatch, because route handlers may take the
        // store mutex themselves, as the mail ones do.
        std::lock_guard lock(ctx.store.mutex);
        nlohmann::json* user = findUser(ctx, id);
        // Fills in the current code for two-step accounts, so callers pass just login and
        // password. The password is still checked by the route.
        if (user && user->contains("mfa_secret")) body["mfa_code"] = totpCode((*user)["mfa_secret"], unixNow());
    }
    request.body = body.dump();
    HttpResponse response = impl_->router.dispatch(request);
    // Parsing without exceptions turns a malformed body into a value that is not an object, which
    // ends in the failure branch with an empty code and message.
    nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    if (response.status != 200 || !answer.is_object()) {
        std::string code = answer.is_object() ? answer["error"].value("code", "") : "";
        std::string message = answer.is_object() ? answer["error"].value("message", "") : "";
        return zg::fail(zg::Error::Kind::Unauthorized, code, message, response.status);
    }
    std::lock_guard lock(ctx.store.mutex);
    TokenPair tokens;
    tokens.accessToken = answer["access_token"];
    tokens.refreshToken = answer["refresh_token"];
    tokens.userId = id;
    // Looked up in the server's state by refresh token, which is why the lock is taken again.
    tokens.sessionId = sessionIdOfRefreshToken(ctx, tokens.refreshToken);
    return tokens;
}

// The pointer found leads into the shared document, so the id is copied out while the lock is
// held.
std::string LocalPlatformServer::userIdOf(const std::string& login) const {
    std::lock_guard lock(impl_->ctx.store.mutex);
    nlohmann::json* user = findUserByLogin(impl_->ctx, login);
    return user ? user->value("id", "") : std::string();
}

std::string LocalPlatformServer::demoUserId() const { return userIdOf(kDemoEmail); }

// Empty for an unknown user and for one without two-step sign-in. The code depends on the clock,
// so fetch it just before use.
std::string LocalPlatformServer::mfaCode(const std::string& userId) const {
    std::lock_guard lock(impl_->ctx.store.mutex);
    nlohmann::json* user = findUser(impl_->ctx, userId);
    if (!user || !user->contains("mfa_secret")) return {};
    return totpCode((*user)["mfa_secret"], unixNow());
}

// An unknown id is ignored and nothing is saved.
void LocalPlatformServer::setEmailVerified(const std::string& userId, bool verified) {
    std::lock_guard lock(impl_->ctx.store.mutex);
    if (nlohmann::json* user = findUser(impl_->ctx, userId)) {
        (*user)["email_verified"] = verified;
        impl_->ctx.store.save();
    }
}

void LocalPlatformServer::grantGame(const std::string& userId, const std::string& gameId) {
    std::lock_guard lock(impl_->ctx.store.mutex);
    // The product id is derived from the game id: "chess" is granted through "prod_chess".
    grantEntitlementLocked(impl_->ctx, userId, "prod_" + gameId, gameId, "game", "grant");
}

DeviceCode LocalPlatformServer::startDeviceSignIn(const std::string& deviceName) {
    std::lock_guard lock(impl_->ctx.store.mutex);
    return issueDeviceCodeLocked(impl_->ctx, deviceName, kHostPlatform);
}

// An unknown sender is answered here; the recipient is handed on just as findUserByLogin()
// returned it, for friendRequestLocked() to judge.
std::string LocalPlatformServer::sendFriendRequest(const std::string& fromLogin, const std::string& toLogin) {
    Context& ctx = impl_->ctx;
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json* from = findUserByLogin(ctx, fromLogin);
    if (!from) return "not_found";
    HttpResponse answer = friendRequestLocked(ctx, from->value("id", ""), findUserByLogin(ctx, toLogin));
    nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status != 200) return body.is_object() ? body["error"].value("code", "") : std::string();
    return body.value("status", "");
}

std::string LocalPlatformServer::deviceCodeState(const std::string& userCode) const {
    std::lock_guard lock(impl_->ctx.store.mutex);
    return deviceCodeStateLocked(impl_->ctx, userCode);
}

// Faults are armed without the store mutex and apply to requests that reach take() in handle()
// afterwards.
void LocalPlatformServer::delay(const std::string& p, int ms, int count) { impl_->ctx.faults.delay(p, ms, count); }
void LocalPlatformServer::failNext(const std::string& p, int count, int status, const std::string& code,
                                   const std::string& message) {
    impl_->ctx.faults.failNext(p, count, status, code, message);
}
void LocalPlatformServer::dropNext(const std::string& p, int count) { impl_->ctx.faults.dropNext(p, count); }
void LocalPlatformServer::stall(const std::string& p, int count) { impl_->ctx.faults.stall(p, count); }
void LocalPlatformServer::passNext(const std::string& p, int count) { impl_->ctx.faults.passNext(p, count); }
void LocalPlatformServer::releaseStalls() { impl_->ctx.faults.releaseStalls(); }
void LocalPlatformServer::holdAnswer(const std::string& p, int count) { impl_->ctx.faults.holdAnswer(p, count); }
void LocalPlatformServer::releaseAnswers() { impl_->ctx.faults.releaseAnswers(); }
int LocalPlatformServer::heldAnswers() const { return impl_->ctx.faults.heldAnswers(); }
// Chunk faults carry no path pattern, only a kind and a count, and handle() has no step for them.
void LocalPlatformServer::corruptNextChunks(int count) { impl_->ctx.faults.chunkFault(ChunkFault::FlipByte, count); }
void LocalPlatformServer::overrunNextChunks(int count) { impl_->ctx.faults.chunkFault(ChunkFault::ExtraBytes, count); }
void LocalPlatformServer::ignoreRangeNextChunks(int count) { impl_->ctx.faults.chunkFault(ChunkFault::IgnoreRange, count); }
void LocalPlatformServer::misrangeNextChunks(int count) {
    impl_->ctx.faults.chunkFault(ChunkFault::WrongContentRange, count);
}
void LocalPlatformServer::pushRawFrame(const std::string& userId, const std::string& text) {
    impl_->ctx.hub.pushRawToUser(userId, text);
}
void LocalPlatformServer::disconnectRealtime(const std::string& userId) { impl_->ctx.hub.disconnectUser(userId); }
void LocalPlatformServer::clearFaults() { impl_->ctx.faults.clear(); }

// Zero lies before any current time. Entries are expired, not erased, so the server can still tell
// an expired token from an unknown one.
void LocalPlatformServer::expireAccessTokens() {
    std::lock_guard lock(impl_->ctx.store.mutex);
    for (auto& [key, grant] : impl_->ctx.accessTokens) grant.expiresAt = 0;
}

void LocalPlatformServer::expireChunkTokens() {
    std::lock_guard lock(impl_->ctx.store.mutex);
    // Unlike access tokens, which sit in a Context member, chunk tokens are part of the store
    // document.
    for (auto& [key, token] : objectAt(impl_->ctx.store.doc, "chunk_tokens").items()) token["expires_at"] = 0;
}

void LocalPlatformServer::pushFrame(const std::string& userId, const std::string& type, const nlohmann::json& data) {
    impl_->ctx.hub.pushToUser(userId, type, data);
}

void LocalPlatformServer::pushFrameToAll(const std::string& type, const nlohmann::json& data) {
    impl_->ctx.hub.pushToAll(type, data);
}

void LocalPlatformServer::revokeSession(const std::string& sessionId) {
    std::lock_guard lock(impl_->ctx.store.mutex);
    revokeSessionLocked(impl_->ctx, sessionId);
}

int LocalPlatformServer::realtimeConnections(const std::string& userId) const {
    return impl_->ctx.hub.connections(userId);
}

int LocalPlatformServer::requestCount(const std::string& pathPattern) const {
    std::lock_guard lock(impl_->ctx.store.mutex);
    int total = 0;
    for (const auto& [path, count] : impl_->ctx.requestCounts)
        if (Faults::matches(pathPattern, path)) total += count;
    return total;
}

// Call after start(), since the release is published under the base URL set there.
void LocalPlatformServer::publishLauncherRelease(const LauncherReleaseSpec& spec) {
    impl_->launcherReleases.publish(impl_->ctx.baseUrl, spec);
}

void LocalPlatformServer::clearLauncherReleases() { impl_->launcherReleases.clear(); }

std::string LocalPlatformServer::keyId() const { return impl_->signingKey.keyId(); }
std::string LocalPlatformServer::publicKeyBase64() const { return zg::base64Encode(impl_->signingKey.publicKey()); }

nlohmann::json LocalPlatformServer::platformConfig() const {
    // The explicit array() keeps trusted_keys a list with one object in it, where bare braces
    // could be read as an object.
    return {{"api_base", baseUrl()},
            {"trusted_keys", nlohmann::json::array({{{"key_id", keyId()}, {"public_key_b64", publicKeyBase64()}}})}};
}

zg::Result<void> LocalPlatformServer::writePlatformConfig(const std::filesystem::path& path) const {
    std::error_code ec;
    // The error is not checked here: if the directory is missing, opening the temporary file fails
    // and reports it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // Written aside and renamed, so a reader polling for the file never sees half of it.
    std::filesystem::path temporary = path;
    // "platform.json" is written as "platform.json.tmp" in the same directory, so the rename stays
    // within one file system.
    temporary += ".tmp";
    // Owner-only: it holds the control token.
    nlohmann::json config = platformConfig();
    // Added to the file only; platformConfig() returns neither the control token nor the password.
    config["control_token"] = impl_->ctx.controlToken;
    if (impl_->randomDemoPassword) config["demo_password"] = impl_->ctx.options.demoPassword;
    const std::string text = config.dump(2) + "\n";
    int fd = zg::openPrivateFile(temporary, O_WRONLY | O_TRUNC);
    if (fd < 0) return zg::fail(zg::Error::Kind::Io, "write_failed", "cannot write " + temporary.string());
    // A short write counts as a failure too, so a truncated file is not renamed into place.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close() stands first so that it runs even after a failed write; its own error also counts as
    // a failure.
    written = ::close(fd) == 0 && written;
    if (!written) return zg::fail(zg::Error::Kind::Io, "write_failed", "cannot write " + temporary.string());
    // Replaces an existing file in one step, and the owner-only mode comes along with the
    // temporary file.
    std::filesystem::rename(temporary, path, ec);
    if (ec) return zg::fail(zg::Error::Kind::Io, "write_failed", "cannot write " + path.string() + ": " + ec.message());
    return {};
}

// Returns a copy, so the caller can inspect it after the lock is gone.
nlohmann::json LocalPlatformServer::order(const std::string& orderId) const {
    std::lock_guard lock(impl_->ctx.store.mutex);
    const nlohmann::json& orders = objectAt(impl_->ctx.store.doc, "orders");
    auto it = orders.find(orderId);
    return it == orders.end() ? nlohmann::json() : *it;
}

} // namespace zg::tools
