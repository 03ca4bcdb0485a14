#pragma once
// Private state of the sign-in session and the steps its operations are built on.
#include "core/error.h"
#include "model/user.h"
#include "platform/secure_store.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/detail/background.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zg::services {

inline constexpr const char* kRefreshTokenKey = "refresh_token";
inline constexpr const char* kCachedUserKey = "cached_user";

// A token response that passed every check, not yet adopted.
struct TokenResponse {
    std::string accessToken;
    std::string refreshToken;
    std::optional<model::User> user;
    nlohmann::json userJson;  // the server's user object, when `user` is set
};

struct AuthSession::Impl {
    Impl(ApiClient& api, platform::SecureStore& store) : api(api), store(store) {}

    ApiClient& api;
    platform::SecureStore& store;

    // Guards the fields from `state` to `generation`; held only to copy or assign them.
    mutable std::mutex mutex;
    AuthState state = AuthState::Unknown;
    bool offline = false;
    std::optional<model::User> user;
    std::string signOutReason;
    std::string accessToken;
    std::string refreshToken;
    bool refreshTokenLoaded = false;
    // Rises whenever a session begins or ends here. Work that started under one
    // session (a refresh, a profile load) commits nothing once it has changed.
    std::uint64_t generation = 0;

    // Serialises whatever writes the session to the store and to memory together
    // (adoption, clearing), so the two always describe the same session. Never held
    // across a network request.
    std::mutex sessionWrite;

    // Single-flight refresh.
    std::mutex refreshMutex;
    std::condition_variable refreshDone;
    bool refreshing = false;
    std::uint64_t refreshGeneration = 0;
    Result<std::string> lastRefresh =
        std::unexpected(Error(Error::Kind::Unauthorized, "not_signed_in", "Not signed in"));

    // Main thread only.
    std::map<int, std::function<void(AuthState)>> listeners;
    int nextListenerId = 1;

    std::shared_ptr<int> alive = std::make_shared<int>(0);
    detail::Inflight inflight;

    std::uint64_t currentGeneration() const;

    // Ends the session here; with `onlyGeneration`, only if that session is still
    // the current one. Returns whether it cleared.
    bool clearSession(const std::string& reason, std::optional<std::uint64_t> onlyGeneration = std::nullopt);
    // Checks a token response whole (both tokens and a "user" object if present).
    static Result<TokenResponse> readTokens(const nlohmann::json& response);
    // Adopts a refresh answer for the session of `generation`; refuses once that
    // session has ended or been replaced.
    Result<std::string> adoptTokens(const nlohmann::json& response, std::uint64_t generation);
    // Adopts the answer of a sign-in as a new session: the user comes from the answer
    // or from "/me" asked with the new token, and nothing is stored until both are good.
    Result<model::User> adoptSignIn(const nlohmann::json& response);
    void loadProfile(std::uint64_t generation);
    std::string storedRefreshToken();
    void notify(AuthState state);
    void cacheIdentity(const nlohmann::json& user);
    Result<std::string> performRefresh();
    std::optional<model::User> readCachedUser();
};

Error notSignedIn();
Error shuttingDownError();

} // namespace zg::services
