// Sign-in, restore, sign-out and the tokens of the developer session.
#include "features/developer/session/dev_session.h"

#include "core/log.h"
#include "platform/secure_store.h"
#include "services/api_client.h"

namespace zg::features::developer {

using nlohmann::json;

namespace {

constexpr const char* kCategory = "devsession";

} // namespace

// Nothing reads the int behind alive_. The session holds the lasting reference, and callbacks keep
// weak copies to learn whether it still exists before they touch a member.
DevSession::DevSession(services::ApiClient& api, platform::SecureStore& store)
    : api_(api), store_(store), alive_(std::make_shared<int>(0)) {}

// Released ahead of the members, so code that runs while they are being destroyed already finds
// the session gone.
DevSession::~DevSession() { alive_.reset(); }

void DevSession::notify() {
    if (onChange) onChange();
}

// The session's requests all pass through here, which keeps busy_ and the destruction check in one
// place. Once the session is gone the completion is skipped, not called with an error.
void DevSession::handOff(std::string method, std::string path, json body,
                         std::vector<std::pair<std::string, std::string>> headers, std::string idempotencyKey,
                         JsonCallback completion) {
    services::RequestOptions options;
    options.auth = false;  // the launcher's own token and refresh stay out of it
    options.idempotencyKey = std::move(idempotencyKey);
    options.headers = std::move(headers);
    options.timeoutMs = 20000;
    ++busy_;
    std::weak_ptr<int> alive = alive_;
    api_.request(
        std::move(method), std::move(path), std::move(body),
        [this, alive, completion = std::move(completion)](Result<json> answer) {
            // This test must precede the decrement, since busy_ is itself a member. The count
            // drops before the completion runs, so a completion that asks busy() no longer counts
            // its own request.
            if (!alive.lock()) return;
            --busy_;
            completion(std::move(answer));
        },
        std::move(options));
}

// Both tokens must be strings or the whole answer is refused, and a user object that does not
// parse refuses it too. With "user": null the tokens come back without a user, while "user": {}
// fails as a malformed user object.
Result<DevSession::TokenAnswer> DevSession::readTokenAnswer(const json& answer) {
    const auto stringAt = [&](const char* key) -> const json* {
        const auto it = answer.find(key);
        return it != answer.end() && it->is_string() ? &*it : nullptr;
    };
    if (!answer.is_object() || !stringAt("access_token") || !stringAt("refresh_token"))
        return fail(Error::Kind::InvalidData, "invalid_data", "malformed token response");
    TokenAnswer tokens;
    tokens.accessToken = stringAt("access_token")->get<std::string>();
    tokens.refreshToken = stringAt("refresh_token")->get<std::string>();
    // A "user" that is not an object counts as absent.
    if (const auto user = answer.find("user"); user != answer.end() && user->is_object()) {
        auto parsed = parseDevUser(*user);
        if (!parsed) return fail(parsed.error());
        tokens.user = std::move(*parsed);
    }
    return tokens;
}

bool DevSession::keptAtRest() const {
    if (!keptAtRest_) keptAtRest_ = store_.protectsCopies();
    return *keptAtRest_;
}

// Replaces both tokens together but leaves state_ and epoch_ alone and does not notify. That is up
// to the caller: a refresh inside a running session changes neither.
void DevSession::adopt(TokenAnswer tokens) {
    // An alias into tokens, not a copy: the store must be done with it before the string is moved
    // into refreshToken_ below.
    const std::string& refresh = tokens.refreshToken;
    if (keptAtRest()) {
        auto stored = store_.put(kDevRefreshTokenKey, std::span(reinterpret_cast<const std::uint8_t*>(refresh.data()),
                                                                refresh.size()));
        if (!stored)
            log(LogLevel::Warn, kCategory, "cannot persist the developer session (it will not survive a restart): %s",
                stored.error().message.c_str());
    } else {
        // Sealed with the key file beside it, the token would open for anyone with a copy
        // of the profile folder: it stays in memory, and an older stored one goes.
        log(LogLevel::Info, kCategory, "no keyring: the developer session is kept for this run only");
        (void)store_.remove(kDevRefreshTokenKey);
    }
    accessToken_ = std::move(tokens.accessToken);
    refreshToken_ = std::move(tokens.refreshToken);
    // A refresh answer may omit the user; the one already held then stays.
    if (tokens.user) user_ = std::move(tokens.user);
    notice_.clear();
}

// Tokens, user, notice, state and epoch all change before notify(), so a listener that reads the
// session or starts a call sees it fully ended. Raising the epoch, say from 1 to 2, makes answers
// to requests sent under 1 recognisable as stale.
void DevSession::clear(std::string notice) {
    auto removed = store_.remove(kDevRefreshTokenKey);
    if (!removed && removed.error().kind != Error::Kind::NotFound)
        log(LogLevel::Warn, kCategory, "cannot erase the stored session: %s", removed.error().message.c_str());
    accessToken_.clear();
    refreshToken_.clear();
    user_.reset();
    notice_ = std::move(notice);
    state_ = State::SignedOut;
    ++epoch_;
    notify();
}

void DevSession::signIn(const std::string& login, const std::string& password, const std::string& mfaCode,
                        std::function<void(Result<DevUser>)> callback) {
    state_ = State::SigningIn;
    notify();

    json body = {{"login", login},
                 {"password", password},
                 {"device_name", api_.config().device},
                 {"platform", api_.config().platform},
                 {"audience", "developer"}};
    if (!mfaCode.empty()) body["mfa_code"] = mfaCode;

    handOff("POST", "/auth/login", std::move(body), {}, {},
            [this, callback = std::move(callback)](Result<json> answer) {
                // Shared exit for the failures below: state first, then listeners, then the
                // caller. Tokens and user_ are untouched.
                auto failed = [&](Error error) {
                    state_ = State::SignedOut;
                    notify();
                    callback(fail(std::move(error)));
                };
                if (!answer) return failed(std::move(answer.error()));
                auto tokens = readTokenAnswer(*answer);
                if (!tokens) return failed(std::move(tokens.error()));
                // Checked before anything is adopted: a sign-in that cannot name its
                // developer leaves neither tokens nor a stored key behind.
                if (!tokens->user && !user_)
                    return failed(Error(Error::Kind::InvalidData, "invalid_data", "sign-in response without user"));
                // Another developer's session: whatever the previous one still has in
                // flight must not continue under these tokens.
                if (tokens->user && (!user_ || user_->id != tokens->user->id)) ++epoch_;
                // Tokens are in place before SignedIn is announced, so a listener may issue calls
                // straight from onChange. user_ has a value from here on: either the answer
                // brought one or the check above found one already held.
                adopt(std::move(*tokens));
                state_ = State::SignedIn;
                log(LogLevel::Info, kCategory, "signed in as @%s (developer audience)", user_->handle.c_str());
                notify();
                callback(*user_);
            });
}

void DevSession::restore(std::function<void(bool)> callback) {
    if (!keptAtRest()) {
        (void)store_.remove(kDevRefreshTokenKey);
        state_ = State::SignedOut;
        notify();
        callback(false);
        return;
    }
    auto stored = store_.get(kDevRefreshTokenKey);
    if (!stored) {
        if (stored.error().kind != Error::Kind::NotFound)
            log(LogLevel::Warn, kCategory, "cannot read the stored session: %s", stored.error().message.c_str());
        state_ = State::SignedOut;
        notify();
        callback(false);
        return;
    }
    // An empty stored entry is no special case: refresh() then answers "not_signed_in" at once and
    // the failure branch below sets SignedOut.
    refreshToken_.assign(stored->begin(), stored->end());
    // call() accepts Restoring, so requests made meanwhile without an access token wait for the
    // same refresh.
    state_ = State::Restoring;
    notify();

    const std::uint64_t epoch = epoch_;
    std::weak_ptr<int> alive = alive_;
    refresh([this, alive, epoch, callback = std::move(callback)](Result<void> refreshed) {
        if (!alive.lock()) return;
        // Only a restore still in its own epoch settles the session; after a sign-out
        // or another developer's sign-in it just reports where things stand.
        if (epoch == epoch_) {
            if (refreshed) {
                state_ = State::SignedIn;
                log(LogLevel::Info, kCategory, "developer session restored for @%s",
                    user_ ? user_->handle.c_str() : "?");
            } else if (state_ != State::SignedOut) {
                // Reached when the refresh failed without ending the session, e.g. on a timeout;
                // an expired one has already gone through clear() and moved the epoch. The stored
                // entry is kept, so a later restore can try it again.
                log(LogLevel::Warn, kCategory, "cannot restore the developer session: %s",
                    refreshed.error().message.c_str());
                accessToken_.clear();
                notice_ = refreshed.error().message;
                state_ = State::SignedOut;
            }
        }
        notify();
        callback(state_ == State::SignedIn);
    });
}

void DevSession::signOut(std::function<void()> callback) {
    // Copied first because clear() empties refreshToken_, and the logout request still needs it.
    const std::string token = refreshToken_;
    clear("");
    if (token.empty()) {
        if (callback) callback();
        return;
    }
    handOff("POST", "/auth/logout", json{{"refresh_token", token}}, {}, {},
            [callback = std::move(callback)](Result<json> answer) {
                if (!answer)
                    log(LogLevel::Warn, kCategory, "server logout failed (%s); local session cleared anyway",
                        answer.error().code.c_str());
                if (callback) callback();
            });
}

} // namespace zg::features::developer
