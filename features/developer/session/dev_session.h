#pragma once
// The developer portal's own session, beside the player's: a developer-audience
// sign-in with its own access and refresh tokens, the refresh token kept across
// restarts under its own secure-store key, one refresh shared by every request that
// needs it, and the authenticated calls of the developer API.
//
// Main thread only: every operation is called there and every callback runs there,
// at most once, and never after the session is destroyed. Callbacks may run before
// the operation that takes them returns (nothing stored, not signed in, no refresh
// token): callers allow for that.
//
// Session epoch: every end of a session (sign-out, expiry) and every sign-in of a
// different developer starts a new epoch. A refresh answer that belongs to an earlier
// epoch is dropped unread, and a call started in an earlier epoch is never sent again
// under a later epoch's token.
#include "core/error.h"
#include "features/developer/session/dev_user.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zg::platform {
class SecureStore;
}
namespace zg::services {
class ApiClient;
}

namespace zg::features::developer {

// The secure-store key of the developer refresh token; the player's is another entry.
inline constexpr const char* kDevRefreshTokenKey = "developer_refresh_token";

class DevSession {
public:
    // The portal relies on these values.
    enum class State : int { Restoring = 0, SignedOut = 1, SigningIn = 2, SignedIn = 3 };

    using JsonCallback = std::function<void(Result<nlohmann::json>)>;

    // Neither is owned; both must outlive the session. Starts SignedOut, reads nothing.
    DevSession(services::ApiClient& api, platform::SecureStore& store);
    // Requests in flight are not cancelled; their answers are dropped and no callback
    // runs, queued refresh waiters included.
    ~DevSession();
    DevSession(const DevSession&) = delete;
    DevSession& operator=(const DevSession&) = delete;

    // POST /auth/login for the developer audience. A failed sign-in changes nothing but
    // the state (SignedOut) and stores nothing; an answer without a user is a failure
    // unless a user is already held (a password confirmation inside a running session).
    void signIn(const std::string& login, const std::string& password, const std::string& mfaCode,
                std::function<void(Result<DevUser>)> callback);
    // Exchanges the stored refresh token; `callback(true)` when the session ended SignedIn.
    void restore(std::function<void(bool)> callback);
    // One POST /auth/refresh for every caller waiting meanwhile in this epoch. An answer
    // 401 ends the session ("session_expired"); other failures leave it as it was.
    void refresh(std::function<void(Result<void>)> callback);
    // Ends the session here at once, then tells the server; `callback` after its answer
    // (or at once when there was no refresh token).
    void signOut(std::function<void()> callback = {});

    // An authenticated developer request: `path` below "/v1", already encoded; a JSON
    // null body sends none. Refused with "not_signed_in" unless SignedIn or Restoring.
    // Waits for a refresh when no access token is held; after a 401 "token_expired" or
    // "unauthorized" it is sent once more, with a fresh token of the same epoch.
    void call(std::string method, std::string path, nlohmann::json body, JsonCallback callback,
              std::string idempotencyKey = {});

    State state() const { return state_; }
    // The launcher's client the session was made with, for the few platform requests the
    // portal sends outside the developer API.
    services::ApiClient& apiClient() const { return api_; }
    const std::optional<DevUser>& user() const { return user_; }
    // Why the session last ended, for people; empty while tokens are held.
    const std::string& notice() const { return notice_; }
    // Requests handed to the API client and not answered yet.
    int busy() const { return busy_; }
    // False when the secure store has no keyring to keep its key apart from the sealed
    // files: the refresh token then lives in memory only, and the session ends with the
    // launcher. Asked of the store once.
    bool keptAtRest() const;
    // True while a refresh of the current epoch is in flight.
    bool refreshing() const { return refreshingEpoch_ == epoch_; }
    bool hasAccessToken() const { return !accessToken_.empty(); }

    // Called after every state change, without arguments; may be empty.
    std::function<void()> onChange;

private:
    struct Pending;
    struct Waiter {
        std::uint64_t epoch = 0;
        std::function<void(Result<void>)> callback;
    };
    struct TokenAnswer {
        std::string accessToken;
        std::string refreshToken;
        std::optional<DevUser> user;
    };

    static Result<TokenAnswer> readTokenAnswer(const nlohmann::json& answer);
    void adopt(TokenAnswer tokens);
    void clear(std::string notice);
    void notify();
    // The error of a call or refresh that outlived its epoch.
    Error staleSessionError() const;
    void answerWaiters(std::uint64_t epoch, const Result<void>& result);
    void send(std::shared_ptr<Pending> pending, bool retried);
    void sendAfterRefresh(std::shared_ptr<Pending> pending);
    // Hands one request to the API client with its own authorisation off, counted in busy.
    void handOff(std::string method, std::string path, nlohmann::json body, std::vector<std::pair<std::string, std::string>> headers,
                 std::string idempotencyKey, JsonCallback completion);

    services::ApiClient& api_;
    platform::SecureStore& store_;
    State state_ = State::SignedOut;
    std::optional<DevUser> user_;
    std::string accessToken_;
    std::string refreshToken_;
    std::string notice_;
    mutable std::optional<bool> keptAtRest_;
    std::uint64_t epoch_ = 1;
    std::optional<std::uint64_t> refreshingEpoch_;
    std::vector<Waiter> waiters_;
    int busy_ = 0;
    std::shared_ptr<int> alive_;
};

} // namespace zg::features::developer
