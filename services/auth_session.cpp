/*
 * Keeps the session's state, user, tokens and generation in one Impl, reading them under its mutex
 * and handing out copies. Sign-in moves the state to SigningIn, runs the blocking login request as
 * background work, and posts the outcome back to the main thread. The generation counter decides
 * whether slower work may still settle the state. Construction makes the session the client's
 * token source, and destruction undoes that last, after the background work has ended.
 */
#include "services/auth_session.h"

#include "services/detail/auth_session_impl.h"

namespace zg::services {

const char* authStateName(AuthState state) {
    switch (state) {
    case AuthState::Unknown: return "unknown";
    case AuthState::Restoring: return "restoring";
    case AuthState::SignedOut: return "signed_out";
    case AuthState::SigningIn: return "signing_in";
    case AuthState::SignedIn: return "signed_in";
    }
    // Reached only by a value outside the enumerators, such as a cast from 7.
    return "unknown";
}

AuthSession::AuthSession(ApiClient& api, platform::SecureStore& store) : impl_(std::make_unique<Impl>(api, store)) {
    api.setTokenSource(this);
}

AuthSession::~AuthSession() {
    // Background work announces states through `alive`: it ends before the token goes.
    impl_->inflight.closeAndWait();
    impl_->alive.reset();
    // The client holds a plain pointer to this object, which would dangle if it were left in
    // place.
    impl_->api.setTokenSource(nullptr);
}

AuthState AuthSession::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

bool AuthSession::isOffline() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->offline;
}

std::string AuthSession::signOutReason() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->signOutReason;
}

// The copy is made under the lock, so a concurrent refresh cannot change it, though it may be
// outdated by the time it is used.
std::string AuthSession::accessToken() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accessToken;
}

std::uint64_t AuthSession::session() const { return impl_->currentGeneration(); }

std::optional<model::User> AuthSession::user() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->user;
}

// Takes no lock, hence the main-thread rule. Ids count up and are not reused after an unsubscribe.
int AuthSession::subscribe(std::function<void(AuthState)> listener) {
    const int id = impl_->nextListenerId++;
    impl_->listeners.emplace(id, std::move(listener));
    return id;
}

void AuthSession::unsubscribe(int id) { impl_->listeners.erase(id); }

void AuthSession::signIn(const std::string& login, const std::string& password, const std::string& mfaCode,
                         std::function<void(Result<model::User>)> callback) {
    Impl* impl = impl_.get();
    {
        std::lock_guard lock(impl->mutex);
        // Changes under the same lock as the generation: a restore that started at 4 then finds 5
        // and returns without settling.
        impl->state = AuthState::SigningIn;
        // A restore still under way (the command line signs in right after it starts) does
        // not settle this state any more: the sign-in has the last word.
        ++impl->generation;
    }
    impl->notify(AuthState::SigningIn);

    nlohmann::json body = {{"login", login},
                           {"password", password},
                           {"device_name", impl->api.config().device},
                           {"platform", impl->api.config().platform}};
    if (!mfaCode.empty()) body["mfa_code"] = mfaCode;

    std::weak_ptr<int> weak = impl->alive;
    // The raw `impl` stays valid because the destructor waits for this work. `callback` is copied,
    // not moved, since the refusal branch below still needs it.
    auto step = [impl, weak, body = std::move(body), callback]() mutable {
        RequestOptions options;
        options.auth = false;
        auto answer = impl->api.requestSync("POST", "/auth/login", body, options);
        Result<model::User> result = answer ? impl->adoptSignIn(*answer) : Result<model::User>(fail(answer.error()));
        if (!result) {
            {
                std::lock_guard lock(impl->mutex);
                impl->state = AuthState::SignedOut;
                impl->offline = false;
            }
            impl->notify(AuthState::SignedOut);
        }
        detail::postMain(weak, [callback = std::move(callback), result = std::move(result)]() mutable {
            callback(std::move(result));
        });
    };
    // When the work is refused, the step never runs, so the callback gets its one answer from
    // here.
    if (!detail::runIo(impl->inflight, std::move(step)))
        detail::postMain(weak, [callback = std::move(callback)] { callback(fail(shuttingDownError())); });
}

void AuthSession::registerAccount(const std::string& email, const std::string& password, const std::string& handle,
                                  const std::string& displayName, std::function<void(Result<std::string>)> callback) {
    nlohmann::json body = {{"email", email}, {"password", password}, {"handle", handle}, {"display_name", displayName}};
    RequestOptions options;
    options.auth = false;
    // Registration leaves the session state alone; success yields only the new user id.
    impl_->api.request(
        "POST", "/auth/register", std::move(body),
        [callback = std::move(callback)](Result<nlohmann::json> answer) {
            if (!answer) return callback(fail(answer.error()));
            if (answer->is_object()) {
                // The type is checked before get, which would throw on a mismatch: a numeric id
                // such as 42 ends as invalid_data.
                const auto id = answer->find("user_id");
                if (id != answer->end() && id->is_string()) return callback(id->get<std::string>());
            }
            callback(fail(Error::Kind::InvalidData, "invalid_data", "malformed register response"));
        },
        std::move(options));
}

Result<model::User> AuthSession::adoptTokenResponse(const nlohmann::json& response) {
    return impl_->adoptSignIn(response);
}

} // namespace zg::services
