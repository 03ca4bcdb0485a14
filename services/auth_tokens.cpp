// The session's inner steps: reading and adopting token responses, the stored
// session and the offline identity, and one exchange of the refresh token.
#include "core/json_text.h"
#include "core/json_reader.h"
#include "core/bytes.h"
#include "core/log.h"
#include "services/detail/auth_session_impl.h"

namespace zg::services {

// Shared by the steps that find no usable session: no stored refresh token, or a session replaced
// while a request was under way.
Error notSignedIn() { return Error(Error::Kind::Unauthorized, "not_signed_in", "Not signed in"); }
Error shuttingDownError() { return Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"); }

namespace {

Error malformedTokens() { return Error(Error::Kind::InvalidData, "invalid_data", "malformed token response"); }
Error withoutUser() { return Error(Error::Kind::InvalidData, "invalid_data", "sign-in response without user"); }


RequestOptions plainOptions() {
    RequestOptions options;
    options.auth = false;
    return options;
}

} // namespace

// Takes mutex itself, so the callers here call it before they lock mutex. Signing in and clearing
// raise the generation; a refresh leaves it alone.
std::uint64_t AuthSession::Impl::currentGeneration() const {
    std::lock_guard lock(mutex);
    return generation;
}

// Ends the session in the store and in memory. sessionWrite is held from the generation check to
// the end, so no adoption can slip in between; it is taken before mutex, as the other writers here
// do. With onlyGeneration set, a session that has moved on stays untouched: a refresh begun at 4
// finds 5 after a new sign-in and gets false.
bool AuthSession::Impl::clearSession(const std::string& reason, std::optional<std::uint64_t> onlyGeneration) {
    std::lock_guard write(sessionWrite);
    if (onlyGeneration && currentGeneration() != *onlyGeneration) return false;
    if (auto removed = store.remove(kRefreshTokenKey); !removed)
        log(LogLevel::Warn, "auth", "cannot erase stored session: %s", removed.error().message.c_str());
    if (auto removed = store.remove(kCachedUserKey); !removed)
        log(LogLevel::Warn, "auth", "cannot erase cached identity: %s", removed.error().message.c_str());
    {
        std::lock_guard lock(mutex);
        accessToken.clear();
        refreshToken.clear();
        // Loaded and empty means there is no token. Left false, the next storedRefreshToken would
        // read the store again and could bring back a token whose erase failed.
        refreshTokenLoaded = true;
        user.reset();
        signOutReason = reason;
        offline = false;
        state = AuthState::SignedOut;
        ++generation;
    }
    notify(AuthState::SignedOut);
    return true;
}

// Both tokens must be strings, or the response is refused. A user that is missing or not an
// object, such as null, is left unset for the caller to deal with; a user object that does not
// parse fails the whole response.
Result<TokenResponse> AuthSession::Impl::readTokens(const nlohmann::json& response) {
    if (!response.is_object()) return fail(malformedTokens());
    const auto access = response.find("access_token");
    const auto refresh = response.find("refresh_token");
    if (access == response.end() || !access->is_string() || refresh == response.end() || !refresh->is_string())
        return fail(malformedTokens());
    TokenResponse tokens;
    tokens.accessToken = access->get<std::string>();
    tokens.refreshToken = refresh->get<std::string>();
    if (const auto u = response.find("user"); u != response.end() && u->is_object()) {
        auto parsed = model::parseUser(*u);
        if (!parsed) return fail(parsed.error());
        tokens.user = std::move(*parsed);
        tokens.userJson = *u;
    }
    return tokens;
}

// Takes over the tokens of a refresh if the session is still the one it was asked for; expected is
// the generation read before the request. The generation is not raised, so other work begun under
// it remains valid.
Result<std::string> AuthSession::Impl::adoptTokens(const nlohmann::json& response, std::uint64_t expected) {
    auto tokens = readTokens(response);
    if (!tokens) return fail(tokens.error());
    std::lock_guard write(sessionWrite);
    if (currentGeneration() != expected) return fail(notSignedIn());
    const std::string refresh = tokens->refreshToken;
    // A failed write is only logged: the session still goes on in memory.
    if (auto put = store.put(kRefreshTokenKey, asBytes(refresh)); !put)
        log(LogLevel::Error, "auth", "cannot persist the session; it will not survive a restart: %s",
            put.error().message.c_str());
    if (tokens->user) cacheIdentity(tokens->userJson);
    std::lock_guard lock(mutex);
    accessToken = tokens->accessToken;
    refreshToken = std::move(tokens->refreshToken);
    refreshTokenLoaded = true;
    if (tokens->user) user = std::move(tokens->user);
    signOutReason.clear();
    return accessToken;
}

// Starts a new session whatever was there before, so there is no generation to compare. A user
// missing from the response is fetched from /me before sessionWrite is taken, so that lock is not
// held over the network wait. A failure up to there leaves the store and the present session as
// they were.
Result<model::User> AuthSession::Impl::adoptSignIn(const nlohmann::json& response) {
    auto tokens = readTokens(response);
    if (!tokens) return fail(tokens.error());
    if (!tokens->user) {
        // Asked with the new token directly: until the whole answer is good, the
        // session must not hold it.
        RequestOptions options = plainOptions();
        options.headers.emplace_back("Authorization", "Bearer " + tokens->accessToken);
        auto me = api.requestSync("GET", "/me", nullptr, options);
        if (!me) {
            log(LogLevel::Warn, "auth", "cannot load profile: %s", me.error().message.c_str());
            return fail(withoutUser());
        }
        auto parsed = model::parseUser(*me);
        if (!parsed) return fail(withoutUser());
        tokens->user = std::move(*parsed);
        tokens->userJson = std::move(*me);
    }

    std::lock_guard write(sessionWrite);
    if (auto put = store.put(kRefreshTokenKey, asBytes(tokens->refreshToken)); !put)
        log(LogLevel::Error, "auth", "cannot persist the session; it will not survive a restart: %s",
            put.error().message.c_str());
    cacheIdentity(tokens->userJson);
    model::User signedIn = *tokens->user;
    {
        std::lock_guard lock(mutex);
        accessToken = std::move(tokens->accessToken);
        refreshToken = std::move(tokens->refreshToken);
        refreshTokenLoaded = true;
        user = std::move(tokens->user);
        signOutReason.clear();
        offline = false;
        state = AuthState::SignedIn;
        // Refreshes and profile loads still under way for the former session now fail their
        // generation check.
        ++generation;
    }
    notify(AuthState::SignedIn);
    return signedIn;
}

void AuthSession::Impl::loadProfile(std::uint64_t expected) {
    {
        std::lock_guard lock(mutex);
        if (user) return;
    }
    auto me = api.requestSync("GET", "/me", nullptr, RequestOptions{});
    if (!me) {
        log(LogLevel::Warn, "auth", "cannot load profile: %s", me.error().message.c_str());
        return;
    }
    auto parsed = model::parseUser(*me);
    if (!parsed) return;
    // With sessionWrite held, neither a sign-in nor a clear can change the generation between this
    // check and the last line.
    std::lock_guard write(sessionWrite);
    if (currentGeneration() != expected) return;
    cacheIdentity(*me);
    std::lock_guard lock(mutex);
    user = std::move(*parsed);
}

std::string AuthSession::Impl::storedRefreshToken() {
    {
        std::lock_guard lock(mutex);
        if (refreshTokenLoaded) return refreshToken;
    }
    std::string token;
    // Read without holding mutex, so a slow store does not block readers of the session state. A
    // missing entry is the ordinary signed-out case and is not logged.
    if (auto stored = store.get(kRefreshTokenKey)) {
        token.assign(stored->begin(), stored->end());
    } else if (stored.error().kind != Error::Kind::NotFound) {
        log(LogLevel::Warn, "auth", "cannot read stored session: %s", stored.error().message.c_str());
    }
    std::lock_guard lock(mutex);
    // An adoption or a clear that happened meanwhile is newer than what was read.
    if (!refreshTokenLoaded) {
        refreshToken = std::move(token);
        refreshTokenLoaded = true;
    }
    return refreshToken;
}

void AuthSession::Impl::notify(AuthState announced) {
    // The state is captured by value, so listeners hear what was announced even if it has changed
    // since. The round runs on a copy of listeners, which lets a listener add or remove entries
    // meanwhile.
    detail::postMain(alive, [this, announced] {
        const auto round = listeners;
        for (const auto& [id, listener] : round)
            if (listener) listener(announced);
    });
}

void AuthSession::Impl::cacheIdentity(const nlohmann::json& userObject) {
    const std::string text = compactJson(userObject);
    if (auto put = store.put(kCachedUserKey, asBytes(text)); !put)
        log(LogLevel::Warn, "auth", "cannot cache identity for offline mode: %s", put.error().message.c_str());
}

std::optional<model::User> AuthSession::Impl::readCachedUser() {
    auto stored = store.get(kCachedUserKey);
    if (!stored) return std::nullopt;
    const auto parsed = parseJson(std::span<const std::uint8_t>(*stored));
    if (parsed.is_discarded()) return std::nullopt;
    auto cached = model::parseUser(parsed);
    if (!cached) return std::nullopt;
    return std::move(*cached);
}

Result<std::string> AuthSession::Impl::performRefresh() {
    // Read before the token: if the session changes in between, the newer token is paired with the
    // older generation and adoptTokens refuses the answer. The other way round, an old token's
    // answer could replace a new session.
    const std::uint64_t started = currentGeneration();
    const std::string token = storedRefreshToken();
    if (token.empty()) return fail(notSignedIn());

    auto answer = api.requestSync("POST", "/auth/refresh", {{"refresh_token", token}}, plainOptions());
    if (!answer) {
        const Error& error = answer.error();
        if (error.kind == Error::Kind::Unauthorized) {
            // Only the session whose token was refused ends; a newer one stays.
            if (!clearSession("session_expired", started)) return fail(notSignedIn());
            log(LogLevel::Info, "auth", "session expired or revoked by the server");
            return fail(Error::Kind::Unauthorized, "session_expired", "Your session has expired. Please sign in again.",
                        401);
        }
        // Without a network the session is kept and marked offline. SignedIn is announced again
        // only when the mark is first set, so repeated failures stay quiet.
        if (error.kind == Error::Kind::Network) {
            bool announce = false;
            {
                std::lock_guard lock(mutex);
                if (generation == started && state == AuthState::SignedIn && !offline) {
                    offline = true;
                    announce = true;
                }
            }
            if (announce) notify(AuthState::SignedIn);
        }
        return fail(error);
    }

    auto adopted = adoptTokens(*answer, started);
    if (!adopted) return adopted;
    // The first success after an offline spell announces SignedIn once more, as the offline mark
    // has gone.
    bool wasOffline = false;
    {
        std::lock_guard lock(mutex);
        wasOffline = offline;
        offline = false;
    }
    if (wasOffline) notify(AuthState::SignedIn);
    return adopted;
}

} // namespace zg::services
