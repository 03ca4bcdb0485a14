#pragma once
// The player's signed-in session: state and listeners, the access token every
// authorised request carries, the refresh token kept in the secure store across
// restarts, sign-in, registration, refresh, restore (offline too), sign-out and
// revocation by the server.
#include "core/error.h"
#include "model/user.h"
#include "services/api_client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zg::platform {
class SecureStore;
}

namespace zg::services {

// The numbering is fixed: below SignedOut the session is not settled yet.
enum class AuthState : int { Unknown = 0, Restoring = 1, SignedOut = 2, SigningIn = 3, SignedIn = 4 };

const char* authStateName(AuthState state);

class AuthSession final : public TokenSource {
public:
    // Registers itself as the client's token source. Reads nothing yet.
    AuthSession(ApiClient& api, platform::SecureStore& store);
    // Drops undelivered announcements and callbacks, waits for the session's own
    // background work, then leaves the client without a token source.
    ~AuthSession();
    AuthSession(const AuthSession&) = delete;
    AuthSession& operator=(const AuthSession&) = delete;

    AuthState state() const;
    // Signed in without a confirmed server session (started from the cached
    // identity, or a refresh failed for lack of network).
    bool isOffline() const;
    // Why the session last ended here: "" (signed out), "session_expired", "revoked".
    std::string signOutReason() const;
    std::string accessToken() const override;
    std::optional<model::User> user() const;

    // Main thread. Listeners are called on the main thread, in subscription order,
    // once per announced state, never from inside the call that caused it.
    int subscribe(std::function<void(AuthState)> listener);
    void unsubscribe(int id);

    // Main thread; callbacks run later on the main thread.
    void signIn(const std::string& login, const std::string& password, const std::string& mfaCode,
                std::function<void(Result<model::User>)> callback);
    void registerAccount(const std::string& email, const std::string& password, const std::string& handle,
                         const std::string& displayName, std::function<void(Result<std::string>)> callback);
    // Background threads; blocks. Takes over the token response of another sign-in
    // ceremony (a passkey sign-in) and makes the session signed in.
    Result<model::User> adoptTokenResponse(const nlohmann::json& response);

    // Any thread; blocks until a refresh completes. Concurrent callers share one.
    Result<std::string> refreshAccessToken() override;
    std::uint64_t session() const override;
    // Main thread, once at start: brings back the stored session, or starts offline
    // from the cached identity when the server cannot be reached.
    void restore(std::function<void()> done = {});
    // Main thread: reloads the player's profile.
    void refreshMe(std::function<void(Result<model::User>)> callback);
    // Main thread: ends the session here and with the server.
    void signOut(std::function<void()> done = {});
    // Any thread: the server announced that it revoked the session.
    void onSessionRevoked();
    // Any thread: the same, announced on a channel opened for the session of
    // `generation`; a later session (another sign-in since) is left alone.
    void onSessionRevoked(std::uint64_t generation);
    // Any thread: changes with every sign-in and every end of a session, never with a
    // token refresh, so it names the session a channel or a request was opened for.
    std::uint64_t sessionGeneration() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zg::services
