// The developer session's single refresh and its authenticated calls.
#include "core/log.h"
#include "features/developer/session/dev_session.h"

namespace zg::features::developer {

using nlohmann::json;

struct DevSession::Pending {
    std::string method;
    std::string path;
    json body;
    JsonCallback callback;
    std::string idempotencyKey;
    // The session epoch the call was made in; it is never sent under another one.
    std::uint64_t epoch = 0;
};

namespace {

Error notSignedIn() { return Error(Error::Kind::Unauthorized, "not_signed_in", "Not signed in"); }

constexpr const char* kExpiredMessage = "Your session has expired. Please sign in again.";

bool isRefreshable(const Error& error) {
    return error.status == 401 && (error.code == "token_expired" || error.code == "unauthorized");
}

} // namespace

Error DevSession::staleSessionError() const {
    if (state_ == State::SignedOut) return notSignedIn();
    return Error(Error::Kind::Unauthorized, "session_changed",
                 "Another developer session started before this request finished.");
}

void DevSession::answerWaiters(std::uint64_t epoch, const Result<void>& result) {
    // Detached first: a waiter that asks for a refresh again starts a new one. Waiters
    // of another epoch belong to another refresh and stay.
    std::vector<Waiter> answered;
    std::vector<Waiter> kept;
    for (Waiter& waiter : waiters_) (waiter.epoch == epoch ? answered : kept).push_back(std::move(waiter));
    waiters_ = std::move(kept);
    std::weak_ptr<int> alive = alive_;
    for (Waiter& waiter : answered) {
        if (!alive.lock()) return;  // a waiter destroyed the session
        waiter.callback(result);
    }
}

void DevSession::refresh(std::function<void(Result<void>)> callback) {
    waiters_.push_back({epoch_, std::move(callback)});
    if (refreshingEpoch_ == epoch_) return;
    if (refreshToken_.empty()) {
        answerWaiters(epoch_, fail(notSignedIn()));
        return;
    }
    const std::uint64_t epoch = epoch_;
    refreshingEpoch_ = epoch;
    handOff("POST", "/auth/refresh", json{{"refresh_token", refreshToken_}}, {}, {},
            [this, epoch](Result<json> answer) {
                if (refreshingEpoch_ == epoch) refreshingEpoch_.reset();
                Result<void> result;
                if (epoch != epoch_) {
                    // The session this refresh was for has ended or been replaced: its
                    // tokens, or its 401, must not touch the one held now.
                    result = fail(staleSessionError());
                } else if (answer) {
                    auto tokens = readTokenAnswer(*answer);
                    if (tokens)
                        adopt(std::move(*tokens));
                    else
                        result = fail(std::move(tokens.error()));
                } else if (answer.error().kind == Error::Kind::Unauthorized) {
                    log(LogLevel::Info, "devsession", "developer session expired or revoked");
                    clear(kExpiredMessage);
                    result = fail(Error::Kind::Unauthorized, "session_expired", kExpiredMessage, 401);
                } else {
                    result = fail(std::move(answer.error()));
                }
                answerWaiters(epoch, result);
            });
}

void DevSession::call(std::string method, std::string path, json body, JsonCallback callback,
                      std::string idempotencyKey) {
    auto pending = std::make_shared<Pending>(Pending{std::move(method), std::move(path), std::move(body),
                                                     std::move(callback), std::move(idempotencyKey), epoch_});
    if (state_ != State::SignedIn && state_ != State::Restoring) return pending->callback(fail(notSignedIn()));
    if (!accessToken_.empty())
        send(std::move(pending), false);
    else
        sendAfterRefresh(std::move(pending));
}

void DevSession::sendAfterRefresh(std::shared_ptr<Pending> pending) {
    std::weak_ptr<int> alive = alive_;
    refresh([this, alive, pending](Result<void> refreshed) {
        if (!alive.lock()) return;
        if (!refreshed) return pending->callback(fail(refreshed.error()));
        if (pending->epoch != epoch_) return pending->callback(fail(staleSessionError()));
        send(pending, true);
    });
}

void DevSession::send(std::shared_ptr<Pending> pending, bool retried) {
    std::string token = accessToken_;
    std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer " + token}};
    handOff(pending->method, pending->path, pending->body, std::move(headers), pending->idempotencyKey,
            [this, pending, retried, token = std::move(token)](Result<json> answer) {
                if (answer) return pending->callback(std::move(answer));
                if (retried || !isRefreshable(answer.error())) return pending->callback(fail(answer.error()));
                // A 401 for a session that has since ended or changed hands is final.
                if (pending->epoch != epoch_) return pending->callback(fail(staleSessionError()));
                // Another request refreshed while this one was on its way.
                if (!accessToken_.empty() && accessToken_ != token) return send(pending, true);
                sendAfterRefresh(pending);
            });
}

} // namespace zg::features::developer
