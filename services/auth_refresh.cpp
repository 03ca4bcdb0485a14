// Keeping the session alive: the shared refresh, restore at start (also offline),
// profile reload, sign-out and revocation.
#include "core/log.h"
#include "services/auth_session.h"
#include "services/detail/auth_session_impl.h"

namespace zg::services {

Result<std::string> AuthSession::refreshAccessToken() {
    Impl& impl = *impl_;
    {
        std::unique_lock lock(impl.refreshMutex);
        if (impl.refreshing) {
            const std::uint64_t seen = impl.refreshGeneration;
            impl.refreshDone.wait(lock, [&] { return impl.refreshGeneration != seen; });
            return impl.lastRefresh;
        }
        impl.refreshing = true;
    }
    auto result = impl.performRefresh();
    {
        std::lock_guard lock(impl.refreshMutex);
        ++impl.refreshGeneration;
        impl.refreshing = false;
        impl.lastRefresh = result;
    }
    impl.refreshDone.notify_all();
    return result;
}

void AuthSession::restore(std::function<void()> done) {
    Impl* impl = impl_.get();
    {
        std::lock_guard lock(impl->mutex);
        impl->state = AuthState::Restoring;
    }
    impl->notify(AuthState::Restoring);

    std::weak_ptr<int> weak = impl->alive;
    // Taken now, not when the worker gets to it: a sign-in or sign-out started after this
    // call (even one that finishes before the worker runs) has the last word.
    const std::uint64_t started = impl->currentGeneration();
    auto step = [this, impl, weak, done, started] {
        auto settle = [impl, started](AuthState state, bool offline) {
            {
                std::lock_guard lock(impl->mutex);
                if (impl->generation != started) return;
                impl->state = state;
                impl->offline = offline;
            }
            impl->notify(state);
        };
        if (impl->storedRefreshToken().empty()) {
            settle(AuthState::SignedOut, false);
        } else if (auto refreshed = refreshAccessToken()) {
            impl->loadProfile(started);
            settle(AuthState::SignedIn, false);
        } else if (refreshed.error().kind != Error::Kind::Unauthorized) {
            // The tokens stay for the next attempt; the cached identity lets the player in meanwhile.
            if (auto cached = impl->readCachedUser()) {
                log(LogLevel::Info, "auth", "starting in offline mode (%s)", refreshed.error().code.c_str());
                {
                    std::lock_guard lock(impl->mutex);
                    if (impl->generation == started) impl->user = std::move(*cached);
                }
                settle(AuthState::SignedIn, true);
            } else {
                log(LogLevel::Warn, "auth", "cannot restore session and no cached identity: %s",
                    refreshed.error().message.c_str());
                settle(AuthState::SignedOut, false);
            }
        }
        if (done) detail::postMain(weak, done);
    };
    if (!detail::runIo(impl->inflight, std::move(step)) && done) detail::postMain(weak, std::move(done));
}

void AuthSession::refreshMe(std::function<void(Result<model::User>)> callback) {
    Impl* impl = impl_.get();
    std::weak_ptr<int> weak = impl->alive;
    // Off the main thread: the answer is also written to the secure store.
    auto step = [impl, weak, callback]() mutable {
        const std::uint64_t started = impl->currentGeneration();
        auto answer = impl->api.requestSync("GET", "/me", nullptr, RequestOptions{});
        Result<model::User> result = answer ? model::parseUser(*answer) : Result<model::User>(fail(answer.error()));
        if (result) {
            std::lock_guard write(impl->sessionWrite);
            // A profile that arrives after the session ended is not kept.
            if (impl->currentGeneration() == started) {
                impl->cacheIdentity(*answer);
                std::lock_guard lock(impl->mutex);
                impl->user = *result;
            }
        }
        detail::postMain(weak, [callback = std::move(callback), result = std::move(result)]() mutable {
            callback(std::move(result));
        });
    };
    if (!detail::runIo(impl->inflight, std::move(step)))
        detail::postMain(weak, [callback = std::move(callback)] { callback(fail(shuttingDownError())); });
}

void AuthSession::signOut(std::function<void()> done) {
    Impl* impl = impl_.get();
    std::weak_ptr<int> weak = impl->alive;
    // Taken now: the server's revocation of this session can end it here while the logout
    // is still out, and the next player can sign in before its answer is back. What
    // happened since the sign-out was asked for is newer, so the step then ends nothing.
    const std::uint64_t started = impl->currentGeneration();
    auto step = [impl, weak, done, started] {
        const std::string token = impl->storedRefreshToken();
        // Still the same session once the token is read: the token is the ending session's,
        // never a newer one's.
        if (!token.empty() && impl->currentGeneration() == started) {
            RequestOptions options;
            options.auth = false;
            auto answer = impl->api.requestSync("POST", "/auth/logout", {{"refresh_token", token}}, options);
            if (!answer)
                log(LogLevel::Warn, "auth", "server logout failed (%s); local session cleared anyway",
                    answer.error().code.c_str());
        }
        impl->clearSession("", started);
        if (done) detail::postMain(weak, done);
    };
    if (!detail::runIo(impl->inflight, std::move(step)) && done) detail::postMain(weak, std::move(done));
}

void AuthSession::onSessionRevoked() {
    log(LogLevel::Info, "auth", "session revoked by the server");
    impl_->clearSession("revoked");
}

void AuthSession::onSessionRevoked(std::uint64_t generation) {
    if (impl_->clearSession("revoked", generation))
        log(LogLevel::Info, "auth", "session revoked by the server");
    else
        log(LogLevel::Info, "auth", "ignoring the revocation of an earlier session");
}

std::uint64_t AuthSession::sessionGeneration() const { return impl_->currentGeneration(); }

} // namespace zg::services
