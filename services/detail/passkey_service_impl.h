#pragma once
// Private state of the passkey service: the one-ceremony runner and the sticky cancel.
#include "core/error.h"
#include "platform/passkeys.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/detail/background.h"
#include "services/passkey_service.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zg::services {

Error passkeyCancelledError();

struct PasskeyService::Impl {
    Impl(ApiClient& api, AuthSession& session, platform::Passkeys& passkeys)
        : api(&api), session(&session), passkeys(&passkeys) {}

    ApiClient* api;
    AuthSession* session;
    platform::Passkeys* passkeys;
    std::atomic<bool> busy{false};
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    detail::Inflight inflight;

    // Sticky cancel: once `cancelled` is set no call reaches the authenticator, and
    // cancel() keeps asking it to close until the call inside it has returned.
    std::mutex cancelMutex;
    std::condition_variable authenticatorLeft;
    bool cancelled = false;
    bool inAuthenticator = false;

    struct Ceremony {
        std::string ceremonyId;
        nlohmann::json options;
    };
    static Result<Ceremony> parseCeremony(const Result<nlohmann::json>& begin);

    bool isCancelled();
    void cancelCeremonies();

    // The PIN prompt, set on the main thread; the ceremony's thread waits in askPin for
    // the answer, which cancelCeremonies also ends.
    PasskeyService::PinPrompt pinPrompt;  // guarded by cancelMutex
    std::condition_variable pinAnswered;
    std::uint64_t pinTicket = 0;
    std::optional<std::optional<std::string>> pinAnswer;
    std::optional<std::string> askPin(const platform::PasskeyPinRequest& request);
    // The prompt the authenticator gets, or none when no prompt is set.
    platform::PasskeyPinPrompt authenticatorPinPrompt();

    // Runs `call` against the authenticator unless cancelled first.
    template <class T>
    Result<T> callAuthenticator(const std::function<Result<T>()>& call) {
        {
            std::lock_guard lock(cancelMutex);
            if (cancelled) return fail(passkeyCancelledError());
            inAuthenticator = true;
        }
        Result<T> result = call();
        {
            std::lock_guard lock(cancelMutex);
            inAuthenticator = false;
        }
        authenticatorLeft.notify_all();
        return result;
    }

    template <class T>
    void run(std::function<void(Result<T>)> done, std::function<Result<T>()> work) {
        std::weak_ptr<int> weak = alive;
        auto answer = [weak, done](Error error) {
            detail::postMain(weak, [done, error = std::move(error)] { done(fail(error)); });
        };
        bool expected = false;
        if (!busy.compare_exchange_strong(expected, true)) {
            answer(Error(Error::Kind::Cancelled, "passkey_busy", "A passkey request is already open."));
            return;
        }
        if (isCancelled()) {
            busy.exchange(false);
            answer(passkeyCancelledError());
            return;
        }
        auto task = [this, weak, done, work = std::move(work)] {
            Result<T> result = fail(Error::Kind::Internal, "internal", "the passkey request failed unexpectedly");
            try {
                result = work();
            } catch (const std::exception&) {
                // Reported to the caller below; the ceremony ends either way.
            }
            busy.exchange(false);
            detail::postMain(weak, [done, result = std::move(result)]() mutable { done(std::move(result)); });
        };
        if (!detail::runIo(inflight, std::move(task))) {
            busy.exchange(false);
            answer(Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"));
        }
    }

    Result<PasskeyInfo> registration(const std::string& label, void* window);
    Result<model::User> passkeySignIn(void* window);
};

} // namespace zg::services
